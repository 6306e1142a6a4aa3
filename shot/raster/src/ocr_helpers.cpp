/*
 * Helpers for the recognition path: a bilinear 2x enlargement of a crop, and a text tidier that
 * drops ASCII spaces next to Chinese characters. It also holds the message that wraps a platform
 * error, the UTF-8 step decoder and the white-space tests. The tidier splits text into units with
 * utf8_step, so stray bytes pass through untouched as one-byte units.
 */
#include <algorithm>
#include <cmath>
#include <optional>

#include "shot/raster.h"

namespace shot {

Image upscale2x(std::int32_t w, std::int32_t h, const std::uint32_t* pixels, std::size_t len) {
  Image out;
  if (w < 0 || h < 0) return out;
  const std::size_t need = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (len < need || (need > 0 && !pixels)) return out;
  // 2w and 2h stay within 32 bits only for sizes a screen can have.
  if (w > (1 << 28) || h > (1 << 28)) return out;
  out.width = 2 * w;
  out.height = 2 * h;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
  if (w == 0 || h == 0) return out;

  struct Tap {
    std::int32_t i0, i1;
    float f;
  };
  // Maps output index i to the source coordinate (i + 0.5) / 2 - 0.5, clamped at 0, and returns
  // the two neighbouring source indices with the weight of the second. For example, i = 3 gives s
  // = 1.25, taps 1 and 2, and f = 0.25. At the last output index, i1 is clamped to n - 1.
  auto tap = [](std::int32_t i, std::int32_t n) {
    const float s = std::max((static_cast<float>(i) + 0.5f) * 0.5f - 0.5f, 0.0f);
    const std::int32_t i0 = static_cast<std::int32_t>(std::floor(s));
    return Tap{i0, std::min(i0 + 1, n - 1), s - static_cast<float>(i0)};
  };
  for (std::int32_t i = 0; i < out.height; ++i) {
    const Tap ty = tap(i, h);
    const std::uint32_t* r0 = pixels + static_cast<std::size_t>(ty.i0) * static_cast<std::size_t>(w);
    const std::uint32_t* r1 = pixels + static_cast<std::size_t>(ty.i1) * static_cast<std::size_t>(w);
    std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(out.width);
    for (std::int32_t j = 0; j < out.width; ++j) {
      const Tap tx = tap(j, w);
      std::uint32_t v = 0;
      // Interpolates blue, green and red separately and adds 0.5 to round; bits 24-31 stay zero.
      for (int shift = 0; shift <= 16; shift += 8) {
        auto ch = [shift](std::uint32_t p) { return static_cast<float>((p >> shift) & 0xFF); };
        const float top = ch(r0[tx.i1]) * tx.f + ch(r0[tx.i0]) * (1.0f - tx.f);
        const float bottom = ch(r1[tx.i1]) * tx.f + ch(r1[tx.i0]) * (1.0f - tx.f);
        const float c = bottom * ty.f + top * (1.0f - ty.f) + 0.5f;
        const std::int32_t k = std::min(std::max(static_cast<std::int32_t>(c), 0), 255);
        v |= static_cast<std::uint32_t>(k) << shift;
      }
      dst[j] = v;
    }
  }
  return out;
}

namespace {

// One unit of the text: a scalar value, or a stray byte that is not UTF-8.
struct Unit {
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
  // The ranges overlap. Fullwidth forms FF00-FFEF also count, and so does the ideographic space
  // U+3000.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

std::string tidy_ocr_text(std::string_view text) {
  const std::vector<Unit> units = split_units(text);
  const std::size_t n = units.size();
  // Only U+0020 is dropped; any other white space is kept as an ordinary unit.
  auto is_space = [&](std::size_t k) { return units[k].cp && *units[k].cp == U' '; };
  // Whether the nearest non-space unit on each side is Chinese.
  std::vector<char> cjk_before(n, 0), cjk_after(n, 0);
  // Spaces are skipped while tracking the neighbour, so in a run of spaces between two Chinese
  // characters every space sees Chinese on both sides, and the whole run goes.
  bool last = false;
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
    // A space goes when Chinese lies on either side, so one between a Latin word and a Chinese
    // character is dropped too. A space between two Latin words stays.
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

// Reads s[i], so i must be below s.size(). A bad lead byte, a truncated or broken sequence, an
// overlong form, a surrogate or a value past U+10FFFF all give length 1 and no value.
Utf8Step utf8_step(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  if (b0 < 0x80) n = 1, cp = b0;
  else if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
  bool ok = n > 0 && i + n <= s.size();
  for (std::size_t k = 1; ok && k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) return {1, std::nullopt};
  return {n, cp};
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Empty text counts as blank; any undecodable byte makes the text not blank.
bool is_blank(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_step(utf8, i);
    if (!step.cp || !is_white_space(*step.cp)) return false;
    i += step.length;
  }
  return true;
}

}  // namespace shot
