// What the overlay's painting hands to the tools' drawing functions, and the
// colours the overlay draws with.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "shot/raster.h"

namespace shot {

class ShotState;

inline constexpr std::uint32_t kAccent = 0x3370FF;
inline constexpr std::uint32_t kAccentHover = 0x2A62E6;
inline constexpr std::uint32_t kInk = 0x1F2429;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// One painting of the annotations into a canvas clipped to the selection.
struct DrawPass {
  ShotState& s;
  Canvas c;
  // The mosaic's cell averages, keyed by cell: strokes over the same place
  // in one painting give the same cells.
  std::unordered_map<std::uint64_t, std::uint32_t> mosaic_cells;
};

// One slot's icon, drawn about the slot's centre in unscaled units.
struct IconPass {
  ShotState& s;
  const Canvas& c;
  R r;  // the slot
  float cx, cy, scale;

  float x(float u) const { return cx + u * scale; }
  float y(float v) const { return cy + v * scale; }
  void line(float x0, float y0, float x1, float y1, float width, std::uint32_t colour = kInk) const {
    stroke_line(c, x(x0), y(y0), x(x1), y(y1), width * scale, colour);
  }
};

}  // namespace shot
