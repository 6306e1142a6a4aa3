// The Windows Runtime interfaces of the system text recogniser, declared by
// hand (the MinGW headers lack them or do not compile as C++), with the
// combase functions loaded at run time so that the program starts on systems
// without them. Every method up to the last one called is declared, in
// vtable order; the static_asserts pin the slot counts.
#pragma once

#include <windows.h>
#include <inspectable.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace shot::winrt {

// GUIDs of our own: MinGW declares some of these without defining them.
inline constexpr GUID kIidIUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidIInspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
inline constexpr GUID kIidIAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
inline constexpr GUID kIidOcrEngineStatics = {
    0x5bffa85a, 0x3384, 0x3540, {0x99, 0x40, 0x69, 0x91, 0x20, 0xd4, 0x28, 0xa8}};
inline constexpr GUID kIidOcrEngine = {0x5a14bc41, 0x5b76, 0x3140, {0xb6, 0x80, 0x88, 0x25, 0x56, 0x26, 0x83, 0xac}};
inline constexpr GUID kIidOcrResult = {0x9bd235b2, 0x175b, 0x3d6a, {0x92, 0xe2, 0x38, 0x8c, 0x20, 0x6e, 0x2f, 0x63}};
inline constexpr GUID kIidOcrLine = {0x0043a16f, 0xe31f, 0x3a24, {0x89, 0x9c, 0xd4, 0x44, 0xbd, 0x08, 0x81, 0x24}};
inline constexpr GUID kIidLanguageFactory = {
    0x9b0252ac, 0x0c27, 0x44f8, {0xb7, 0x92, 0x97, 0x93, 0xfb, 0x66, 0xc6, 0x3e}};
inline constexpr GUID kIidLanguage = {0xea79a752, 0xf7c2, 0x4265, {0xb1, 0xbd, 0xc4, 0xde, 0xc4, 0xe4, 0xf0, 0x80}};
inline constexpr GUID kIidCryptographicBufferStatics = {
    0x320b7e22, 0x3cb0, 0x4cdf, {0x86, 0x63, 0x1d, 0x28, 0x91, 0x00, 0x65, 0xeb}};
inline constexpr GUID kIidSoftwareBitmapStatics = {
    0xdf0385db, 0x672f, 0x4a9d, {0x80, 0x6e, 0xc2, 0x44, 0x2f, 0x34, 0x3e, 0x86}};
inline constexpr GUID kIidSoftwareBitmap = {
    0x689e0708, 0x7eef, 0x483f, {0x96, 0x3f, 0xda, 0x93, 0x88, 0x18, 0xe0, 0x73}};
inline constexpr GUID kIidBuffer = {0x905a0fe0, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
inline constexpr GUID kIidAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// IAsyncOperation<OcrResult>, AsyncOperationCompletedHandler<OcrResult>, IVectorView<OcrLine>.
inline constexpr GUID kIidAsyncOperationOcrResult = {
    0xc7d7118e, 0xae36, 0x59c0, {0xac, 0x76, 0x7b, 0xad, 0xee, 0x71, 0x1c, 0x8b}};
inline constexpr GUID kIidOcrResultCompletedHandler = {
    0x989c1371, 0x444a, 0x5e7e, {0xb1, 0x97, 0x9e, 0xaa, 0xf9, 0xd2, 0x82, 0x9a}};
inline constexpr GUID kIidVectorViewOcrLine = {
    0x60c76eac, 0x8875, 0x5ddb, {0xa1, 0x9b, 0x65, 0xa3, 0x93, 0x62, 0x79, 0xea}};

inline constexpr wchar_t kOcrEngineClass[] = L"Windows.Media.Ocr.OcrEngine";
inline constexpr wchar_t kLanguageClass[] = L"Windows.Globalization.Language";
inline constexpr wchar_t kCryptographicBufferClass[] = L"Windows.Security.Cryptography.CryptographicBuffer";
inline constexpr wchar_t kSoftwareBitmapClass[] = L"Windows.Graphics.Imaging.SoftwareBitmap";

// WinRT boolean is one byte; enums are 32-bit.
using Boolean = std::uint8_t;
enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };
inline constexpr std::int32_t kBitmapPixelFormatBgra8 = 87;
inline constexpr std::int32_t kBitmapAlphaModePremultiplied = 0;

