// The style of both settings windows: the toolkit's dark or light style with
// the program's spacing, radii and accent, scaled to the window's DPI.
#pragma once

#include <imgui.h>

namespace kovra::settings {

// The style of a theme at `scale` pixels per point.
ImGuiStyle make_style(bool dark, float scale);
// The adjustments themselves, made identically to both themes.
void apply_style(ImGuiStyle& style);

}  // namespace kovra::settings
