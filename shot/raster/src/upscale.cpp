/*
 * Doubles an image in both directions by bilinear sampling at pixel centres, clamping samples to
 * the edge pixels; it returns an empty Image on bad input.
 */
#include <algorithm>
#include <cmath>

#include "shot/raster.h"

namespace shot {

Image upscale2x(std::int32_t w, std::int32_t h, const std::uint32_t* pixels, std::size_t len) {
  Image out;
  // A negative size, a buffer shorter than w * h, or a null buffer for a non-empty image gives an
  // empty Image. A zero width or height gives doubled dimensions with no pixels.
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
  auto tap = [](std::int32_t i, std::int32_t n) {
    // Output index i samples source coordinate i / 2 - 0.25. For example, i = 0 gives -0.25,
    // clamped to 0, so it copies source pixel 0. i = 1 gives 0.25, weighting pixels 0 and 1 by
    // 0.75 and 0.25.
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

}  // namespace shot
