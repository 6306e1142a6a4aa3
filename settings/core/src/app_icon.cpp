/*
 * Decodes the built-in icon's PNG bytes into an RGBA picture.
 */
#include "settings/app_icon.h"

namespace kovra::settings {

std::optional<RgbaImage> app_icon() { return desktop::decode_png(app_icon_png()); }

}  // namespace kovra::settings
