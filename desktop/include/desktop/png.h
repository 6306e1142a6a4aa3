// PNG pictures of the programs over stb: the settings program's built-in
// icon and screenshots, the pictures the test hosts take of our windows.
// (The screenshot tool keeps its own: it shares no code with the others.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::desktop {

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA rows, top first
};

// 32-bit pixels as GDI keeps them (0x00RRGGBB, top row first; the top byte
// is ignored) as an opaque picture. Empty when the sizes do not match.
RgbaImage opaque_rgba(int width, int height, std::span<const std::uint32_t> xrgb);

// Decodes an RGB or RGBA picture (RGB is expanded with alpha 255); none for
// damaged bytes and for grey pictures, which are no colour type we use.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// Creates or truncates the file and writes the picture as an 8-bit RGBA PNG.
Status save_png(const platform::Path& path, const RgbaImage& picture);

}  // namespace kovra::desktop
