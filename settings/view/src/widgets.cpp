/*
 * Builds the settings page's pieces: page headers, cards of rows, option rows, switches, buttons,
 * drop-downs, a hotkey button and a grid of key caps. settings_section draws each row inside a
 * card whose fill is drawn behind the rows once their height is known. option_row draws a wrapping
 * text column on the left and opens a right-to-left row on `ui.rtl` for its widget, setting
 * `ui.row_title` so the widget's rectangle is recorded under the row's title. Switch animation
 * progress lives in `ui.switches`, keyed by the address of the bound bool, so it carries over
 * between frames.
 */
#include "settings/view/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kovra::settings {
namespace {

constexpr float kAnimationSeconds = 1.0f / 12.0f;

// The rectangle of the last item, recorded under the current row's title and
// a kind ("开关" rows record "开关/switch").
void record_last(Ui& ui, std::string_view kind) {
  // Without a row title only the kind is used.
  ui.record(ui.row_title.empty() ? std::string(kind) : ui.row_title + "/" + std::string(kind), ImGui::GetItemRectMin(),
            ImGui::GetItemRectMax());
}

}  // namespace

void page_header(Ui& ui, std::string_view title) {
  label(ui, title, 24, Family::Bold);
  space(ui, 10);
}

void settings_section(Ui& ui, std::optional<std::string_view> title, std::optional<std::string_view> explanation,
                      std::span<const Row> rows) {
  const Palette& c = ui.colors();
  if (title) {
    space(ui, 4);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ui.px(4));
    label(ui, *title, 14, Family::Bold);
    space(ui, 4);
  }

  // The card's frame is known only after its rows: draw them in front, the
  // fill behind.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Channel 1 takes the rows and channel 0 the card; merging puts the card behind the rows though
  // it is drawn after them.
  ImDrawListSplitter split;
  split.Split(dl, 2);
  split.SetCurrentChannel(dl, 1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float right = ui.region_right;
  const float saved_right = ui.region_right;
  // Rows are inset 16 points on both sides, and the right edge is restored after the rows.
  ui.region_right = right - ui.px(16);
  ImGui::SetCursorScreenPos(ImVec2(top.x + ui.px(16), top.y + ui.px(4)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      // The hairline sits on a whole pixel plus a half, so a 1-pixel line is drawn sharp.
      const float y = std::floor(ImGui::GetCursorScreenPos().y);
      dl->AddLine(ImVec2(top.x, y + 0.5f), ImVec2(right, y + 0.5f), to_imu32(c.hairline), ui.px(1));
      ImGui::SetCursorScreenPos(ImVec2(top.x + ui.px(16), y + ui.px(1)));
    }
    // Each row gets its own id scope, so widgets with the same names in different rows do not
    // clash.
    ImGui::PushID(static_cast<int>(i));
    rows[i](ui);
    ImGui::PopID();
  }
  ui.region_right = saved_right;
  const float bottom = ImGui::GetCursorScreenPos().y + ui.px(4);
  split.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(top, ImVec2(right, bottom), to_imu32(c.card_fill), ui.px(9));
  dl->AddRect(top, ImVec2(right, bottom), to_imu32(c.hairline), ui.px(9), 0, ui.px(1));
  split.Merge(dl);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  // The empty item with the card's width makes the toolkit count the card's width and bottom in
  // its layout.
  ImGui::Dummy(ImVec2(right - top.x, 0));
  ui.record(std::string(title ? *title : std::string_view()) + "/card", top, ImVec2(right, bottom));

  if (explanation) {
    space(ui, 5);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ui.px(6));
    label(ui, *explanation, 12, Family::Regular, c.grey_text, true);
  }
  space(ui, 18);
}

