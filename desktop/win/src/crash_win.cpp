#include "desktop/crash.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace kovra::desktop {
namespace {
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

// The image of the module this code is linked into: the text service's
// library in an application, or the server's program.
struct OwnImage {
  std::uintptr_t base = 0;
  std::uintptr_t size = 0;
  bool program = false;
};
OwnImage g_own;

LONG WINAPI unhandled_filter(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  const auto at = record ? reinterpret_cast<std::uintptr_t>(record->ExceptionAddress) : 0;
  if (record && crash_fault_is_ours(at, g_own.base, g_own.size, g_own.program)) {
    char message[64];
    std::snprintf(message, sizeof message, "structured exception 0x%08lx",
                  static_cast<unsigned long>(record->ExceptionCode));
    crash_record(message, "", 0, 0);
  }
  return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

OwnImage own_image() {
  // Pinned: from now on the process's filter points into this module, and a
  // library unloaded under it would turn the host's next crash into a jump
  // into nothing.
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&unhandled_filter), &self) ||
      !self)
    return {};
  const auto* base = reinterpret_cast<const BYTE*>(self);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return OwnImage{reinterpret_cast<std::uintptr_t>(self), nt->OptionalHeader.SizeOfImage,
                  self == GetModuleHandleW(nullptr)};
}
}  // namespace

void crash_install_platform_hook() {
  g_own = own_image();
  g_previous_filter = SetUnhandledExceptionFilter(unhandled_filter);
}

}  // namespace kovra::desktop
