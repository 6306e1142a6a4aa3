// The identifiers the framework and the registry know the text service by:
// the text service registers under them, the settings program activates its
// profile by them.
#pragma once

#include <windows.h>

namespace kovra::win {

// The COM class, the owner of the profile and the language-bar item's service.
inline constexpr CLSID kTextServiceClsid = {
    0x9ef8b7bd, 0xa73d, 0x4112, {0x8b, 0xbc, 0x45, 0x37, 0xfd, 0xd2, 0x26, 0xd4}};
inline constexpr wchar_t kTextServiceClsidText[] = L"{9EF8B7BD-A73D-4112-8BBC-4537FDD226D4}";
inline constexpr GUID kProfileGuid = {0xf0c56ec3, 0x864c, 0x49c7, {0xb1, 0x1c, 0x5f, 0x19, 0x1d, 0x11, 0x83, 0x50}};
inline constexpr LANGID kProfileLanguage = 0x0804;                      // Chinese (People's Republic of China)
inline constexpr wchar_t kDisplayName[] = L"Tarnix\u8F93\u5165\u6CD5";  // "Tarnix输入法"

}  // namespace kovra::win
