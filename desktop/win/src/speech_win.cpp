// The Windows speech voices through SAPI, used on the speech worker thread
// only (multithreaded apartment).
#include "desktop/speech.h"

#include <windows.h>
#include <initguid.h>
#include <sapi.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/win/com_ptr.h"
#include "kovra/base/platform.h"

namespace kovra::desktop {
namespace {

// Turns an HRESULT into the system's text for it; used after the voice name in speak's errors.
std::string system_message(HRESULT hr) {
  return std::error_code(static_cast<int>(hr), std::system_category()).message();
}

// The voices with the attribute in one category; empty on any failure.
std::vector<ISpObjectToken*> tokens_of(const wchar_t* category, const wchar_t* attribute) {
  std::vector<ISpObjectToken*> out;
  win::ComPtr<ISpObjectTokenCategory> cat;
  if (FAILED(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                              reinterpret_cast<void**>(cat.put()))) ||
      !cat)
    return out;
  // FALSE keeps SetId from creating the category, so a missing registry key gives an empty list.
  if (FAILED(cat->SetId(category, FALSE))) return out;
  win::ComPtr<IEnumSpObjectTokens> list;
  if (FAILED(cat->EnumTokens(attribute, nullptr, list.put())) || !list) return out;
  for (;;) {
    ISpObjectToken* t = nullptr;
    // Stops at the first answer other than S_OK; each token kept holds a reference the caller must
    // release.
    if (list->Next(1, &t, nullptr) != S_OK || !t) break;
    out.push_back(t);
  }
  return out;
}

// Speaks through one SAPI voice it owns. make_system_speech makes it, and its destructor balances
// that function's CoInitializeEx.
class SapiSpeech final : public SpeechBackend {
 public:
  explicit SapiSpeech(win::ComPtr<ISpVoice> v) : voice_(std::move(v)) {}
  ~SapiSpeech() override {
    voice_.reset();  // before the apartment ends
    CoUninitialize();
  }
  Result<std::string> speak(const std::string& text, bool english) override {
    static const wchar_t* const kEnglish[] = {L"Language=409", L"Language=809;409", L"Language=809", L"Language=c09",
                                              L"Language=1009"};
    static const wchar_t* const kChinese[] = {L"Language=804"};
    static const wchar_t* const kCategories[] = {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech_OneCore\\Voices",
                                                 L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices"};
    std::vector<ISpObjectToken*> found;
    std::size_t n = english ? std::size(kEnglish) : std::size(kChinese);
    // Attributes are tried in order, and both categories are tried for each one. An English
    // request therefore takes a 409 voice from either category before any 809 voice.
    for (std::size_t i = 0; i < n && found.empty(); ++i)
      for (const wchar_t* cat : kCategories) {
        found = tokens_of(cat, english ? kEnglish[i] : kChinese[i]);
        if (!found.empty()) break;
      }
    if (found.empty()) return Error{std::string(english ? kSpeechNoEnglishVoice : kSpeechNoChineseVoice)};
    // Only the first voice is used. The other references are released here, and the first is
    // adopted so that it is released when token goes.
    for (std::size_t i = 1; i < found.size(); ++i) found[i]->Release();
    const auto token = win::ComPtr<ISpObjectToken>::adopt(found[0]);
    std::string name = "?";
    LPWSTR w = nullptr;
    // A null value name reads the token's default string, taken as the voice's name; otherwise the
    // name stays "?".
    if (SUCCEEDED(token->GetStringValue(nullptr, &w)) && w) {
      name = platform::path_to_utf8(platform::Path(std::wstring(w)));
      CoTaskMemFree(w);
    }
    if (HRESULT hr = voice_->SetVoice(token.get()); FAILED(hr)) return Error{name + ": " + system_message(hr)};
    // Plain text: the caller's text is never read as speech markup.
    std::wstring wide = platform::widen(text);
    // SPF_ASYNC returns before the speech ends; SPF_PURGEBEFORESPEAK drops speech still queued, so
    // a new request cuts off the last one.
    DWORD flags = SPF_ASYNC | SPF_PURGEBEFORESPEAK | SPF_IS_NOT_XML;
    if (HRESULT hr = voice_->Speak(wide.c_str(), flags, nullptr); FAILED(hr))
      return Error{name + ": " + system_message(hr)};
    return name;
  }

 private:
  win::ComPtr<ISpVoice> voice_;
};

}  // namespace

std::unique_ptr<SpeechBackend> make_system_speech() {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  win::ComPtr<ISpVoice> v;
  if (FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, reinterpret_cast<void**>(v.put()))) ||
      !v) {
    // The voice is released before the apartment ends, as in the destructor.
    v.reset();
    CoUninitialize();
    return nullptr;
  }
  return std::make_unique<SapiSpeech>(std::move(v));
}

}  // namespace kovra::desktop
