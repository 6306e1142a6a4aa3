// The red dot of a known newer release, painted by the language-bar button
// into its icon and beside its menu item. Portable pixels, so that the blend
// is checked natively.
#pragma once

#include <cstdint>

namespace kovra::tip {

// The dot blended into 32-bit premultiplied pixels (alpha in the top byte),
// `side` pixels square, rows top to bottom, centred at (cx, cy) with radius r.
void draw_update_dot(std::uint32_t* pixels, int side, float cx, float cy, float r);

}  // namespace kovra::tip
