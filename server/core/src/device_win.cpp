/*
 * Builds the device text of the usage report on Windows from the HKLM CurrentVersion key:
 * ProductName, DisplayVersion, ReleaseId and CurrentBuild as strings turned into UTF-8, UBR as a
 * DWORD, any value that cannot be read passed on as none.
 */
#include <windows.h>

#include "server/telemetry.h"

namespace kovra::server {

namespace {
constexpr const wchar_t* kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::optional<std::string> registry_read_string(const wchar_t* value) {
  wchar_t buf[256];  // 512 bytes
  DWORD size = sizeof buf;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kVersionKey, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The size counts bytes, terminator included, so trailing nulls are trimmed before conversion.
  std::size_t chars = size / sizeof(wchar_t);
  while (chars > 0 && buf[chars - 1] == L'\0') --chars;
  int n = ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
  // A conversion that fails (n of 0) yields an empty string rather than none.
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(chars), out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

std::string system_device_os() {
  std::optional<std::uint32_t> ubr;
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kVersionKey, L"UBR", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
      ERROR_SUCCESS)
    ubr = value;
  return device_os_text(registry_read_string(L"ProductName"), registry_read_string(L"DisplayVersion"),
                        registry_read_string(L"ReleaseId"), registry_read_string(L"CurrentBuild"), ubr);
}

}  // namespace kovra::server
