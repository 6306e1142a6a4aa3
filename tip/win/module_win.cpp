#include "module.h"

#include <atomic>
#include <string>

namespace kovra::tip {
namespace {
std::atomic<HMODULE> g_module{nullptr};
}  // namespace

void keep_module_handle(HMODULE module) { g_module.store(module, std::memory_order_release); }

HMODULE module_handle() { return g_module.load(std::memory_order_acquire); }

platform::Path module_path() {
  HMODULE module = module_handle();
  if (!module) return {};
  // A path cut at the buffer's end would name another file: the buffer grows
  // until the whole path fits.
  std::wstring buf(1024, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return platform::Path(buf);
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

platform::Path module_folder() {
  platform::Path p = module_path();
  return p.has_parent_path() ? p.parent_path() : platform::Path();
}

}  // namespace kovra::tip
