// The magnifier that follows the mouse while a region is chosen: 15 x 15
// pixels of the frozen screen enlarged, the centre pixel marked, and a dark
// readout with the screen position, the colour and the keys that act on it.
// It flips left of or above the cursor near a monitor's right or bottom edge.
#include <algorithm>
#include <string>

#include "shot/view/state.h"

namespace shot {

void ShotState::draw_magnifier() {
  if (!cursor || !canvas) return;
  const Canvas c = whole_canvas();
  const Point p = clamp_point(cursor->x, cursor->y);
  const std::int32_t cx = p.x, cy = p.y;

  // Each source pixel becomes a z × z block, where z is ks(8) but never below 2, so the 15-pixel
  // grid spans m = 120 at scale 1.
  const std::int32_t z = ks(8) < 3 ? 2 : ks(8);
  const std::int32_t m = 15 * z;
  const std::int32_t lh = measure_text(Font::Ui, "坐").cy + ks(2);
  // The readout has four lines, each one glyph's height plus 2, and 8 of padding.
  const std::int32_t rh = 4 * lh + ks(8);

  std::int32_t min_x = 2, min_y = 2, max_x = width, max_y = height;
  if (!fixed_scale) {
    if (auto mon = platform_->monitor_at(origin.x + cx, origin.y + cy)) {
      min_x = mon->l - origin.x + 2;
      min_y = mon->t - origin.y + 2;
      max_x = mon->r - origin.x;
      max_y = mon->b - origin.y;
    }
  }

  const std::int32_t g = ks(18);
  std::int32_t mx = cx + g;
  // The box starts g right of and below the cursor. It flips left when it would pass max_x − 4. It
  // flips up when the grid plus the readout under it would pass max_y − 4. It is then held off the
  // monitor's left and top.
  if (cx + g + m > max_x - 4) mx = cx - m - g;
  mx = std::max(mx, min_x);
  std::int32_t my = cy + g;
  if (cy + g + rh + m > max_y - 4) my = cy - m - g - rh;
  my = std::max(my, min_y);

  // Pixels are read only when frame holds exactly width × height of them. Otherwise every cell
  // stays black, as do cells whose source falls outside the overlay.
  const bool have_frame = frame.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int i = 0; i < 225; ++i) {
    const std::int32_t col = i % 15, row = i / 15;
    // Cell (7, 7) is the cursor's own pixel; cell i = 0 samples (cx − 7, cy − 7).
    const std::int32_t sx = cx + col - 7, sy = cy + row - 7;
    std::uint32_t colour = 0;
    if (have_frame && sx >= 0 && sy >= 0 && sx < width && sy < height)
      colour = frame[static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) + sx];
    fill_rect(c, R{mx + col * z, my + row * z, mx + col * z + z, my + row * z + z}, colour);
  }

  blend_rect(c, R{mx + 7 * z, my, mx + 8 * z, my + m}, 0x5C73F2, 0.5f);
  blend_rect(c, R{mx, my + 7 * z, mx + m, my + 8 * z}, 0x5C73F2, 0.5f);

  constexpr std::uint32_t kWhite = 0xFFFFFF;
  const std::int32_t sl = mx + 7 * z - 1, sr = mx + 8 * z, st = my + 7 * z - 1, sb = my + 8 * z;
  fill_rect(c, R{sl, st, sr + 1, st + 1}, kWhite);
  fill_rect(c, R{sl, sb, sr + 1, sb + 1}, kWhite);
  fill_rect(c, R{sl, st, sl + 1, sb + 1}, kWhite);
  fill_rect(c, R{sr, st, sr + 1, sb + 1}, kWhite);
  fill_rect(c, R{mx, my, mx + m, my + 1}, kWhite);
  fill_rect(c, R{mx, my + m - 1, mx + m, my + m}, kWhite);
  fill_rect(c, R{mx, my, mx + 1, my + m}, kWhite);
  fill_rect(c, R{mx + m - 1, my, mx + m, my + m}, kWhite);

  // Screen coordinates are the overlay ones plus origin, added in 64 bits so the sum cannot
  // overflow.
  const std::string lines[4] = {
      "坐标：" + std::to_string(std::int64_t{origin.x} + cx) + ", " + std::to_string(std::int64_t{origin.y} + cy),
      std::string(hex_format ? "HEX：" : "RGB：") + color_text_at(cx, cy),
      "Ctrl+C 复制色值",
      "Shift 切换 RGB / HEX",
  };
  std::int32_t widths[4];
  std::int32_t widest = 0;
  for (int i = 0; i < 4; ++i) {
    widths[i] = measure_text(Font::Ui, lines[i]).cx;
    widest = std::max(widest, widths[i]);
  }
  // The readout is at least as wide as the grid and is centred under it. It is clamped within the
  // monitor, and the std::max keeps the clamp's bounds ordered.
  const std::int32_t rw = std::max(widest + ks(12), m);
  const std::int32_t left = std::clamp(mx + (m - rw) / 2, min_x, std::max(min_x, max_x - rw - 2));
  fill_rect(c, R{left, my + m, left + rw, my + m + rh}, 0x1F1F1F);
  for (int i = 0; i < 4; ++i)
    platform_->draw_text(Font::Ui, lines[i], left + (rw - widths[i]) / 2, my + m + ks(4) + i * lh, kWhite,
                         std::nullopt);
}

}  // namespace shot
