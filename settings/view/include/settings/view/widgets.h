// The widget kit of the settings window: page title, section card, option
// row, switch, push button, drop-downs, hotkey capture, key caps and grey
// lines. Pages are built from these pieces only, so every row of every page
// shares one layout.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra/records/settings.h"
#include "settings/view/ui.h"

namespace kovra::settings {

// The title of a page: bold 24, then 10 points.
void page_header(Ui& ui, std::string_view title);

// One row of a section: it draws itself, normally with option_row.
using Row = std::function<void(Ui&)>;

// An optional title, a card holding the rows with a hairline between two
// rows, an optional grey explanation, then 18 points.
void settings_section(Ui& ui, std::optional<std::string_view> title, std::optional<std::string_view> explanation,
                      std::span<const Row> rows);

// Draws the row's control in the right-hand column: items it adds stand
// from the right edge leftwards, vertically centred.
using RowWidget = std::function<void(Ui&)>;

// 9 points; a strip whose left column (max(width − 230, 220) points) holds
// the title at 14 and the description at 12 in grey, both wrapping, and
// whose right column holds the widget; 9 points. A description that is
// given but empty still adds its empty line.
void option_row(Ui& ui, std::string_view title, std::optional<std::string_view> description, const RowWidget& widget);

// 40 x 22 points; a click flips `value`. True when it changed.
bool toggle_switch(Ui& ui, bool& value);
// The animation value of the switch of `value` (0 off, 1 on; -1 before it
// was drawn).
float toggle_animation(const Ui& ui, const bool& value);

// A push button with the text at 13 and a height of at least 28.
bool action_button(Ui& ui, std::string_view text);

// The resize callback of a text box over a std::string (pass the string as
// user data with ImGuiInputTextFlags_CallbackResize): the box grows the string.
int grow_string(ImGuiInputTextCallbackData* data);

// A drop-down `width` points wide over (value, label) items: shows the label
// of the first item equal to `value` (empty when none is) and stores the
// chosen item's value.
bool drop_down(Ui& ui, std::string_view id, float width, std::int64_t& value,
               std::span<const std::pair<std::int64_t, std::string_view>> items);
// A drop-down of numbers, 90 wide, each item labelled with its number.
bool choice_box(Ui& ui, std::string_view id, std::int64_t& value, std::span<const std::int64_t> items);
// A drop-down of an enumeration's members by their labels, 170 wide.
template <typename E>
bool enum_choice(Ui& ui, std::string_view id, E& value, std::span<const std::pair<E, std::string_view>> table) {
  std::vector<std::pair<std::int64_t, std::string_view>> items;
  for (const auto& [v, l] : table) items.emplace_back(static_cast<std::int64_t>(v), l);
  std::int64_t current = static_cast<std::int64_t>(value);
  if (!drop_down(ui, id, 170, current, items)) return false;
  value = static_cast<E>(current);
  return true;
}
// The integer setting glossMinLevel has its own labels, 170 wide as well.
bool level_choice(Ui& ui, std::string_view id, std::int64_t& value,
                  std::span<const std::pair<std::int64_t, std::string_view>> table);

// The capture button of the screenshot hotkey; the capture looks at the
// frame's key events. True when the hotkey changed.
bool hotkey_button(Ui& ui, bool& capturing, std::string& hotkey);

// A grey text at 12 (value labels of rows, credit lines).
void grey_line(Ui& ui, std::string_view text, float points = 12);
// The credit lines of the about page: the same grey text.
inline void grey_note_label(Ui& ui, std::string_view text) { grey_line(ui, text); }

// One key: the text at 12 in a rounded cap as wide as the text plus 12 and
// 20 high.
void key_cap(Ui& ui, std::string_view text);
struct KeyGridEntry {
  std::vector<std::string_view> keys;
  std::string_view description;
};
// Two entries per line: their key caps, then the description (13) in a cell
// 170 wide.
void key_grid(Ui& ui, std::span<const KeyGridEntry> entries);

}  // namespace kovra::settings
