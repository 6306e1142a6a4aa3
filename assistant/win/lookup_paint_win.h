// The look-up's drawing, reachable without its thread: the popup and the
// icon painted into a bitmap exactly as their windows paint them.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

#include "assistant/lookup.h"
#include "desktop/win/dib.h"

namespace kovra::server {

using LookupPicture = win::Picture;

// Paints the popup's client area (the lines from the top, the two buttons
// at the bottom); the buttons' rectangles are answered for the hit test.
PopupButtons lookup_paint_popup(HDC dc, const Rect& client, std::span<const PopupLine> lines, double scale);
void lookup_paint_icon(HDC dc, const Rect& client, double scale);

LookupPicture lookup_render_popup(std::string_view selection, const LookupAnswer& answer, double scale);
LookupPicture lookup_render_icon(double scale);

}  // namespace kovra::server
