// Text recognition of a cropped selection. The caller (the UI thread) blocks
// until the recogniser has finished; every failure comes back as a text the
// card or ocr.txt can show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shot {

struct OcrResult {
  bool ok = false;
  std::string text;  // the recognised lines joined by CR LF, or the failure message
};

// Through the system's recogniser, the two sides of a seam: the Windows
// Runtime one of the Windows program (win/winrt_ocr_win.cpp), and none
// elsewhere (ocr_posix.cpp). pixels: width * height values 0x00RRGGBB, top
// row first. upscale: enlarge small selections twice first (the callers set
// it below a display scale of 1.25).
OcrResult recognize_text(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels, bool upscale);

// Drops the spaces the recogniser puts next to Chinese characters; spaces
// between two non-Chinese neighbours stay. Bytes that are not valid UTF-8 are
// kept as they are and count as non-Chinese neighbours.
std::string tidy_ocr_text(std::string_view utf8);

// The card text shown when the system has no usable recogniser.
std::string ocr_unavailable_message(std::string_view platform_error);

// --- The recogniser seam ------------------------------------------------------
// The system recogniser behind a small interface of our own, so that the
// choices around it (sizes, languages, messages, the worker) are tested
// without the platform. Failures carry the platform's own error text.

// A recogniser for one language.
class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // bgra: width * height * 4 bytes, blue green red alpha. The lines in order,
  // UTF-8, a line whose text cannot be read as ""; nullopt and `error` set
  // when the platform fails.
  virtual std::optional<std::vector<std::string>> recognize(std::int32_t width, std::int32_t height,
                                                            const std::vector<std::uint8_t>& bgra,
                                                            std::string& error) = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // The largest width or height the recogniser accepts.
  virtual std::optional<std::uint32_t> max_image_dimension(std::string& error) = 0;
  // nullptr when the language is refused or any step fails.
  virtual std::unique_ptr<OcrEngine> engine_for_language(std::string_view tag) = 0;
  virtual std::unique_ptr<OcrEngine> engine_for_user_profile() = 0;
};

// Made on the worker thread, which it may join to the platform's apartment.
using RecognizerFactory = std::function<std::unique_ptr<Recognizer>()>;

// Chinese first, most specific tag first; the user's languages after them.
inline constexpr std::string_view kOcrLanguages[] = {"zh-Hans-CN", "zh-Hans", "zh-CN", "zh-Hant-TW"};

// The 2x upscale for small selections: only sides of 8 to 2400 pixels, and
// only when the doubled image still fits the recogniser's maximum (a larger
// one would be refused as too big where the original is accepted).
bool upscale_allowed(std::int32_t width, std::int32_t height, std::uint32_t max_dimension);

// 0x00RRGGBB words to blue, green, red, alpha 255.
std::vector<std::uint8_t> to_bgra(const std::vector<std::uint32_t>& pixels);

std::string too_large_message(std::uint32_t max_dimension);
inline constexpr std::string_view kOcrCrashedMessage = "识别文字出错";
inline constexpr std::string_view kNoOcrLanguageMessage =
    "没有安装文字识别语言包：请在 设置 → 时间和语言 → 语言 里添加中文（简体）";

// The body of the worker thread: size check, optional upscale, language
// choice, recognition, tidying and the CR LF join.
OcrResult ocr_worker(Recognizer& recognizer, std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels,
                     bool upscale);

// recognize_text over any recogniser: runs ocr_worker on a thread of its own
// and waits for it. A worker that fails abnormally gives kOcrCrashedMessage.
OcrResult recognize_text_with(const RecognizerFactory& make, std::int32_t width, std::int32_t height,
                              std::vector<std::uint32_t> pixels, bool upscale);

}  // namespace shot
