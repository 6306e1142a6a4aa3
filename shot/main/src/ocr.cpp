/*
 * Runs text recognition on a cropped selection on a separate thread and turns each outcome into an
 * OcrResult. recognize_text_with builds the recognizer through the factory inside that thread and
 * hands it to ocr_worker. ocr_worker checks the size against the recognizer's limit and may first
 * enlarge the crop twice. It then picks an engine from the language list or the user profile,
 * converts the pixels to BGRA, and joins the tidied lines with CR LF. The calling thread waits on
 * join, so the result is complete when it returns.
 */
#include <exception>
#include <thread>
#include <utility>

#include "shot/ocr.h"
#include "shot/raster.h"

namespace shot {

// Enlargement is allowed only for sides from 8 to 2400 whose doubled length still fits the limit;
// the 64-bit product keeps 2 * n from wrapping. With a limit of 4000, for example, a crop 2100
// wide is not enlarged.
bool upscale_allowed(std::int32_t width, std::int32_t height, std::uint32_t max_dimension) {
  auto side_ok = [&](std::int32_t n) {
    return n >= 8 && n <= 2400 && 2 * static_cast<std::uint64_t>(n) <= max_dimension;
  };
  return side_ok(width) && side_ok(height);
}

// Unpacks 0x00RRGGBB into the bytes B, G, R, A, with alpha forced to opaque; for example,
// 0x00112233 becomes 33 22 11 FF.
std::vector<std::uint8_t> to_bgra(const std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> out(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    out[4 * i] = static_cast<std::uint8_t>(p);
    out[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(p >> 16);
    out[4 * i + 3] = 0xFF;
  }
  return out;
}

std::string too_large_message(std::uint32_t max_dimension) {
  const std::string n = std::to_string(max_dimension);
  return "选区太大（最多 " + n + " × " + n + " 像素），请框小一些再识别";
}

OcrResult ocr_worker(Recognizer& recognizer, std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels,
                     bool upscale) {
  std::string error;
  const auto max = recognizer.max_image_dimension(error);
  if (!max) return {false, ocr_unavailable_message(error)};
  // A crop always holds width * height pixels; anything else is a fault of
  // the caller, never something to hand to the platform.
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return {false, std::string(kOcrCrashedMessage)};
  // When enlargement is refused, the crop goes on at its own size, so it can still fail the size
  // check below.
  if (upscale && upscale_allowed(width, height, *max)) {
    Image big = upscale2x(width, height, pixels.data(), pixels.size());
    width = big.width;
    height = big.height;
    pixels = std::move(big.pixels);
  }
  if (static_cast<std::uint32_t>(width) > *max || static_cast<std::uint32_t>(height) > *max)
    return {false, too_large_message(*max)};

  std::unique_ptr<OcrEngine> engine;
  // The first language tag with an engine wins; the user-profile engine is only the fallback.
  for (std::string_view tag : kOcrLanguages) {
    if ((engine = recognizer.engine_for_language(tag))) break;
  }
  if (!engine) engine = recognizer.engine_for_user_profile();
  if (!engine) return {false, std::string(kNoOcrLanguageMessage)};

  const std::vector<std::uint8_t> bgra = to_bgra(pixels);
  // Releases the source pixels before recognition, so the two buffers are not both held while the
  // engine runs.
  pixels = {};
  const auto lines = engine->recognize(width, height, bgra, error);
  if (!lines) return {false, ocr_unavailable_message(error)};
  std::string text;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (i) text += "\r\n";
    text += tidy_ocr_text((*lines)[i]);
  }
  return {true, std::move(text)};
}

OcrResult recognize_text_with(const RecognizerFactory& make, std::int32_t width, std::int32_t height,
                              std::vector<std::uint32_t> pixels, bool upscale) {
  // No exception leaves the thread: whatever goes wrong in there is one
  // failure text for the card, not the end of the user's screenshot.
  OcrResult result{false, std::string(kOcrCrashedMessage)};
  try {
    std::thread worker([&result, &make, width, height, px = std::move(pixels), upscale]() mutable {
      try {
        auto recognizer = make();
        // A null recognizer leaves result at the crash message it was initialised with.
        if (!recognizer) return;
        result = ocr_worker(*recognizer, width, height, std::move(px), upscale);
      } catch (...) {
        result = {false, std::string(kOcrCrashedMessage)};
      }
    });
    worker.join();
  } catch (const std::exception&) {
    // No thread could be started: the same failure text.
  }
  return result;
}

}  // namespace shot
