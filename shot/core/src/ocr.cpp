/*
 * Runs text recognition on a crop and tidies the result. recognize_text_with builds a Recognizer
 * on a separate thread and runs ocr_worker there. ocr_worker checks the platform's size limit, may
 * enlarge the crop with upscale2x, picks an engine from kOcrLanguages and then from the user
 * profile, converts the pixels to BGRA, and joins the recognised lines with CRLF after dropping
 * spaces next to Chinese characters. Every failure becomes a false result that carries a Chinese
 * message.
 */
#include "shot/ocr.h"

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "shot/raster.h"
#include "shot/text.h"

namespace shot {

namespace {

// One unit of the text: a scalar value, or a stray byte that is not UTF-8.
struct Unit {
  // Byte range [begin, end) in the source text; cp is empty for a stray byte.
  std::size_t begin, end;
  std::optional<char32_t> cp;
};

std::vector<Unit> split_units(std::string_view s) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s, i);
    units.push_back({i, i + step.length, step.cp});
    i += step.length;
  }
  return units;
}

bool is_cjk(const std::optional<char32_t>& cp) {
  if (!cp) return false;
  const char32_t c = *cp;
  // Code points from U+2E80 to U+9FFF and the full-width forms U+FF00 to U+FFEF count as Chinese;
  // stray bytes never do.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

std::string tidy_ocr_text(std::string_view text) {
  const std::vector<Unit> units = split_units(text);
  const std::size_t n = units.size();
  // Only U+0020 counts as a space here, so tabs and ideographic spaces are kept.
  auto is_space = [&](std::size_t k) { return units[k].cp && *units[k].cp == U' '; };
  // Whether the nearest non-space unit on each side is Chinese.
  std::vector<char> cjk_before(n, 0), cjk_after(n, 0);
  bool last = false;
  // Spaces do not update last, so every space in a run sees the same neighbours. In "中 a" the
  // space has cjk_before set and is dropped; in "a b" both flags are false and it stays.
  for (std::size_t k = 0; k < n; ++k) {
    cjk_before[k] = last;
    if (!is_space(k)) last = is_cjk(units[k].cp);
  }
  last = false;
  for (std::size_t k = n; k-- > 0;) {
    cjk_after[k] = last;
    if (!is_space(k)) last = is_cjk(units[k].cp);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (is_space(k) && (cjk_before[k] || cjk_after[k])) continue;
    out.append(text.substr(units[k].begin, units[k].end - units[k].begin));
  }
  return out;
}

std::string ocr_unavailable_message(std::string_view platform_error) {
  std::string out = "这台电脑的 Windows 没有可用的文字识别（";
  out.append(platform_error);
  out += "）";
  return out;
}

bool upscale_allowed(std::int32_t width, std::int32_t height, std::uint32_t max_dimension) {
  auto side_ok = [&](std::int32_t n) {
    // Each side must be 8 to 2400 and still fit the limit once doubled: with max 4096, a side of
    // 2048 qualifies but 2049 does not.
    return n >= 8 && n <= 2400 && 2 * static_cast<std::uint64_t>(n) <= max_dimension;
  };
  return side_ok(width) && side_ok(height);
}

std::vector<std::uint8_t> to_bgra(const std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> out(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    out[4 * i] = static_cast<std::uint8_t>(p);
    out[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(p >> 16);
    // Alpha is forced to opaque, and the input's top byte is dropped.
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
  // The limit is asked for first, so an unusable recogniser is reported before the crop is
  // checked.
  const auto max = recognizer.max_image_dimension(error);
  if (!max) return {false, ocr_unavailable_message(error)};
  // A crop always holds width * height pixels; anything else is a fault of
  // the caller, never something to hand to the platform.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return {false, std::string(kOcrCrashedMessage)};
  if (upscale && upscale_allowed(width, height, *max)) {
    Image big = upscale2x(width, height, pixels.data(), pixels.size());
    width = big.width;
    height = big.height;
    pixels = std::move(big.pixels);
  }
  // This check runs after the optional upscale. A crop that already exceeds the limit is refused
  // here.
  if (static_cast<std::uint32_t>(width) > *max || static_cast<std::uint32_t>(height) > *max)
    return {false, too_large_message(*max)};

  std::unique_ptr<OcrEngine> engine;
  for (std::string_view tag : kOcrLanguages) {
    if ((engine = recognizer.engine_for_language(tag))) break;
  }
  if (!engine) engine = recognizer.engine_for_user_profile();
  if (!engine) return {false, std::string(kNoOcrLanguageMessage)};

  const std::vector<std::uint8_t> bgra = to_bgra(pixels);
  // Frees the pixel copy before recognition, so only the BGRA buffer is kept.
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
    // Only the worker writes result, and it is read after join, so no locking is needed.
    std::thread worker([&result, &make, width, height, px = std::move(pixels), upscale]() mutable {
      try {
        auto recognizer = make();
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
