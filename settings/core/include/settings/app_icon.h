// The settings program's icon, built into the program: the window's icons
// and the logo of the about page are made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "desktop/png.h"

namespace kovra::settings {

using desktop::RgbaImage;

// The program icon (256 x 256); none when the built-in image cannot be
// decoded into RGBA or RGB (RGB is expanded with alpha 255).
std::optional<RgbaImage> app_icon();

// The built-in icon's PNG bytes (generated from assets/app_icon.png).
std::span<const std::uint8_t> app_icon_png();

}  // namespace kovra::settings
