/*
 * Blends an anti-aliased dot of one fixed colour into a square buffer of premultiplied pixels, one
 * pixel at a time.
 */
#include "tip/view/update_dot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kovra::tip {

void draw_update_dot(std::uint32_t* pixels, int side, float cx, float cy, float r) {
  static constexpr float target[4] = {48, 59, 255, 255};  // blue, green, red, alpha
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const float dy = static_cast<float>(i) + 0.5f - cy;
      const float dx = static_cast<float>(j) + 0.5f - cx;
      // Coverage is 1 within r-0.5 of the centre, 0 beyond r+0.5, and linear in between; exactly
      // at distance r it is 0.5.
      const float a = std::clamp(r + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      if (a <= 0) continue;
      std::uint32_t& px = pixels[static_cast<std::size_t>(i) * side + j];
      std::uint32_t out = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const float old = static_cast<float>((px >> (8 * ch)) & 0xFF);
        // Premultiplied source-over: each channel is the truncated target times a plus the
        // truncated old value times 1-a, capped at 255.
        const float v = std::max(0.0f, std::trunc(a * target[ch])) + std::max(0.0f, std::trunc(old * (1 - a)));
        out |= static_cast<std::uint32_t>(std::min(255.0f, v)) << (8 * ch);
      }
      px = out;
    }
  }
}

}  // namespace kovra::tip
