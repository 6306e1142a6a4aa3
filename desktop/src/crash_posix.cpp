namespace kovra::desktop {
// Signals are left to the system natively: the records matter on Windows.
void crash_install_platform_hook() {}
}  // namespace kovra::desktop
