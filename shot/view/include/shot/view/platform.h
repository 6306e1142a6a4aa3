// The seam between the overlay and the window system. The overlay computes
// every pixel itself except text; text, the pixel buffer it shares with GDI,
// the monitors, the mouse position and the DPI come from here. The Windows
// program implements it with GDI; native tests use fixed text metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shot/raster.h"

namespace shot {

enum class Font : std::uint8_t { Ui, Text, Bold };

struct FontSpec {
  std::int32_t px;  // cell height in pixels (the font is made with height -px)
  std::int32_t weight;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The system DPI over 96.
  virtual float system_scale() = 0;
  // Creates the w x h canvas (32-bit, top-down, rows top first, all 0) and
  // the three fonts (Ui, Text, Bold in that order). nullptr when the pixel
  // buffer cannot be made; the canvas lives as long as the platform.
  virtual std::uint32_t* open_canvas(std::int32_t w, std::int32_t h, const FontSpec (&fonts)[3]) = 0;

  // One line of text, as GDI would measure and draw it on the canvas.
  virtual Size measure_text(Font font, std::string_view utf8) = 0;
  virtual void draw_text(Font font, std::string_view utf8, std::int32_t x, std::int32_t y, std::uint32_t colour,
                         const std::optional<R>& clip) = 0;
  // Word-wrapped text in a box of the given width (edit-control rules): the
  // height it needs, and drawing it into a box.
  virtual std::int32_t measure_wrapped(Font font, std::string_view utf8, std::int32_t width) = 0;
  virtual void draw_wrapped(Font font, std::string_view utf8, const R& box, std::uint32_t colour) = 0;

  // The monitor rectangle (screen coordinates) nearest to a screen point.
  virtual std::optional<R> monitor_at(std::int32_t x, std::int32_t y) = 0;
  // The mouse position in screen coordinates.
  virtual std::optional<Point> cursor_pos() = 0;
};

}  // namespace shot
