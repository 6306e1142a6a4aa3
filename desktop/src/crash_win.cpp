/*
 * Windows part of the crash hook: an unhandled-exception filter writes a record naming the
 * structured exception's code. It then returns the answer of the filter it replaced, or continues
 * the search when there was none.
 */
#include <windows.h>

#include <cstdio>

#include "desktop/crash.h"

namespace kovra::desktop {
namespace {
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

LONG WINAPI unhandled_filter(EXCEPTION_POINTERS* info) {
  char message[64] = "structured exception";
  if (info && info->ExceptionRecord)
    std::snprintf(message, sizeof message, "structured exception 0x%08lx",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
  crash_record(message, "", 0, 0);
  return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

void crash_install_platform_hook() { g_previous_filter = SetUnhandledExceptionFilter(unhandled_filter); }

}  // namespace kovra::desktop
