// What a program needs to switch its own thread to the Tarnix input method
// (ITfInputProcessorProfileMgr::ActivateProfile): the flags the MinGW headers
// lack and the text service's identifiers. Named in this namespace so that
// they never meet the framework declarations of the text service itself.
#pragma once

#include <windows.h>

namespace kovra::desktop::win {

inline constexpr DWORD kProfileDontCareCurrentInputLanguage = 0x00000004;  // TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE
inline constexpr DWORD kProfileForProcess = 0x10000000;                    // TF_IPPMF_FORPROCESS
inline constexpr DWORD kProfileTypeInputProcessor = 0x0001;                // TF_PROFILETYPE_INPUTPROCESSOR
inline constexpr LANGID kTarnixLangId = 0x0804;

// The text service's class and its input processor profile.
inline constexpr GUID kTarnixClsid = {0x9EF8B7BD, 0xA73D, 0x4112, {0x8B, 0xBC, 0x45, 0x37, 0xFD, 0xD2, 0x26, 0xD4}};
inline constexpr GUID kTarnixProfile = {0xF0C56EC3, 0x864C, 0x49C7, {0xB1, 0x1C, 0x5F, 0x19, 0x1D, 0x11, 0x83, 0x50}};

}  // namespace kovra::desktop::win
