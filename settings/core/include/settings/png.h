// PNG pictures of the settings program: the built-in program icon and the
// screenshots that --screenshot writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::settings {

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA rows, top first
};

// The program icon (256 x 256); none when the built-in image cannot be
// decoded into RGBA or RGB (RGB is expanded with alpha 255).
std::optional<RgbaImage> app_icon();
// Decodes PNG bytes the same way.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// Creates or truncates the file and writes the picture as an 8-bit RGBA PNG.
Status save_capture_png(const platform::Path& path, const RgbaImage& picture);

// The built-in icon's PNG bytes (generated from assets/app_icon.png).
std::span<const std::uint8_t> app_icon_png();

}  // namespace kovra::settings
