// Window attributes of the desktop window manager that the MinGW headers do
// not declare.
#pragma once

#include <windows.h>

namespace kovra::win {

// DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1 and later): a dark title bar.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;

}  // namespace kovra::win