// Objects only passed along or released.
struct ILanguage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* value) = 0;
};
struct ISoftwareBitmap : IInspectable {};

struct IBuffer : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) = 0;
};

struct IOcrLine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Words(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

struct IOcrLineVectorView : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IOcrLine** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
};

struct IOcrResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Lines(IOcrLineVectorView** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

struct IOcrResultOperation;
struct IOcrResultCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IOcrResultOperation* operation, AsyncStatus status) = 0;
};

struct IOcrResultOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IOcrResultCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IOcrResultCompletedHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IOcrResult** results) = 0;
};

struct IAsyncInfo : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
};

struct IOcrEngine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(ISoftwareBitmap* bitmap, IOcrResultOperation** operation) = 0;
};

struct IOcrEngineStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLanguageSupported(ILanguage* language, Boolean* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(ILanguage* language, IOcrEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** engine) = 0;
};

struct ILanguageFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, ILanguage** language) = 0;
};

struct ICryptographicBufferStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Compare(IBuffer* a, IBuffer* b, Boolean* equal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GenerateRandom(UINT32 length, IBuffer** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GenerateRandomNumber(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFromByteArray(UINT32 size, BYTE* value, IBuffer** buffer) = 0;
};

struct ISoftwareBitmapStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Copy(ISoftwareBitmap* source, ISoftwareBitmap** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Convert(ISoftwareBitmap* source, std::int32_t format, ISoftwareBitmap** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertWithAlpha(ISoftwareBitmap* source, std::int32_t format, std::int32_t alpha,
                                                     ISoftwareBitmap** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IBuffer* source, std::int32_t format, INT32 width,
                                                         INT32 height, ISoftwareBitmap** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyWithAlphaFromBuffer(IBuffer* source, std::int32_t format, INT32 width,
                                                                  INT32 height, std::int32_t alpha,
                                                                  ISoftwareBitmap** value) = 0;
};

// The vtable slot a pointer to a virtual method calls through (the
// Itanium C++ ABI that GCC uses: 1 + the slot's byte offset); the tests pin
// every declared method to its documented slot with it.
template <typename M>
std::size_t vtable_slot(M method) {
  static_assert(sizeof(M) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &method, sizeof(words));
  return (words[0] - 1) / sizeof(void*);
}

// The combase functions, resolved once per process; absent ones stay null.
struct Combase {
  HRESULT(WINAPI* ro_initialize)(int init_type) = nullptr;
  HRESULT(WINAPI* ro_get_activation_factory)(HSTRING class_id, REFIID iid, void** factory) = nullptr;
  HRESULT(WINAPI* create_string)(const WCHAR* text, UINT32 length, HSTRING* out) = nullptr;
  HRESULT(WINAPI* delete_string)(HSTRING text) = nullptr;
  const WCHAR*(WINAPI* string_buffer)(HSTRING text, UINT32* length) = nullptr;
  std::string load_error;  // why the library could not be used
  bool usable() const { return ro_get_activation_factory && create_string && delete_string && string_buffer; }
};
const Combase& combase();

// The activation factory seam: the system's by default, fakes in tests.
using ActivateFn = HRESULT (*)(const wchar_t* class_name, REFIID iid, void** factory);
HRESULT system_activation_factory(const wchar_t* class_name, REFIID iid, void** factory);

// The platform's text for an HRESULT (its hexadecimal form when it has none).
std::string hresult_message(HRESULT hr);

}  // namespace shot::winrt

#include <memory>

#include "shot/ocr.h"

namespace shot::winrt {

// The system recogniser through the given activation factories. Joins the
// calling thread to the multithreaded apartment: make it on the worker.
std::unique_ptr<Recognizer> make_recognizer(ActivateFn activate);

}  // namespace shot::winrt
