/*
 * Draws the dialog that finds new words in documents, in two states: before any result it offers
 * the file and folder pickers, and after a result it lists the found words with a tick box each.
 * The outcome carries a chosen picker or a request to close, and adding the ticked words goes
 * through the given send callback. A message line and the close button close the dialog in both
 * states.
 */
#include "settings/view/discovery_dialog.h"

#include <algorithm>

#include "settings/view/widgets.h"

namespace kovra::settings {

namespace {

// Height of each list cell in points.
constexpr float kCellHeight = 20;

// A 13-point label in a cell of a fixed width, vertically centred.
void cell(Ui& ui, std::string_view text, float width, std::optional<Rgba> color = std::nullopt) {
  ui.note(text, Family::Regular, 13);
  FontScope f(ui, Family::Regular, 13);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFontSize();
  const ImVec2 pos(at.x, at.y + (ui.px(kCellHeight) - h) * 0.5f);
  // Clips 4 points short of the cell's right edge, so long text stops before the next column.
  const ImVec4 clip(at.x, at.y, at.x + ui.px(width) - ui.px(4), at.y + ui.px(kCellHeight));
  // Without a colour given, the text uses a near-white shade in dark mode and a near-black one
  // otherwise.
  const Rgba c = color ? *color : (ui.dark ? rgb(0xE6E6E6) : rgb(0x1A1A1A));
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), h, pos, to_imu32(c), text.data(), text.data() + text.size(),
                                      0.0f, &clip);
  // Reserves the whole cell so the next cell on the line starts after it.
  ImGui::Dummy(ImVec2(ui.px(width), ui.px(kCellHeight)));
  ui.record(text, at, ImVec2(at.x + ui.px(width), at.y + ui.px(kCellHeight)));
}

}  // namespace

DiscoveryDialogOutcome render_discovery_dialog(Ui& ui, DiscoveryState& state,
                                               const std::function<Outcome(const Op&)>& send) {
  DiscoveryDialogOutcome out;
  const Rgba grey = ui.colors().grey_text;
  label(ui, "从文档发现新词", 16, Family::Bold);
  label(ui,
        "分析你选的文档或文件夹，找出码表里没有的人名、术语等，勾选后加入词库。只在本机分析。"
        "支持 txt、md、csv、log、srt、json、xml、html 等文本文件。",
        12, Family::Regular, grey, true);
  space(ui, 8);

  if (!state.result) {
    if (action_button(ui, "选择文件…")) out.pick = DocumentPick::Files;
    ImGui::SameLine(0, ui.px(8));
    if (action_button(ui, "选择文件夹…")) out.pick = DocumentPick::Folder;
  } else {
    DiscoveryResult& result = *state.result;
    label(ui,
          std::to_string(result.documents) + " 个文件，" + std::to_string(result.characters) + " 字 · 找到 " +
              std::to_string(result.rows.size()) + " 个新词",
          12);
    space(ui, 4);
    if (result.rows.empty()) {
      label(ui, "没有找到新词：词要在文档里出现 3 次以上。", 12, Family::Regular, grey, true);
    } else {
      // Rows take 22 points each plus 4, capped at 300: five rows give 5 × 22 + 4 = 114.
      const float list_h =
          std::min(ui.px(300), static_cast<float>(result.rows.size()) * (ui.px(kCellHeight) + ui.px(2)) + ui.px(4));
      ImGui::BeginChild("discovered", ImVec2(ui.avail(), list_h), false, 0);
      const float saved_right = ui.region_right;
      ui.region_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      for (std::size_t i = 0; i < result.rows.size(); ++i) {
        DiscoveryRow& row = result.rows[i];
        // Every box has the same hidden label, so the row index keeps their identities apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui.px(2), ui.px(2)));
        const ImVec2 box = ImGui::GetCursorScreenPos();
        ImGui::Checkbox("##tick", &row.ticked);
        ui.record("tick " + row.word, box, ImGui::GetItemRectMax());
        ImGui::PopStyleVar();
        ImGui::SameLine(0, ui.px(6));
        cell(ui, row.word, 110);
        ImGui::SameLine(0, 0);
        cell(ui, std::to_string(row.count), 40);
        ImGui::SameLine(0, 0);
        cell(ui, row.code ? *row.code : "无法编码", 60);
        ImGui::SameLine(0, 0);
        // The context column takes the rest of the line, turned back into points, and is at least
        // 40 wide.
        cell(ui, row.context, std::max(40.0f, (ui.avail()) / ui.scale), grey);
        ImGui::PopID();
      }
      ui.region_right = saved_right;
      ImGui::EndChild();
    }
    space(ui, 8);
    if (action_button(ui, "全选")) discovery_tick_all(state, true);
    ImGui::SameLine(0, ui.px(8));
    if (action_button(ui, "全不选")) discovery_tick_all(state, false);
    ImGui::SameLine(0, ui.px(8));
    const std::size_t addable = discovery_addable(state);
    ImGui::BeginDisabled(addable == 0);
    const bool add = action_button(ui, "添加所选（" + std::to_string(addable) + "）");
    ImGui::EndDisabled();
    // Words are added only when at least one is addable, even if the button reported a click.
    if (add && addable > 0) discovery_add_chosen(state, send);
  }

  space(ui, 6);
  const float left = ImGui::GetCursorScreenPos().x, top = ImGui::GetCursorScreenPos().y;
  label(ui, state.message, 12, Family::Regular, grey);
  // The close button is placed from the right edge of the message's line, in a strip 28 high.
  ui.rtl = Ui::RightToLeft{ui.region_right, top, ui.px(28)};
  if (action_button(ui, "完成")) out.keep_open = false;
  ui.rtl.reset();
  // Moves the cursor below that strip; the empty item makes the move count as content.
  ImGui::SetCursorScreenPos(ImVec2(left, top + ui.px(28)));
  ImGui::Dummy(ImVec2(0, 0));
  return out;
}

}  // namespace kovra::settings
