// The look-up's drawing, reachable without its thread: the popup and the
// icon painted into a bitmap exactly as their windows paint them; and the
// start of another program, as "更多" starts the settings program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Starts the program with its command line and lets it run on its own (the
// handles are closed at once); the system's error text when it did not start.
std::optional<std::string> start_program(const ProgramStart& start);

}  // namespace kovra::server
