/*
 * Draws the lookup window full screen: a query box, a three-column results table (Chinese,
 * English, difficulty) and a bottom row of buttons with a status line. LookupView keeps its own
 * fixed-size character buffer for the query. It is seeded once from the model and after that
 * pushed to the model on each edit. frame calls model.step first and returns its result. Between
 * Begin and End it runs query_box, results and bottom_row in that order, and each of them acts on
 * the model only after its own widgets are drawn.
 */
#include "settings/view/lookup_view.h"

#include <algorithm>
#include <cstring>

#include "kovra/lexicon/gloss.h"
#include "settings/view/widgets.h"

namespace kovra::settings {

namespace {

// These sizes are in unscaled points and pass through ui.px before use.
constexpr float kMargin = 12;
constexpr float kRowHeight = 24;
constexpr float kChineseColumn = 190;
constexpr float kLevelColumn = 48;

Rgba lookup_grey(bool dark) { return dark ? rgb(0xA0A0A0) : rgb(0x6E6E6E); }
Rgba faint_fill(bool dark) { return dark ? rgb(0x1D1D1D) : rgb(0xF3F3F3); }

// A text drawn at a point in a family and size, clipped to a width.
void cell_text(Ui& ui, ImDrawList* dl, std::string_view text, float points, ImVec2 at, float row_height, float width,
               Rgba color) {
  ui.note(text, Family::Regular, points);
  FontScope f(ui, Family::Regular, points);
  const float h = ImGui::GetFontSize();
  // Centres the text in the row: a 24-pixel row with a 14-pixel font puts it 5 pixels down.
  const ImVec2 pos(at.x, at.y + (row_height - h) * 0.5f);
  const ImVec4 clip(pos.x, at.y, pos.x + std::max(0.0f, width), at.y + row_height);
  dl->AddText(ImGui::GetFont(), h, pos, to_imu32(color), text.data(), text.data() + text.size(), 0.0f, &clip);
}

float text_width(Ui& ui, std::string_view text, float points) { return label_size(ui, text, points).x; }

}  // namespace

bool LookupView::frame(Ui& ui, LookupModel& model) {
  // The model advances before anything is drawn, so this frame shows its latest state.
  const bool waiting = model.step();
  const ImGuiIO& io = ImGui::GetIO();
  const Palette& pal = ui.colors();

  // The window is pinned to the origin at the full display size, covering the whole viewport.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(pal.central_fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui.px(kMargin), ui.px(kMargin)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui.px(8), 0));
  ImGui::Begin("lookup", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  // Padding, rounding and border matter only at Begin, so they are popped right away; ItemSpacing
  // stays pushed for the contents and is popped after End.
  ImGui::PopStyleVar(3);
  // The right edge inside the margin, used by right-to-left button rows.
  ui.region_right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - ui.px(kMargin);

  query_box(ui, model);
  space(ui, 8);
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - ui.px(kMargin);
  const float available = bottom - ImGui::GetCursorScreenPos().y;
  // The table gets the room down to the margin minus 40 for the bottom row, and at least 80:
  // window bottom 588 with the cursor at 70 gives 518, so 478.
  results(ui, model, std::max(available - ui.px(40), ui.px(80)));
  space(ui, 8);
  bottom_row(ui, model);

  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  return waiting;
}

void LookupView::query_box(Ui& ui, LookupModel& model) {
  // Copies the model's query once, truncated to fit with its terminator; after that the buffer
  // holds the text, so a later query change in the model does not reach the box.
  if (!buffer_set_) {
    const std::string& q = model.query();
    const std::size_t n = std::min(q.size(), buffer_.size() - 1);
    std::memcpy(buffer_.data(), q.data(), n);
    buffer_[n] = '\0';
    buffer_set_ = true;
  }
  static constexpr std::string_view kHint = "输入中文或英文，如 继续 / continue";
  ui.note(kHint, Family::Regular, 15);
  ui.note(buffer_.data(), Family::Regular, 15);
  FontScope f(ui, Family::Regular, 15);
  // Focus is requested only when the model hands out its first-focus flag.
  if (model.take_first_focus()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(ui.avail());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool enter = ImGui::InputTextWithHint("##query", kHint.data(), buffer_.data(), buffer_.size(),
                                              ImGuiInputTextFlags_EnterReturnsTrue);
  ui.record("query", pos, ImGui::GetItemRectMax());
  // Each edit goes to the model at once; Enter also submits.
  if (ImGui::IsItemEdited()) model.edit_query(buffer_.data());
  if (enter) model.submit();
}

void LookupView::results(Ui& ui, LookupModel& model, float height) {
  const Palette& pal = ui.colors();
  const Rgba grey = lookup_grey(ui.dark);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ui.avail();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(origin, ImVec2(origin.x + width, origin.y + height), to_imu32(pal.hairline), ui.px(6), 0, ui.px(1));

  // English takes what the Chinese column, the level column and 24 pixels of padding leave, with a
  // minimum of 120: at scale 1, a width of 500 gives 238.
  const float english_w = std::max(width - ui.px(kChineseColumn + kLevelColumn + 24), ui.px(120));
  // Column x offsets inside the box are 6, 196 and 196 plus the English width.
  const float col[3] = {ui.px(6), ui.px(6 + kChineseColumn), ui.px(6) + ui.px(kChineseColumn) + english_w};
  const float widths[3] = {ui.px(kChineseColumn), english_w, ui.px(kLevelColumn)};
  const std::string_view heads[3] = {"中文", "英文", "难度"};
  const float row_h = ui.px(kRowHeight);
  for (int i = 0; i < 3; ++i)
    cell_text(ui, dl, heads[i], 12, ImVec2(origin.x + col[i], origin.y), row_h, widths[i] - ui.px(6), grey);
  dl->AddLine(ImVec2(origin.x, origin.y + row_h), ImVec2(origin.x + width, origin.y + row_h), to_imu32(pal.hairline),
              ui.px(1));

  // The rows start 1 pixel below the header's hairline.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + row_h + ui.px(1)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // The rows child gets the box height minus the header and 2 pixels, kept at least 1.
  ImGui::BeginChild("results", ImVec2(width, std::max(1.0f, height - row_h - ui.px(2))), false, 0);
  ImGui::PopStyleVar();
  ImDrawList* rows = ImGui::GetWindowDrawList();
  const auto& list = model.results();
  const float row_w = ImGui::GetContentRegionAvail().x;
  std::optional<std::size_t> clicked, double_clicked;
  // No clipper here: every result is submitted each frame.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const GlossMatch& m = list[i];
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("row", ImVec2(std::max(1.0f, row_w), row_h))) clicked = i;
    // Double clicks are detected apart from the button's click, so one frame can report both.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) double_clicked = i;
    ImGui::PopID();
    ui.record(m.word, top, ImVec2(top.x + row_w, top.y + row_h));
    const ImVec2 bottom_right(top.x + row_w, top.y + row_h);
    const bool selected = model.selection() == i;
    if (selected) {
      rows->AddRectFilled(top, bottom_right, to_imu32(kAccent), ui.px(3));
    } else if (i % 2 == 1) {
      rows->AddRectFilled(top, bottom_right, to_imu32(faint_fill(ui.dark)), ui.px(3));
    }
    const Rgba normal = selected ? kWhite : (ui.dark ? rgb(0xE6E6E6) : rgb(0x1A1A1A));
    const Rgba soft = selected ? kWhite : grey;
    cell_text(ui, rows, m.word, 14, ImVec2(top.x + col[0], top.y), row_h, widths[0] - ui.px(6), normal);
    if (!m.entry.reading.empty()) {
      // The reading follows the word in the same column, 8 pixels after it, and its clip width
      // shrinks by the same amount.
      const float after = text_width(ui, m.word, 14) + ui.px(8);
      cell_text(ui, rows, m.entry.reading, 12, ImVec2(top.x + col[0] + after, top.y), row_h,
                widths[0] - ui.px(6) - after, soft);
    }
    const std::string english =
        m.entry.phonetic.empty() ? m.entry.english : m.entry.english + "  /" + m.entry.phonetic + "/";
    cell_text(ui, rows, english, 13, ImVec2(top.x + col[1], top.y), row_h, widths[1] - ui.px(6), normal);
    cell_text(ui, rows, vocab_level_label(m.entry.level), 12, ImVec2(top.x + col[2], top.y), row_h,
              widths[2] - ui.px(6), soft);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // Moves the cursor past the full box so the bottom row starts below it.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
  ImGui::Dummy(ImVec2(0, 0));
  // A double click copies the row and overrides the plain click that came with it.
  if (double_clicked) {
    model.copy_row(*double_clicked);
  } else if (clicked) {
    model.select(*clicked);
  }
}

void LookupView::bottom_row(Ui& ui, LookupModel& model) {
  const float left = ImGui::GetCursorScreenPos().x;
  const float width = ui.avail();
  const float top = ImGui::GetCursorScreenPos().y;
  const float height = ui.px(28);
  // The buttons from the right edge leftwards.
  ui.rtl = Ui::RightToLeft{ui.region_right, top, height};
  const bool add = action_button(ui, "加入生词本");
  const bool english = action_button(ui, "读英文");
  const bool chinese = action_button(ui, "读中文");
  ui.rtl.reset();

  const std::string& status = model.status();
  ui.note(status, Family::Regular, 12);
  {
    FontScope f(ui, Family::Regular, 12);
    const float h = ImGui::GetFontSize();
    const ImVec2 pos(left, top + (height - h) * 0.5f);
    // The status text keeps 288 pixels clear for the three buttons, but gets at least 60.
    const float status_w = std::max(width - ui.px(288), ui.px(60));
    const ImVec4 clip(pos.x, top, pos.x + status_w, top + height);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), h, pos, to_imu32(lookup_grey(ui.dark)), status.data(),
                                        status.data() + status.size(), 0.0f, &clip);
    ui.record(status, pos, ImVec2(pos.x + status_w, pos.y + h));
  }
  ImGui::SetCursorScreenPos(ImVec2(left, top + height));
  ImGui::Dummy(ImVec2(0, 0));

  // Button actions run after the whole row is drawn.
  if (add) model.add_to_vocab();
  if (english) model.read_aloud(true);
  if (chinese) model.read_aloud(false);
}

}  // namespace kovra::settings
