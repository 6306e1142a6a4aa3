// The drawing context of the settings windows: theme, scale, fonts, the
// characters noted for the atlas, the frame's key events, and where the next
// widget goes. Sizes in the widgets are points; `px` turns them into pixels
// of this window's DPI.
#pragma once

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/glyphs.h"
#include "settings/hotkey.h"
#include "settings/theme.h"
#include "settings/view/fonts_atlas.h"

namespace kovra::settings {

// The rectangles of the items a frame drew, by label, so that tests find and
// click them.
struct ItemRect {
  std::string label;
  ImVec2 min, max;
};
using ItemLog = std::vector<ItemRect>;

struct Ui {
  bool dark = false;
  float scale = 1.0f;  // pixels per point
  FontSet* fonts = nullptr;
  ItemLog* log = nullptr;          // tests only
  std::span<const KeyEvent> keys;  // this frame's key presses and releases
  bool repaint = false;            // an animation wants another frame
  std::string row_title;           // the option row being drawn, for the item log
  ImTextureID logo = nullptr;      // the program icon as a texture, when loaded
  // The switches' animation values, by the setting each one shows: a switch
  // seen for the first time starts at its value.
  std::unordered_map<const bool*, float> switches;

  // The right edge (screen pixels) of the region being drawn: cards and
  // frames narrow it for their contents.
  float region_right = 0;

  float px(float points) const { return points * scale; }
  // The width from the cursor to the region's right edge.
  float avail() const;
  const Palette& colors() const { return palette(dark); }
  ImFont* font(Family family, float points) const;
  // Notes the characters of a text drawn in a family at a size, for the atlas.
  void note(std::string_view text, Family family, float points) const {
    if (fonts) fonts->note(text, family, points);
  }
  void record(std::string_view label, ImVec2 min, ImVec2 max) const {
    if (log) log->push_back({std::string(label), min, max});
  }

  // Right-to-left placement of a row's control column: each item stands left
  // of the one before, vertically centred. Unset: items follow the cursor.
  struct RightToLeft {
    float right = 0, top = 0, height = 0;
  };
  std::optional<RightToLeft> rtl;
  // The top-left pixel of the next item of `size` pixels; the cursor is put
  // there and, outside right-to-left placement, moved past the item.
  ImVec2 place(ImVec2 size);
};

// Draws with a family at a size until the end of the scope.
class FontScope {
 public:
  FontScope(const Ui& ui, Family family, float points);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  bool pushed_ = false;
};

ImU32 to_imu32(Rgba c);
ImVec4 to_imvec4(Rgba c);

// Vertical space of `points`, without the item spacing.
void space(Ui& ui, float points);
// A label in a family and size; colour from the style unless given; wraps at
// the current wrap position when `wrap`.
void label(Ui& ui, std::string_view text, float points, Family family = Family::Regular,
           std::optional<Rgba> color = std::nullopt, bool wrap = false);
// The size a label would take on one line.
ImVec2 label_size(const Ui& ui, std::string_view text, float points, Family family = Family::Regular);

// The lines of `text` wrapped at `width` pixels in the current font. Chinese
// text has no spaces: a line may end between any two CJK characters, except
// before closing and after opening punctuation; Latin words break at spaces
// (and only inside a word longer than the whole width). A line feed always
// ends a line; blanks at a break are dropped.
std::vector<std::string_view> wrap_lines(std::string_view text, float width);
// Whether a line may end between the characters `a` and `b` (the rule of
// wrap_lines, for texts laid out in more than one font).
bool line_break_between(char32_t a, char32_t b);
// The size of the wrapped text in a family at a size.
ImVec2 wrapped_size(const Ui& ui, std::string_view text, float points, Family family, float width);

}  // namespace kovra::settings
