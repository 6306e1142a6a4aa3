// The overlay's platform seam on GDI: a memory DC holding a 32-bit top-down
// DIB section (the canvas), the three fonts, text through GDI, monitors and
// the cursor through USER.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shot/view/platform.h"

namespace shot {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

// A memory DC with a w x h 32-bit top-down BI_RGB DIB section selected,
// pixels all 0. nullopt when the section cannot be made.
struct CanvasDc {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  std::uint32_t* pixels = nullptr;
};
std::optional<CanvasDc> create_canvas_dc(std::int32_t w, std::int32_t h);
// Deletes the DC and its bitmap (for canvases that do not outlive their use).
void destroy_canvas_dc(CanvasDc& c);

class GdiPlatform final : public Platform {
 public:
  GdiPlatform() = default;
  GdiPlatform(const GdiPlatform&) = delete;
  GdiPlatform& operator=(const GdiPlatform&) = delete;

  HDC dc() const { return canvas_.dc; }
  HFONT font(Font f) const { return fonts_[static_cast<int>(f)]; }

  float system_scale() override;
  std::uint32_t* open_canvas(std::int32_t w, std::int32_t h, const FontSpec (&fonts)[3]) override;
  Size measure_text(Font font, std::string_view utf8) override;
  void draw_text(Font font, std::string_view utf8, std::int32_t x, std::int32_t y, std::uint32_t colour,
                 const std::optional<R>& clip) override;
  std::int32_t measure_wrapped(Font font, std::string_view utf8, std::int32_t width) override;
  void draw_wrapped(Font font, std::string_view utf8, const R& box, std::uint32_t colour) override;
  std::optional<R> monitor_at(std::int32_t x, std::int32_t y) override;
  std::optional<Point> cursor_pos() override;

 private:
  // The overlay's canvas and fonts live until the process ends.
  CanvasDc canvas_;
  HFONT fonts_[3] = {};
};

// Text on any DC, as the overlay draws it: the colour is 0x00RRGGBB.
void draw_text_on(HDC dc, HFONT font, std::string_view utf8, std::int32_t x, std::int32_t y, std::uint32_t colour,
                  const std::optional<R>& clip);

}  // namespace shot
