// The Windows Runtime text recogniser behind the recogniser seam. combase is
// loaded at run time: where it or the recogniser classes are missing (older
// systems, Wine) every call fails with the platform's text, never a crash.
#include "winrt_ocr.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <utility>

#include "shot/ocr.h"

namespace shot {

namespace winrt {

namespace {

// The cast yields null when the export is missing; Combase::usable() later reports that as
// ERROR_PROC_NOT_FOUND.
template <typename F>
F proc(HMODULE module, const char* name) {
  // GetProcAddress hands back a generic function pointer.
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// An owned interface pointer.
template <typename T>
class Ref {
 public:
  // Non-copyable, so each held pointer is released exactly once, by the destructor or by the next
  // put().
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases any held pointer before handing out its address, so reusing a Ref as an out parameter
  // does not leak the earlier object.
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  // For calls such as the activation factory that take the interface as void**.
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

class HString {
 public:
  // On failure, or when WindowsCreateString is absent, the handle stays null; callers check get()
  // before using it.
  explicit HString(const wchar_t* text) {
    const auto& c = combase();
    const std::size_t n = std::wcslen(text);
    if (!c.create_string || FAILED(c.create_string(text, static_cast<UINT32>(n), &h_))) h_ = nullptr;
  }
  HString() = default;
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() {
    if (h_ && combase().delete_string) combase().delete_string(h_);
  }
  HSTRING get() const { return h_; }
  // Does not free a held string, so it is only handed to calls on an empty HString, as in the line
  // loop of recognize.
  HSTRING* put() { return &h_; }

 private:
  HSTRING h_ = nullptr;
};

// Converts in two passes, first measuring, then writing; a single UTF-16 unit for 中 gives n = 3
// bytes. A null handle, a missing buffer function or a zero length give "".
std::string utf8_of(HSTRING h) {
  const auto& c = combase();
  if (!h || !c.string_buffer) return {};
  UINT32 len = 0;
  const WCHAR* w = c.string_buffer(h, &len);
  if (!w || len == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

// Signals an event when RecognizeAsync completes; the worker waits on it.
class CompletedHandler final : public IOcrResultCompletedHandler {
 public:
  // A manual-reset event that starts unsignalled, so a completion that arrives before the wait
  // still leaves it set and the wait returns at once.
  CompletedHandler() : done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CompletedHandler() {
    if (done_) ::CloseHandle(done_);
  }
  HANDLE done() const { return done_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Answering IAgileObject lets the runtime call Invoke from any thread instead of marshalling
    // the call back.
    if (IsEqualGUID(iid, kIidIUnknown) || IsEqualGUID(iid, kIidOcrResultCompletedHandler) ||
        IsEqualGUID(iid, kIidIAgileObject)) {
      *out = static_cast<IOcrResultCompletedHandler*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // The status is not read here; recognize reads it afterwards through IAsyncInfo.
  HRESULT STDMETHODCALLTYPE Invoke(IOcrResultOperation*, AsyncStatus) override {
    ::SetEvent(done_);
    return S_OK;
  }

 private:
  // Starts at 1, the creator's own reference; put_Completed takes its own, and the creator drops
  // its reference after waiting.
  std::atomic<ULONG> refs_{1};
  HANDLE done_;
};

class Engine final : public OcrEngine {
 public:
  // Adopts the reference returned by TryCreate* without AddRef, so engine_ releases it when the
  // Engine goes.
  Engine(ActivateFn activate, IOcrEngine* engine) : activate_(activate) { *engine_.put() = engine; }

  // Copies the bytes into a runtime buffer, then into a premultiplied BGRA8 bitmap, starts
  // recognition and blocks until it completes, checks the status and reads one string per line.
  // Every failed step returns nullopt with `error` set; a call that succeeds yet yields null is
  // reported as E_POINTER.
  std::optional<std::vector<std::string>> recognize(std::int32_t width, std::int32_t height,
                                                    const std::vector<std::uint8_t>& bgra,
                                                    std::string& error) override {
    auto fail = [&](HRESULT hr) -> std::optional<std::vector<std::string>> {
      error = hresult_message(hr);
      return std::nullopt;
    };
    Ref<ICryptographicBufferStatics> buffers;
    HRESULT hr = activate_(kCryptographicBufferClass, kIidCryptographicBufferStatics, buffers.put_void());
    if (FAILED(hr) || !buffers) return fail(FAILED(hr) ? hr : E_POINTER);
    Ref<IBuffer> buffer;
    // The byte array is expected to hold 4 bytes per pixel, so 100 x 20 pixels means 8000 bytes.
    // The const_cast only fits the interface's BYTE* parameter.
    hr = buffers->CreateFromByteArray(static_cast<UINT32>(bgra.size()), const_cast<BYTE*>(bgra.data()), buffer.put());
    if (FAILED(hr) || !buffer) return fail(FAILED(hr) ? hr : E_POINTER);

    Ref<ISoftwareBitmapStatics> bitmaps;
    hr = activate_(kSoftwareBitmapClass, kIidSoftwareBitmapStatics, bitmaps.put_void());
    if (FAILED(hr) || !bitmaps) return fail(FAILED(hr) ? hr : E_POINTER);
    Ref<ISoftwareBitmap> bitmap;
    hr = bitmaps->CreateCopyWithAlphaFromBuffer(buffer.get(), kBitmapPixelFormatBgra8, width, height,
                                                kBitmapAlphaModePremultiplied, bitmap.put());
    if (FAILED(hr) || !bitmap) return fail(FAILED(hr) ? hr : E_POINTER);

    Ref<IOcrResultOperation> operation;
    hr = engine_->RecognizeAsync(bitmap.get(), operation.put());
    if (FAILED(hr) || !operation) return fail(FAILED(hr) ? hr : E_POINTER);
    auto* handler = new CompletedHandler();
    // A null event means CreateEventW failed, so its last error is reported once the handler's
    // only reference is released.
    if (!handler->done()) {
      handler->Release();
      return fail(HRESULT_FROM_WIN32(::GetLastError()));
    }
    hr = operation->put_Completed(handler);
    // The wait has no time-out and happens only if the handler was registered.
    if (SUCCEEDED(hr)) ::WaitForSingleObject(handler->done(), INFINITE);
    handler->Release();
    if (FAILED(hr)) return fail(hr);

    Ref<IAsyncInfo> info;
    // When the operation offers no IAsyncInfo the status check is skipped and GetResults decides.
    if (SUCCEEDED(operation->QueryInterface(kIidAsyncInfo, info.put_void())) && info) {
      AsyncStatus status = AsyncStatus::Started;
      if (FAILED(info->get_Status(&status)) || status != AsyncStatus::Completed) {
        HRESULT code = E_FAIL;
        // Any failure must end as a failing HRESULT, so an unreadable or succeeding error code
        // becomes E_FAIL.
        if (FAILED(info->get_ErrorCode(&code)) || SUCCEEDED(code)) code = E_FAIL;
        return fail(code);
      }
    }
    Ref<IOcrResult> result;
    hr = operation->GetResults(result.put());
    if (FAILED(hr) || !result) return fail(FAILED(hr) ? hr : E_POINTER);
    Ref<IOcrLineVectorView> lines;
    hr = result->get_Lines(lines.put());
    if (FAILED(hr) || !lines) return fail(FAILED(hr) ? hr : E_POINTER);
    UINT32 count = 0;
    hr = lines->get_Size(&count);
    if (FAILED(hr)) return fail(hr);
    std::vector<std::string> out;
    out.reserve(count);
    for (UINT32 i = 0; i < count; ++i) {
      Ref<IOcrLine> line;
      HString text;
      // A line that cannot be read becomes an empty string, so the output keeps one entry per
      // recognised line, in order.
      if (SUCCEEDED(lines->GetAt(i, line.put())) && line && SUCCEEDED(line->get_Text(text.put())))
        out.push_back(utf8_of(text.get()));
      else
        out.emplace_back();
    }
    return out;
  }

 private:
  ActivateFn activate_;
  Ref<IOcrEngine> engine_;
};

// Activates the engine statics and the language factory lazily and keeps them for the recognizer's
// lifetime.
class WinRtRecognizer final : public Recognizer {
 public:
  explicit WinRtRecognizer(ActivateFn activate) : activate_(activate) {
    // The result is ignored; without RoInitialize in combase the apartment is not joined here.
    if (combase().ro_initialize) combase().ro_initialize(1);  // multithreaded; "already" is fine
  }

  std::optional<std::uint32_t> max_image_dimension(std::string& error) override {
    UINT32 max = 0;
    HRESULT hr = ensure_statics();
    if (SUCCEEDED(hr)) hr = statics_->get_MaxImageDimension(&max);
    if (FAILED(hr)) {
      error = hresult_message(hr);
      return std::nullopt;
    }
    return max;
  }

  // Returns null whenever the tag cannot be made into a language, the language is unsupported or
  // no engine is created; no error text is kept.
  std::unique_ptr<OcrEngine> engine_for_language(std::string_view tag) override {
    if (FAILED(ensure_statics())) return nullptr;
    if (!languages_) {
      if (FAILED(activate_(kLanguageClass, kIidLanguageFactory, languages_.put_void())) || !languages_) return nullptr;
    }
    // Widens each char by value, which is correct only for ASCII tags.
    const std::wstring wide(tag.begin(), tag.end());  // language tags are ASCII
    HString name(wide.c_str());
    if (!name.get()) return nullptr;
    Ref<ILanguage> language;
    if (FAILED(languages_->CreateLanguage(name.get(), language.put())) || !language) return nullptr;
    Boolean supported = 0;
    if (FAILED(statics_->IsLanguageSupported(language.get(), &supported)) || !supported) return nullptr;
    IOcrEngine* engine = nullptr;
    if (FAILED(statics_->TryCreateFromLanguage(language.get(), &engine)) || !engine) return nullptr;
    return std::make_unique<Engine>(activate_, engine);
  }

  std::unique_ptr<OcrEngine> engine_for_user_profile() override {
    if (FAILED(ensure_statics())) return nullptr;
    IOcrEngine* engine = nullptr;
    if (FAILED(statics_->TryCreateFromUserProfileLanguages(&engine)) || !engine) return nullptr;
    return std::make_unique<Engine>(activate_, engine);
  }

 private:
  // A failed activation leaves statics_ null, so the next call tries again; success with a null
  // factory counts as E_POINTER.
  HRESULT ensure_statics() {
    if (statics_) return S_OK;
    HRESULT hr = activate_(kOcrEngineClass, kIidOcrEngineStatics, statics_.put_void());
    if (SUCCEEDED(hr) && !statics_) hr = E_POINTER;
    return hr;
  }

  ActivateFn activate_;
  Ref<IOcrEngineStatics> statics_;
  Ref<ILanguageFactory> languages_;
};

}  // namespace

const Combase& combase() {
  // A function-local static, built once even under concurrent first calls; the module is never
  // freed, so the resolved pointers stay valid.
  static const Combase loaded = [] {
    Combase c;
    // Searches only the system folder for the library.
    HMODULE module = ::LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
      c.load_error = hresult_message(HRESULT_FROM_WIN32(::GetLastError()));
      return c;
    }
    c.ro_initialize = proc<decltype(c.ro_initialize)>(module, "RoInitialize");
    c.ro_get_activation_factory = proc<decltype(c.ro_get_activation_factory)>(module, "RoGetActivationFactory");
    c.create_string = proc<decltype(c.create_string)>(module, "WindowsCreateString");
    c.delete_string = proc<decltype(c.delete_string)>(module, "WindowsDeleteString");
    c.string_buffer = proc<decltype(c.string_buffer)>(module, "WindowsGetStringRawBuffer");
    // RoInitialize is not required for usable(); without it the recognizer simply skips joining
    // the apartment.
    if (!c.usable()) c.load_error = hresult_message(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    return c;
  }();
  return loaded;
}

HRESULT system_activation_factory(const wchar_t* class_name, REFIID iid, void** factory) {
  *factory = nullptr;
  const auto& c = combase();
  if (!c.usable()) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  HString name(class_name);
  // A null name is reported as E_OUTOFMEMORY, whatever made WindowsCreateString fail.
  if (!name.get()) return E_OUTOFMEMORY;
  return c.ro_get_activation_factory(name.get(), iid, factory);
}

std::string hresult_message(HRESULT hr) {
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system text is trimmed of trailing CR, LF and spaces. With none left, the code falls back
  // to "0x" plus eight hex digits, eleven characters with the terminator, which fits the 16-byte
  // buffer.
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  if (w.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(hr));
    return hex;
  }
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  if (len > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
  return out;
}

std::unique_ptr<Recognizer> make_recognizer(ActivateFn activate) { return std::make_unique<WinRtRecognizer>(activate); }

}  // namespace winrt

OcrResult recognize_text(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels, bool upscale) {
  // The lambda is called by recognize_text_with, so the recognizer is built with the system
  // activation factory only when that call asks for it.
  return recognize_text_with([] { return winrt::make_recognizer(winrt::system_activation_factory); }, width, height,
                             std::move(pixels), upscale);
}

}  // namespace shot