void option_row(Ui& ui, std::string_view title, std::optional<std::string_view> description, const RowWidget& widget) {
  space(ui, 9);
  ImGui::PushID(title.data(), title.data() + title.size());
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ui.avail();
  // The text column leaves 230 points for the widget, but is never narrower than 220 points.
  const float column = std::max(width - ui.px(230), ui.px(220));
  const float spacing = ImGui::GetStyle().ItemSpacing.y;

  // The text column's height, so that the strip can centre it.
  float text_height = wrapped_size(ui, title, 14, Family::Regular, column).y;
  if (description) text_height += spacing + wrapped_size(ui, *description, 12, Family::Regular, column).y;
  // The row is at least 28 points high, the height of the widgets.
  const float height = std::max(ui.px(28), text_height);

  const float saved_right = ui.region_right;
  // Narrowing the region makes the labels wrap at the column's edge.
  ui.region_right = origin.x + column;
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (height - text_height) * 0.5f));
  ImGui::BeginGroup();
  label(ui, title, 14, Family::Regular, std::nullopt, true);
  if (description) label(ui, *description, 12, Family::Regular, ui.colors().grey_text, true);
  ImGui::EndGroup();
  ui.region_right = saved_right;
  ui.record(std::string(title) + "/text", ImVec2(origin.x, ImGui::GetItemRectMin().y),
            ImVec2(origin.x + column, ImGui::GetItemRectMax().y));

  // The previous title is kept and restored, so an enclosing row's title is not lost.
  const std::string saved_title = std::exchange(ui.row_title, std::string(title));
  // The widget is placed from the row's right end and centred in the row's height.
  ui.rtl = Ui::RightToLeft{origin.x + width, origin.y, height};
  widget(ui);
  ui.rtl.reset();
  ui.row_title = saved_title;

  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
  ImGui::Dummy(ImVec2(width, 0));
  ui.record(std::string(title) + "/row", origin, ImVec2(origin.x + width, origin.y + height));
  ImGui::PopID();
  space(ui, 9);
}

