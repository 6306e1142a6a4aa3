// Fixed text metrics and a configurable desktop for the overlay's tests:
// every character is half the font's pixel height wide (a whole height for
// non-ASCII), lines are the pixel height tall, and text draws no pixels but
// is recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shot/view/platform.h"

namespace shot::testing {

struct TextCall {
  Font font;
  std::string text;
  std::int32_t x, y;
  std::uint32_t colour;
  std::optional<R> clip;
};

class FakePlatform : public Platform {
 public:
  struct Shared {
    float scale = 1.0f;
    std::vector<R> monitors;  // screen coordinates; empty: no monitor found
    std::optional<Point> cursor;
    std::vector<TextCall> texts;
    std::vector<std::int32_t> font_px;  // as asked by open_canvas
    bool fail_canvas = false;
  };
  explicit FakePlatform(Shared& shared) : s_(shared) {}

  float system_scale() override { return s_.scale; }
  std::uint32_t* open_canvas(std::int32_t w, std::int32_t h, const FontSpec (&fonts)[3]) override {
    for (const auto& f : fonts) s_.font_px.push_back(f.px);
    if (s_.fail_canvas) return nullptr;
    pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int i = 0; i < 3; ++i) px_[i] = fonts[i].px;
    return pixels_.data();
  }
  Size measure_text(Font font, std::string_view utf8) override {
    const std::int32_t px = px_[static_cast<int>(font)];
    std::int32_t w = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto b = static_cast<unsigned char>(utf8[i]);
      if (b < 0x80)
        w += px / 2;
      else if ((b & 0xC0) != 0x80)
        w += px;
    }
    return Size{w, px};
  }
  void draw_text(Font font, std::string_view utf8, std::int32_t x, std::int32_t y, std::uint32_t colour,
                 const std::optional<R>& clip) override {
    s_.texts.push_back({font, std::string(utf8), x, y, colour, clip});
  }
  std::int32_t measure_wrapped(Font font, std::string_view utf8, std::int32_t width) override {
    // One line per line break, plus wrapping at the box width.
    const std::int32_t px = px_[static_cast<int>(font)];
    std::int32_t lines = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = utf8.find('\n', start);
      const std::string_view line =
          utf8.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      const std::int32_t w = measure_text(font, line).cx;
      lines += width > 0 ? std::max(1, (w + width - 1) / width) : 1;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return lines * px;
  }
  void draw_wrapped(Font font, std::string_view utf8, const R& box, std::uint32_t colour) override {
    s_.texts.push_back({font, std::string(utf8), box.l, box.t, colour, box});
  }
  std::optional<R> monitor_at(std::int32_t x, std::int32_t y) override {
    if (s_.monitors.empty()) return std::nullopt;
    // Nearest: the one containing the point, else the first.
    for (const R& m : s_.monitors)
      if (m.contains(x, y)) return m;
    return s_.monitors.front();
  }
  std::optional<Point> cursor_pos() override { return s_.cursor; }

 private:
  Shared& s_;
  std::vector<std::uint32_t> pixels_;
  std::int32_t px_[3] = {13, 20, 15};
};

}  // namespace shot::testing
