// The Windows side of the recogniser seam: the hand-declared runtime
// interfaces sit at their documented vtable slots, the recogniser drives a
// fake runtime through them, and the real runtime's absence (Wine) or its
// helpers answer without a crash.
#ifdef _WIN32
#include "winrt_ocr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "shot/ocr.h"
#include "shot/raster.h"
#include "testing/hang_guard.h"

namespace shot::winrt {
namespace {

// vtable_slot gives the index of a member function in its interface's table. Calls through the
// hand-written declarations reach the right method only if each index matches. Runtime interfaces
// follow IUnknown's three methods and IInspectable's three, so most first methods sit at 6. Invoke
// sits at 3, right after IUnknown's three.
TEST(WinRtOcr, DeclaredMethodsSitAtTheirDocumentedSlots) {
  struct Case {
    const char* name;
    std::size_t slot, expected;
  } cases[] = {
      {"OcrEngineStatics.get_MaxImageDimension", vtable_slot(&IOcrEngineStatics::get_MaxImageDimension), 6},
      {"OcrEngineStatics.IsLanguageSupported", vtable_slot(&IOcrEngineStatics::IsLanguageSupported), 8},
      {"OcrEngineStatics.TryCreateFromLanguage", vtable_slot(&IOcrEngineStatics::TryCreateFromLanguage), 9},
      {"OcrEngineStatics.TryCreateFromUserProfileLanguages",
       vtable_slot(&IOcrEngineStatics::TryCreateFromUserProfileLanguages), 10},
      {"OcrEngine.RecognizeAsync", vtable_slot(&IOcrEngine::RecognizeAsync), 6},
      {"OcrResult.get_Lines", vtable_slot(&IOcrResult::get_Lines), 6},
      {"OcrLine.get_Text", vtable_slot(&IOcrLine::get_Text), 7},
      {"VectorView.GetAt", vtable_slot(&IOcrLineVectorView::GetAt), 6},
      {"VectorView.get_Size", vtable_slot(&IOcrLineVectorView::get_Size), 7},
      {"LanguageFactory.CreateLanguage", vtable_slot(&ILanguageFactory::CreateLanguage), 6},
      {"CryptographicBufferStatics.CreateFromByteArray", vtable_slot(&ICryptographicBufferStatics::CreateFromByteArray),
       9},
      {"SoftwareBitmapStatics.CreateCopyWithAlphaFromBuffer",
       vtable_slot(&ISoftwareBitmapStatics::CreateCopyWithAlphaFromBuffer), 10},
      {"AsyncOperation.put_Completed", vtable_slot(&IOcrResultOperation::put_Completed), 6},
      {"AsyncOperation.GetResults", vtable_slot(&IOcrResultOperation::GetResults), 8},
      {"CompletedHandler.Invoke", vtable_slot(&IOcrResultCompletedHandler::Invoke), 3},
      {"AsyncInfo.get_Status", vtable_slot(&IAsyncInfo::get_Status), 7},
      {"AsyncInfo.get_ErrorCode", vtable_slot(&IAsyncInfo::get_ErrorCode), 8},
      {"Buffer.get_Length", vtable_slot(&IBuffer::get_Length), 7},
  };
  // The name goes out with any mismatch, so the failing method is identified.
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

// --- A fake runtime ----------------------------------------------------------

// IUnknown and IInspectable for a fake answering one interface id.
template <typename I>
class Fake : public I {
 public:
  // iid is the one interface this fake answers besides IUnknown and IInspectable.
  explicit Fake(const GUID& iid) : iid_(iid) {}
  virtual ~Fake() = default;
  // For its own id, IUnknown or IInspectable, it hands back this object with an added reference.
  // Any other id sets out to null and fails with E_NOINTERFACE, so the caller never holds a stale
  // pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualGUID(iid, iid_) || IsEqualGUID(iid, kIidIUnknown) || IsEqualGUID(iid, kIidIInspectable)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Deletes the object when the last reference goes. The destructor is virtual, so deleting a
  // Counted fake through this base still lowers the live count.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

 private:
  GUID iid_;
  // A new fake starts with one reference, which its creator either hands on or releases.
  ULONG refs_ = 1;
};

// Makes a runtime string through the loaded combase functions, and the receiver of a fake's out
// string owns it. If creation fails, h stays null.
HSTRING make_hstring(const std::wstring& w) {
  HSTRING h = nullptr;
  combase().create_string(w.c_str(), static_cast<UINT32>(w.size()), &h);
  return h;
}

// What the fake runtime offers and what it saw.
struct World {
  // The value get_MaxImageDimension reports.
  UINT32 max = 2600;
  // The one tag IsLanguageSupported accepts.
  std::wstring supported = L"zh-CN";
  // The lines the fake result reports, in order.
  std::vector<std::wstring> lines;
  // Every tag CreateLanguage was asked for, in call order, so a test sees the order in which the
  // recogniser tries languages.
  std::vector<std::wstring> languages_made;
  // The byte count last passed to CreateFromByteArray.
  UINT32 buffer_size = 0;
  // The arguments of the last accepted CreateCopyWithAlphaFromBuffer. Format and alpha stay at -1
  // if that call was never reached.
  std::int32_t format = -1, width = 0, height = 0, alpha = -1;
  int live = 0;  // fake objects not yet released
} g_world;

// Adds a fake to g_world.live on construction and removes it on destruction. A live count of 0
// then shows the recogniser released every reference it took.
template <typename I>
struct Counted : Fake<I> {
  explicit Counted(const GUID& iid) : Fake<I>(iid) { ++g_world.live; }
  ~Counted() override { --g_world.live; }
};

struct FakeLanguage : Counted<ILanguage> {
  explicit FakeLanguage(std::wstring t) : Counted(kIidLanguage), tag(std::move(t)) {}
  HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* v) override {
    *v = make_hstring(tag);
    return S_OK;
  }
  std::wstring tag;
};

struct FakeBuffer : Counted<IBuffer> {
  // Capacity and length both report the size given here. The bytes themselves are not kept.
  explicit FakeBuffer(UINT32 n) : Counted(kIidBuffer), size(n) {}
  HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* v) override { return *v = size, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* v) override { return *v = size, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Length(UINT32) override { return E_NOTIMPL; }
  UINT32 size;
};

struct FakeBitmap : Counted<ISoftwareBitmap> {
  // A bitmap with nothing in it: only its identity and reference count are used.
  FakeBitmap() : Counted(kIidSoftwareBitmap) {}
};

struct FakeLine : Counted<IOcrLine> {
  explicit FakeLine(std::wstring t) : Counted(kIidOcrLine), text(std::move(t)) {}
  HRESULT STDMETHODCALLTYPE get_Words(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Text(HSTRING* v) override {
    *v = make_hstring(text);
    return S_OK;
  }
  std::wstring text;
};

struct FakeLines : Counted<IOcrLineVectorView> {
  FakeLines() : Counted(kIidVectorViewOcrLine) {}
  // Builds a new line object on each call, from g_world.lines. An index past the end fails with
  // E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE GetAt(UINT32 i, IOcrLine** item) override {
    if (i >= g_world.lines.size()) return E_INVALIDARG;
    *item = new FakeLine(g_world.lines[i]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* n) override {
    *n = static_cast<UINT32>(g_world.lines.size());
    return S_OK;
  }
};

struct FakeResult : Counted<IOcrResult> {
  FakeResult() : Counted(kIidOcrResult) {}
  // Each call gives a new view that reads g_world.lines as they stand when it is queried.
  HRESULT STDMETHODCALLTYPE get_Lines(IOcrLineVectorView** v) override {
    *v = new FakeLines();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Text(HSTRING*) override { return E_NOTIMPL; }
};

// Completes on a thread of its own, as the platform does (a system thread:
// a detached std::thread is not safe with MinGW's thread layer).
struct FakeOperation : Counted<IOcrResultOperation> {
  FakeOperation() : Counted(kIidAsyncOperationOcrResult) {}
  // Takes a reference on the handler and on itself before starting the thread, so both stay alive
  // until the callback has run, whatever the caller releases meanwhile. If the thread cannot
  // start, both references are given back and the call fails.
  HRESULT STDMETHODCALLTYPE put_Completed(IOcrResultCompletedHandler* h) override {
    h->AddRef();
    AddRef();
    handler_ = h;
    HANDLE t = ::CreateThread(nullptr, 0, complete, this, 0, nullptr);
    if (!t) {
      h->Release();
      Release();
      return E_FAIL;
    }
    ::CloseHandle(t);
    return S_OK;
  }
  // Runs on the new thread and invokes the handler with Completed after a 20 ms pause. It then
  // drops both references put_Completed took, so the operation may be deleted here if the
  // recogniser has already let go of it.
  static DWORD WINAPI complete(void* param) {
    auto* self = static_cast<FakeOperation*>(param);
    IOcrResultCompletedHandler* h = self->handler_;
    ::Sleep(20);
    h->Invoke(self, AsyncStatus::Completed);
    h->Release();
    self->Release();
    return 0;
  }
  // Stored in put_Completed before the thread starts, and read only by that thread.
  IOcrResultCompletedHandler* handler_ = nullptr;
  HRESULT STDMETHODCALLTYPE get_Completed(IOcrResultCompletedHandler**) override { return E_NOTIMPL; }
  // Each call builds a new result, and the call always succeeds.
  HRESULT STDMETHODCALLTYPE GetResults(IOcrResult** r) override {
    *r = new FakeResult();
    return S_OK;
  }
};

struct FakeEngine : Counted<IOcrEngine> {
  FakeEngine() : Counted(kIidOcrEngine) {}
  // A null bitmap fails with E_POINTER. Otherwise it hands back a new operation, which completes
  // only once a handler is attached.
  HRESULT STDMETHODCALLTYPE RecognizeAsync(ISoftwareBitmap* bitmap, IOcrResultOperation** op) override {
    if (!bitmap) return E_POINTER;
    *op = new FakeOperation();
    return S_OK;
  }
};

struct FakeOcrStatics : Counted<IOcrEngineStatics> {
  FakeOcrStatics() : Counted(kIidOcrEngineStatics) {}
  HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* v) override { return *v = g_world.max, S_OK; }
  HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsLanguageSupported(ILanguage* l, Boolean* r) override {
    *r = static_cast<FakeLanguage*>(l)->tag == g_world.supported;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(ILanguage*, IOcrEngine** e) override {
    *e = new FakeEngine();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** e) override {
    *e = nullptr;  // no match comes back as success with no engine
    return S_OK;
  }
};

struct FakeLanguageFactory : Counted<ILanguageFactory> {
  FakeLanguageFactory() : Counted(kIidLanguageFactory) {}
  HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, ILanguage** l) override {
    // Copies the tag text out of the runtime string, records it, and wraps it in a new language
    // object.
    UINT32 n = 0;
    const WCHAR* w = combase().string_buffer(tag, &n);
    g_world.languages_made.emplace_back(w, n);
    *l = new FakeLanguage(std::wstring(w, n));
    return S_OK;
  }
};

struct FakeBuffers : Counted<ICryptographicBufferStatics> {
  FakeBuffers() : Counted(kIidCryptographicBufferStatics) {}
  HRESULT STDMETHODCALLTYPE Compare(IBuffer*, IBuffer*, Boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GenerateRandom(UINT32, IBuffer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GenerateRandomNumber(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateFromByteArray(UINT32 n, BYTE*, IBuffer** b) override {
    // Only the byte count is recorded; the pixel bytes are never read.
    g_world.buffer_size = n;
    *b = new FakeBuffer(n);
    return S_OK;
  }
};

struct FakeBitmaps : Counted<ISoftwareBitmapStatics> {
  FakeBitmaps() : Counted(kIidSoftwareBitmapStatics) {}
  HRESULT STDMETHODCALLTYPE Copy(ISoftwareBitmap*, ISoftwareBitmap**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Convert(ISoftwareBitmap*, std::int32_t, ISoftwareBitmap**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConvertWithAlpha(ISoftwareBitmap*, std::int32_t, std::int32_t, ISoftwareBitmap**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IBuffer*, std::int32_t, INT32, INT32, ISoftwareBitmap**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCopyWithAlphaFromBuffer(IBuffer* b, std::int32_t format, INT32 w, INT32 h,
                                                          std::int32_t alpha, ISoftwareBitmap** out) override {
    UINT32 n = 0;
    b->get_Length(&n);
    // Requires exactly 4 bytes a pixel, for example 60 × 20 × 4 = 4800 for the upscaled 30 × 10
    // image, before it records format, size and alpha mode.
    if (n != static_cast<UINT32>(w * h * 4)) return E_INVALIDARG;
    g_world.format = format;
    g_world.width = w;
    g_world.height = h;
    g_world.alpha = alpha;
    *out = new FakeBitmap();
    return S_OK;
  }
};

// The activation hook handed to make_recognizer. It builds the statics or factory object for each
// known class name and then queries it for the requested interface. Names it does not know answer
// REGDB_E_CLASSNOTREG.
HRESULT fake_activation(const wchar_t* name, REFIID iid, void** out) {
  const std::wstring n(name);
  IInspectable* f = nullptr;
  if (n == kOcrEngineClass)
    f = new FakeOcrStatics();
  else if (n == kLanguageClass)
    f = new FakeLanguageFactory();
  else if (n == kCryptographicBufferClass)
    f = new FakeBuffers();
  else if (n == kSoftwareBitmapClass)
    f = new FakeBitmaps();
  else
    return REGDB_E_CLASSNOTREG;
  // A successful query adds the caller's reference. Releasing the creation reference then leaves
  // that one, or deletes the object when the query failed.
  const HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

TEST(WinRtOcr, RecognisesThroughTheRuntimeInterfaces) {
  // The fake strings go through the real combase string functions, so they must have loaded.
  ASSERT_TRUE(combase().usable()) << combase().load_error;
  // g_world is shared by all tests and is reset at the start of each one.
  g_world = World{};
  // The first line has spaces between its ideographs, and the second has a double space between
  // two words.
  g_world.lines = {L"识 别 文 字", L"The quick  fox"};
  const auto r = recognize_text_with([] { return make_recognizer(fake_activation); }, 30, 10,
                                     std::vector<std::uint32_t>(300, 0x123456), true);
  EXPECT_TRUE(r.ok) << r.text;
  // The spaces between ideographs are dropped, the double space between Latin words is kept, and
  // the lines are joined with CRLF.
  EXPECT_EQ(r.text, "识别文字\r\nThe quick  fox");
  // The recogniser asks for these three tags in this order. zh-CN, the supported one, is last.
  EXPECT_EQ(g_world.languages_made, (std::vector<std::wstring>{L"zh-Hans-CN", L"zh-Hans", L"zh-CN"}));
  EXPECT_EQ(g_world.buffer_size, 60u * 20 * 4);  // upscaled, 4 bytes a pixel
  // Each side is doubled: 30 × 10 becomes 60 × 20.
  EXPECT_EQ(g_world.width, 60);
  EXPECT_EQ(g_world.height, 20);
  EXPECT_EQ(g_world.format, 87);  // Bgra8
  EXPECT_EQ(g_world.alpha, 0);    // premultiplied
  // The completion thread lets go of its references once it has called back.
  EXPECT_TRUE(kovra::testing::wait_until([] { return g_world.live == 0; }))
      << g_world.live << " runtime objects not released";
}

TEST(WinRtOcr, NoLanguageAndProfileWithoutEngineGiveTheLanguagePackMessage) {
  g_world = World{};
  // Only en-US is supported, so none of the tags the recogniser makes matches. The user-profile
  // fallback then returns no engine either.
  g_world.supported = L"en-US";
  const auto r = recognize_text_with([] { return make_recognizer(fake_activation); }, 10, 10,
                                     std::vector<std::uint32_t>(100), false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, kNoOcrLanguageMessage);
  // Even on this failure path, every fake object must have been released.
  EXPECT_EQ(g_world.live, 0);
}

// Under Wine the recogniser classes are not registered: the message, no crash.
TEST(WinRtOcr, SystemWithoutTheRecogniserGivesTheUnavailableMessage) {
  IOcrEngineStatics* probe = nullptr;
  // If the system can activate the real recogniser statics, this test has nothing to check and is
  // skipped.
  if (SUCCEEDED(system_activation_factory(kOcrEngineClass, kIidOcrEngineStatics, reinterpret_cast<void**>(&probe)))) {
    probe->Release();
    GTEST_SKIP() << "this system has the recogniser";
  }
  // Goes through the system's own activation, not the fake hook.
  const auto r = recognize_text(40, 20, std::vector<std::uint32_t>(800, 0xFFFFFF), true);
  EXPECT_FALSE(r.ok);
  const std::string prefix = ocr_unavailable_message("");
  // The message built with empty detail, minus its last three characters, must begin the real
  // text. The platform's error text makes the real text longer.
  EXPECT_EQ(r.text.rfind(prefix.substr(0, prefix.size() - 3), 0), 0u) << r.text;
  EXPECT_GT(r.text.size(), prefix.size()) << "the platform's own error text is in it";
}

// The one runtime helper class Wine has, through our declarations. Wine
// implements only part of it: a stub answers E_NOTIMPL, which still shows
// the call landed on a method of the class and not past its end.
TEST(WinRtOcr, SystemCryptographicBufferThroughTheDeclaredSlots) {
  ICryptographicBufferStatics* buffers = nullptr;
  if (FAILED(system_activation_factory(kCryptographicBufferClass, kIidCryptographicBufferStatics,
                                       reinterpret_cast<void**>(&buffers))) ||
      !buffers)
    GTEST_SKIP() << "no CryptographicBuffer on this system";
  // Reads a buffer's length and then releases the buffer, so each buffer the system hands back is
  // let go of.
  auto length_of = [](IBuffer* buffer) {
    UINT32 length = 0;
    EXPECT_EQ(buffer->get_Length(&length), S_OK);
    buffer->Release();
    return length;
  };
  BYTE bytes[5] = {1, 2, 3, 4, 5};
  IBuffer* buffer = nullptr;
  HRESULT hr = buffers->CreateFromByteArray(5, bytes, &buffer);
  // Either a real buffer or a stub's E_NOTIMPL passes; any other result fails.
  EXPECT_TRUE(hr == S_OK || hr == E_NOTIMPL) << std::hex << hr;
  if (hr == S_OK && buffer) EXPECT_EQ(length_of(buffer), 5u);
  // Reset, so that a call leaving the pointer untouched cannot hand the released buffer back as a
  // new one.
  buffer = nullptr;
  hr = buffers->GenerateRandom(7, &buffer);
  EXPECT_TRUE(hr == S_OK || hr == E_NOTIMPL) << std::hex << hr;
  if (hr == S_OK && buffer) EXPECT_EQ(length_of(buffer), 7u);
  // hr now holds GenerateRandom's result, so the line reports that call's outcome for both
  // methods.
  std::printf("  CreateFromByteArray and GenerateRandom here: %s\n", hr == S_OK ? "implemented" : "stubs");
  buffers->Release();
}

}  // namespace
}  // namespace shot::winrt
#endif