bool toggle_switch(Ui& ui, bool& value) {
  const ImVec2 size(ui.px(40), ui.px(22));
  const ImVec2 pos = ui.place(size);
  // The bool's address scopes the id, so each bound value has its own switch.
  ImGui::PushID(&value);
  bool changed = false;
  if (ImGui::InvisibleButton("switch", size)) {
    value = !value;
    changed = true;
  }
  ImGui::PopID();
  record_last(ui, "switch");

  // The standard bool animation: a switch seen for the first time starts at
  // its value; afterwards it moves towards it over 1/12 s.
  auto [entry, first] = ui.switches.try_emplace(&value, value ? 1.0f : 0.0f);
  float* t = &entry->second;
  const float target = value ? 1.0f : 0.0f;
  if (*t != target) {
    // Example: at 60 frames a second, a step is about 0.2, so the knob crosses in about 5 frames.
    const float step = ImGui::GetIO().DeltaTime / kAnimationSeconds;
    *t = *t < target ? std::min(target, *t + step) : std::max(target, *t - step);
    // A repaint is asked for until the knob reaches its target.
    ui.repaint = true;
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  dl->AddRectFilled(pos, max, to_imu32(switch_track(*t, ui.dark)), ui.px(11));
  // The knob's centre moves from 11 points inside the left end to 11 points inside the right end
  // as the progress goes from 0 to 1.
  const float knob_x = (pos.x + ui.px(11)) + ((max.x - ui.px(11)) - (pos.x + ui.px(11))) * *t;
  dl->AddCircleFilled(ImVec2(knob_x, pos.y + size.y * 0.5f), ui.px(8.5f), IM_COL32_WHITE, 24);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return changed;
}

float toggle_animation(const Ui& ui, const bool& value) {
  auto it = ui.switches.find(&value);
  // -1 means the switch has not been drawn yet.
  return it == ui.switches.end() ? -1.0f : it->second;
}

bool action_button(Ui& ui, std::string_view text) {
  ui.note(text, Family::Regular, 13);
  FontScope f(ui, Family::Regular, 13);
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  // The button is the text plus 24 points wide and at least 28 points high.
  const ImVec2 size(t.x + ui.px(24), std::max(ui.px(28), t.y + ui.px(8)));
  ui.place(size);
  const std::string id = std::string(text) + "##button";
  const bool clicked = ImGui::Button(id.c_str(), size);
  ui.record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return clicked;
}

bool drop_down(Ui& ui, std::string_view id, float width, std::int64_t& value,
               std::span<const std::pair<std::int64_t, std::string_view>> items) {
  std::string_view selected;
  // When `value` is not among the items, the preview text is empty.
  for (const auto& [v, l] : items)
    if (v == value) {
      selected = l;
      break;
    }
  ui.note(selected, Family::Regular, 14);
  FontScope f(ui, Family::Regular, 14);
  const float font = ImGui::GetFontSize();
  // The vertical padding centres the font in a 28-point frame and never goes below zero.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (ui.px(28) - font) * 0.5f)));
  ui.place(ImVec2(ui.px(width), ui.px(28)));
  ImGui::SetNextItemWidth(ui.px(width));
  const std::string combo_id = "##" + std::string(id);
  const std::string preview(selected);
  bool changed = false;
  if (ImGui::BeginCombo(combo_id.c_str(), preview.c_str())) {
    for (const auto& [v, l] : items) {
      ui.note(l, Family::Regular, 14);
      // The value is added to the id, so items with the same text stay distinct.
      const std::string item = std::string(l) + "##" + std::to_string(v);
      if (ImGui::Selectable(item.c_str(), v == value)) {
        // Picking the item already chosen does not count as a change.
        changed = v != value;
        value = v;
      }
      ui.record(std::string(id) + "/" + std::string(l), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar();
  // Recorded after the list: the combo's own rectangle is the last item
  // only when the list is closed.
  return changed;
}

bool choice_box(Ui& ui, std::string_view id, std::int64_t& value, std::span<const std::int64_t> items) {
  // The strings must outlive the call below, since the table only views them.
  std::vector<std::string> labels;
  labels.reserve(items.size());
  for (std::int64_t v : items) labels.push_back(std::to_string(v));
  std::vector<std::pair<std::int64_t, std::string_view>> table;
  for (std::size_t i = 0; i < items.size(); ++i) table.emplace_back(items[i], labels[i]);
  return drop_down(ui, id, 90, value, table);
}

bool level_choice(Ui& ui, std::string_view id, std::int64_t& value,
                  std::span<const std::pair<std::int64_t, std::string_view>> table) {
  return drop_down(ui, id, 170, value, table);
}

bool hotkey_button(Ui& ui, bool& capturing, std::string& hotkey) {
  const std::string text = capturing ? std::string("请按新的快捷键…") : hotkey_display_text(hotkey);
  if (action_button(ui, text)) {
    // A click toggles capture and reports no change that frame; keys are read on later frames.
    capturing = !capturing;
    return false;
  }
  return capture_hotkey(capturing, hotkey, ui.keys);
}

void grey_line(Ui& ui, std::string_view text, float points) {
  label(ui, text, points, Family::Regular, ui.colors().grey_text);
}

void key_cap(Ui& ui, std::string_view text) {
  ui.note(text, Family::Regular, 12);
  FontScope f(ui, Family::Regular, 12);
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 size(t.x + ui.px(12), ui.px(20));
  const ImVec2 pos = ui.place(size);
  ImGui::Dummy(size);
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Palette& c = ui.colors();
  dl->AddRectFilled(pos, max, to_imu32(c.key_cap_fill), ui.px(4));
  dl->AddRect(pos, max, to_imu32(c.hairline), ui.px(4), 0, ui.px(1));
  dl->AddText(ImVec2(pos.x + (size.x - t.x) * 0.5f, pos.y + (size.y - t.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
              text.data(), text.data() + text.size());
  ui.record(text, pos, max);
}

void key_grid(Ui& ui, std::span<const KeyGridEntry> entries) {
  space(ui, 10);
  const float column_gap = ui.px(12), line_gap = ui.px(10);
  // Column widths: the widest key caps of the first and of the second entry
  // of each line, then the 170-point description cells.
  float caps_width[2] = {0, 0};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FontScope f(ui, Family::Regular, 12);
    float w = 0;
    // Each cap adds its text plus 16 points: 12 of padding and 4 of gap to the next cap; the last
    // gap is taken off below.
    for (std::string_view k : entries[i].keys) w += ImGui::CalcTextSize(k.data(), k.data() + k.size()).x + ui.px(16);
    // Entries alternate columns, so even entries set the first column's width and odd ones the
    // second.
    caps_width[i % 2] = std::max(caps_width[i % 2], w - ui.px(4));
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float cell_height = ui.px(20);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t line = i / 2, col = i % 2;
    // The second column starts after the first column's caps, a gap, the 170-point description
    // cell and another gap.
    float x = start.x + (col == 1 ? caps_width[0] + column_gap + ui.px(170) + column_gap : 0);
    const float y = start.y + line * (cell_height + line_gap);
    for (std::string_view k : entries[i].keys) {
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      key_cap(ui, k);
      // The next cap starts 4 points right of the last one drawn.
      x = ImGui::GetItemRectMax().x + ui.px(4);
    }
    ImGui::SetCursorScreenPos(ImVec2(
        start.x + (col == 1 ? caps_width[0] + column_gap + ui.px(170) + column_gap : 0) + caps_width[col] + column_gap,
        y + (cell_height - ui.px(13)) * 0.5f - ui.px(1)));
    label(ui, entries[i].description, 13);
  }
  // Two entries per line, rounded up: 3 entries take 2 lines.
  const std::size_t lines = (entries.size() + 1) / 2;
  // The height covers every line and the gaps between them, none below the last.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + lines * cell_height + (lines ? lines - 1 : 0) * line_gap));
  ImGui::Dummy(ImVec2(0, 0));
  space(ui, 10);
}

int grow_string(ImGuiInputTextCallbackData* data) {
  // On a resize request the string takes the new length and the toolkit is given the string's
  // storage after it may have moved; other events are left alone.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

}  // namespace kovra::settings
