/*
 * Writes and removes the text service's registration. Registering writes the COM class key, its
 * InprocServer32 path and apartment threading, then registers the input profile and three
 * categories, stopping at the first failure. Unregistering removes the categories, the profile and
 * the class key in that order, ignoring every failure.
 */
#include "registration.h"

#include <msctf.h>

#include <string>

#include "desktop/win/com_object.h"
#include "desktop/win/tsf.h"
#include "engine.h"
#include "ids.h"
#include "module.h"

namespace kovra::tip {
namespace {

using win::ComPtr;

// Keyboard, immersive and system-tray support; both registering and unregistering walk this list.
const GUID* const kCategories[] = {&GUID_TFCAT_TIP_KEYBOARD, &win::GUID_TFCAT_TIPCAP_IMMERSIVESUPPORT,
                                   &win::GUID_TFCAT_TIPCAP_SYSTRAYSUPPORT};

std::wstring class_key() { return std::wstring(L"Software\\Classes\\CLSID\\") + kTextServiceClsidText; }

// One REG_SZ value under HKEY_LOCAL_MACHINE; the value's bytes include the
// terminating zero.
HRESULT write_value(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
  HKEY h = nullptr;
  LSTATUS e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                              &h, nullptr);
  if (e != ERROR_SUCCESS) return HRESULT_FROM_WIN32(e);
  // The size counts the terminating zero: "Apartment" has 9 characters, so 20 bytes are written.
  e = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(e);
}

// Logs the step and passes the HRESULT through, so each caller fails in one return.
HRESULT failed(const char* step, HRESULT hr) {
  tip_log(std::string("register failed: ") + step + ": " + win::hresult_text(hr));
  return hr;
}

}  // namespace

HRESULT register_server() {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const platform::Path path = module_path();
  // HRESULT_FROM_WIN32(0) would be S_OK, so a path lost with no last error reports ERROR_NOT_FOUND
  // and still fails.
  if (path.empty()) return failed("module path", HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_NOT_FOUND));
  const std::wstring file = path.wstring();

  const std::wstring key = class_key();
  if (HRESULT hr = write_value(key, nullptr, kDisplayName); FAILED(hr)) return failed("class key", hr);
  const std::wstring server = key + L"\\InprocServer32";
  // The default value is this library's own full path, so the class loads the file that was
  // registered.
  if (HRESULT hr = write_value(server, nullptr, file); FAILED(hr)) return failed("InprocServer32", hr);
  if (HRESULT hr = write_value(server, L"ThreadingModel", L"Apartment"); FAILED(hr))
    return failed("ThreadingModel", hr);

  ComPtr<ITfInputProcessorProfileMgr> profiles;
  if (HRESULT hr = CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITfInputProcessorProfileMgr, reinterpret_cast<void**>(profiles.put()));
      FAILED(hr)) {
    return failed("profile manager", hr);
  }
  // The profile takes its icon from the library itself at index 0 and is enabled by default.
  if (HRESULT hr = profiles->RegisterProfile(kTextServiceClsid, kProfileLanguage, kProfileGuid, kDisplayName,
                                             static_cast<ULONG>(std::wstring_view(kDisplayName).size()), file.c_str(),
                                             static_cast<ULONG>(file.size()), 0, nullptr, 0, TRUE, 0);
      FAILED(hr)) {
    return failed("RegisterProfile", hr);
  }

  ComPtr<ITfCategoryMgr> categories;
  if (HRESULT hr = CoCreateInstance(CLSID_TF_CategoryMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfCategoryMgr,
                                    reinterpret_cast<void**>(categories.put()));
      FAILED(hr)) {
    return failed("category manager", hr);
  }
  // The CLSID is passed both as the owner and as the item of each category.
  for (const GUID* category : kCategories) {
    if (HRESULT hr = categories->RegisterCategory(kTextServiceClsid, *category, kTextServiceClsid); FAILED(hr))
      return failed("RegisterCategory", hr);
  }

  tip_log("registered " + platform::path_to_utf8(path));
  return S_OK;
}

// Unregisters in reverse order, using each manager only when it can be created, and deletes the
// class key with its subkeys last.
HRESULT unregister_server() {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<ITfCategoryMgr> categories;
  if (SUCCEEDED(CoCreateInstance(CLSID_TF_CategoryMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfCategoryMgr,
                                 reinterpret_cast<void**>(categories.put())))) {
    for (const GUID* category : kCategories)
      (void)categories->UnregisterCategory(kTextServiceClsid, *category, kTextServiceClsid);
  }
  ComPtr<ITfInputProcessorProfileMgr> profiles;
  if (SUCCEEDED(CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITfInputProcessorProfileMgr, reinterpret_cast<void**>(profiles.put())))) {
    (void)profiles->UnregisterProfile(kTextServiceClsid, kProfileLanguage, kProfileGuid, 0);
  }
  (void)RegDeleteTreeW(HKEY_LOCAL_MACHINE, class_key().c_str());
  return S_OK;
}

}  // namespace kovra::tip
