// The home as a named section of the session's namespace ("Local\..."),
// made by the first of the user's processes that opens it and alive while
// any of them holds it.
#include "ipc/switch_home.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "ipc/pipe.h"
#include "kovra/base/platform.h"

namespace kovra::ipc {
namespace {

constexpr std::uint64_t kMagic = 0x0000'3176'5753'5854ull;  // "TXSWv1"

struct Layout {
  std::uint64_t magic;
  std::uint64_t words[SwitchHome::kWords];
};

struct Mapping {
  HANDLE section = nullptr;
  void* view = nullptr;
  ~Mapping() {
    if (view) UnmapViewOfFile(view);
    if (section) CloseHandle(section);
  }
};

std::string owner_of(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return "";
  std::string text;
  LPWSTR w = nullptr;
  if (owner && ConvertSidToStringSidW(owner, &w)) {
    for (LPWSTR c = w; *c; ++c) text.push_back(static_cast<char>(*c));  // SID text is ASCII
    LocalFree(w);
  }
  LocalFree(sd);
  return text;
}

}  // namespace

std::shared_ptr<SwitchHome> switch_home_open(const std::string& name) {
  const std::string sid = user_sid();
  if (sid.empty()) return nullptr;
  // The user's alone: no other account, and nothing below medium integrity,
  // may change it.
  const std::wstring sddl = platform::widen("O:" + sid + "D:P(A;;GA;;;SY)(A;;GA;;;" + sid + ")");
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  auto m = std::make_shared<Mapping>();
  m->section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(Layout), platform::widen(name).c_str());
  const DWORD made = GetLastError();
  LocalFree(sd);
  if (!m->section) return nullptr;
  if (made == ERROR_ALREADY_EXISTS && owner_of(m->section) != sid) return nullptr;
  m->view = MapViewOfFile(m->section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Layout));
  if (!m->view) return nullptr;
  auto* layout = static_cast<Layout*>(m->view);
  // A new section reads as zeros; whoever comes first marks it. Another
  // layout under the same name is left alone.
  std::uint64_t magic = 0;
  std::atomic_ref<std::uint64_t>(layout->magic).compare_exchange_strong(magic, kMagic);
  if (magic != 0 && magic != kMagic) return nullptr;
  return std::make_shared<SwitchHome>(layout->words, m);
}

}  // namespace kovra::ipc
