// The candidate panel and the mode badge without the window system: what the
// panel holds, how its rows are measured and placed, what a click on it
// means, where the window goes in the work area, and what is drawn where.
// Text is measured through a seam (the window side measures with GDI in the
// panel's fonts; tests give exact widths), so every rectangle here can be
// checked natively against a table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/geometry.h"
#include "kovra/input/events.h"

namespace kovra::tip {

using desktop::Point;
using desktop::Rect;

// The caret before any edit session reported one.
inline constexpr Rect kDefaultCaret{200, 200, 201, 220};

// The panel's colours (0x00BBGGRR, as GDI takes them), in this order:
// background, border, highlight of the first candidate, number and enabled
// arrow, candidate text, hint, gloss line, disabled arrow.
using PanelPalette = std::array<std::uint32_t, 8>;
enum PaletteRole : int {
  kBackground = 0,
  kBorder,
  kHighlight,
  kNumber,
  kText,
  kHint,
  kGloss,
  kDisabledArrow,
};
PanelPalette panel_palette(bool dark);
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

// What the key path hands to the panel window.
struct PanelModel {
  std::vector<PanelItem> items;
  std::optional<GlossLine> gloss;
  std::uint64_t page_offset = 0;
  std::uint64_t total = 0;
  bool has_prev = false;
  bool has_next = false;
  bool associations = false;
  bool no_first = false;
  Rect caret = kDefaultCaret;
  std::int32_t font_px = 16;
  bool vertical = false;
  friend bool operator==(const PanelModel&, const PanelModel&) = default;
};
PanelModel panel_model(const Panel& panel, const Rect& caret, bool vertical, std::int32_t font_px);

struct PanelRow {
  std::string label;  // "1.", "2.", ... on every page
  std::string text;
  std::string hint;  // empty when the item has none
};
std::vector<PanelRow> panel_rows(const std::vector<PanelItem>& items);
// "english  /phonetic/  level  ★" (or "☆ Ctrl+B" while not starred).
std::string gloss_line_text(const GlossLine& gloss);

inline constexpr std::string_view kPrevArrow = "◀";
inline constexpr std::string_view kNextArrow = "▶";

// The fonts of the panel: the main font of `font_px`, the small one of
// (font_px * 7) / 10; a row is (font_px * 7) / 4 high.
inline std::int32_t small_font_px(std::int32_t font_px) { return font_px * 7 / 10; }
inline std::int32_t row_height(std::int32_t font_px) { return font_px * 7 / 4; }

struct TextSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// Measures a UTF-8 text in the main (small = false) or the small font.
using MeasureText = std::function<TextSize(std::string_view text, bool small)>;

// The panel as laid out: the model's contents and where everything is, in
// client coordinates.
struct PanelView {
  PanelModel model;
  std::vector<Rect> rects;  // one candidate box per item
  std::int32_t width = 0;
  std::int32_t height = 0;
  PanelPalette palette{};
  bool arrows = false;
  Rect prev_box;
  Rect next_box;
  std::int32_t gloss_top = 0;
};
PanelView panel_layout_view(const PanelModel& model, const MeasureText& measure, const PanelPalette& palette);

// The key a click at a client point stands for: a digit for a candidate
// box, PageUp or PageDown for an enabled arrow, Ctrl+B on the gloss line of
// a word not yet starred.
std::optional<Event> panel_hit_test(const PanelView& view, std::int32_t x, std::int32_t y);

// Below the caret when the panel fits above the work area's bottom, else
// above it, 4 px from the caret either way and free to reach past the top;
// pushed left to end at the work area's right edge, never further left than
// its left edge.
Point panel_position(const Rect& caret, std::int32_t width, std::int32_t height, const Rect& work);

// What painting draws, in order, so that the picture can be checked against
// the layout without a screen.
struct DrawOp {
  enum class Kind { Fill, Frame, Text };
  Kind kind = Kind::Fill;
  Rect rect;           // Fill and Frame
  std::int32_t x = 0;  // Text: top-left corner
  std::int32_t y = 0;
  std::string text;
  bool small = false;  // Text: the small font
  std::uint32_t colour = 0;
};
std::vector<DrawOp> panel_draw_ops(const PanelView& view, const MeasureText& measure);

// ---- the mode badge ----
inline constexpr std::uint32_t kBadgeBackground = rgb(40, 40, 46);
inline constexpr std::int32_t kBadgeFontPx = 15;
// Shown 900 ms for fewer than 5 characters (scalar values), else 2000 ms.
std::uint32_t badge_hide_ms(std::string_view text);
// The badge's window: below the caret, text size plus margins; not kept
// inside the monitor.
Rect badge_rect(const Rect& caret, TextSize text);

// The height of a font of `px` pixels at `dpi`, as CreateFontW takes it.
std::int32_t font_height(std::int32_t dpi, std::int32_t px);

}  // namespace kovra::tip
