/*
 * Draws the user dictionary manager and the word, code table and document-discovery dialogs with
 * Dear ImGui. show_user_dict lays out, top to bottom, a search box, a column header, a clipped
 * list of rows, an add box, the remove or clear-confirm buttons and a footer. Each edit goes to a
 * UserDictManager method together with the app's LibraryAccess. The render_*_dialog functions wrap
 * this in a DialogOutcome. When their dialog closes they reset the matching optional state in
 * AppModel (user_dict, word_import, code_table_import or discovery). Clicks are collected while
 * widgets are drawn and acted on only after the layout they belong to is finished.
 */
#include "settings/view/library_dialogs.h"

#include <imgui_internal.h>

#include <algorithm>

#include "settings/view/app_view.h"
#include "settings/view/discovery_dialog.h"
#include "settings/view/widgets.h"

namespace kovra::settings {
namespace {

// The manager's columns: text, code, kind, count.
constexpr float kColumns[4] = {190, 80, 90, 50};
// Unscaled row height. It goes through ui.px for layout and is passed unscaled to cell_text, which
// scales it itself.
constexpr float kLineHeight = 20;

// A single-line box on a string, `width` pixels wide. True when it changed
// (or, with EnterReturnsTrue in `flags`, when Enter was pressed).
bool text_field(Ui& ui, const char* id, std::string& text, const char* hint, float width,
                ImGuiInputTextFlags flags = 0) {
  ui.note(text, Family::Regular, 13);
  ui.note(hint, Family::Regular, 13);
  FontScope f(ui, Family::Regular, 13);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui.px(8), ui.px(6)));
  ImGui::SetNextItemWidth(width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The buffer must always hold its terminating zero.
  text.reserve(text.size() + 1);
  const bool r = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                          flags | ImGuiInputTextFlags_CallbackResize, grow_string, &text);
  ImGui::PopStyleVar();
  // The rectangle spans from the cursor position taken before the widget to the item's
  // bottom-right corner, so it covers the whole padded box.
  ui.record(id, pos, ImGui::GetItemRectMax());
  return r;
}

// A label clipped to a cell of `width` points and `height` points,
// vertically centred.
void cell_text(Ui& ui, ImDrawList* dl, ImVec2 at, std::string_view text, float width, float height, float points,
               Rgba color) {
  ui.note(text, Family::Regular, points);
  FontScope f(ui, Family::Regular, points);
  const float h = ImGui::GetFontSize();
  // The clip ends 4 scaled pixels short of the cell so long text never touches the next column; a
  // 190-point cell at scale 1 clips at at.x + 186.
  const ImVec4 clip(at.x, at.y, at.x + ui.px(width) - ui.px(4), at.y + ui.px(height));
  // Vertical centring: a 20-pixel row with a 13-pixel font puts the text 3.5 pixels below the row
  // top.
  dl->AddText(ImGui::GetFont(), h, ImVec2(at.x, at.y + (ui.px(height) - h) * 0.5f), to_imu32(color), text.data(),
              text.data() + text.size(), 0.0f, &clip);
}

// On an empty manager only a wrapped grey hint is drawn and no child window is opened.
void user_dict_list(Ui& ui, UserDictManager& m) {
  const Rgba grey = ui.colors().grey_text;
  if (m.rows.empty()) {
    label(ui, "还没有词。自动造的词、拼音词、手动添加和导入的词都在这里。", 12, Family::Regular, grey, true);
    return;
  }
  const float line = ui.px(kLineHeight);
  // The list grows with its rows up to 300 pixels, then scrolls; at scale 1, 5 rows give 5*20+2 =
  // 102, and 40 rows give 802, which is capped to 300.
  const float height = std::min(ui.px(300), line * static_cast<float>(m.rows.size()) + ui.px(2));
  ImGui::BeginChild("user-words", ImVec2(ui.avail(), height), false, 0);
  // The lines touch: each is exactly one line high.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Rgba text_color = ui.dark ? rgb(0xE6E6E6) : rgb(0x1A1A1A);
  const ImVec4 sel = ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg);
  // Every channel, alpha included, is scaled by 0.35, so the selection is a faint tint of the
  // style's selected-text colour.
  const ImU32 selected_fill = ImGui::GetColorU32(ImVec4(sel.x * 0.35f, sel.y * 0.35f, sel.z * 0.35f, sel.w * 0.35f));
  ImGuiListClipper clipper;
  // The clipper yields only the rows in view, so a long dictionary costs only the visible lines;
  // this relies on every row being exactly `line` high.
  clipper.Begin(static_cast<int>(m.rows.size()), line);
  std::optional<std::size_t> clicked;
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto index = static_cast<std::size_t>(i);
      const kovra::Row& row = m.rows[index];
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::PushID(i);
      // The invisible button gives the whole row its hit area; PushID(i) keeps the many "row" ids
      // distinct.
      if (ImGui::InvisibleButton("row", ImVec2(width, line))) clicked = index;
      ImGui::PopID();
      ui.record("row " + row.text, at, ImVec2(at.x + width, at.y + line));
      // The fill is drawn before the cell text so that the text lies on top of it.
      if (m.selection.count(index)) dl->AddRectFilled(at, ImVec2(at.x + width, at.y + line), selected_fill, ui.px(3));
      const std::string count = row_count_text(row);
      const std::string_view cells[4] = {row.text, row.code, row.kind, count};
      float x = at.x;
      // Cells go left to right, each x advancing by its scaled column width from kColumns.
      for (int c = 0; c < 4; ++c) {
        cell_text(ui, dl, ImVec2(x, at.y), cells[c], kColumns[c], kLineHeight, 13, text_color);
        x += ui.px(kColumns[c]);
      }
    }
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  // The toggle runs after EndChild so m.selection stays fixed while this frame's rows are drawn;
  // at most one row is toggled per frame.
  if (clicked) m.toggle(*clicked);
}

// The footer: a grey label on the left, centred on the row's height, and
// "完成" at the right end. True when "完成" was clicked.
bool footer_row(Ui& ui, std::string_view text) {
  const float x = ImGui::GetCursorScreenPos().x, top = ImGui::GetCursorScreenPos().y;
  const ImVec2 size = label_size(ui, text, 12);
  // Centres the label in the 28-pixel footer: a 16-pixel label moves down 6; a label taller than
  // 28 is not moved up.
  ImGui::SetCursorScreenPos(ImVec2(x, top + std::max(0.0f, (ui.px(28) - size.y) * 0.5f)));
  label(ui, text, 12, Family::Regular, ui.colors().grey_text);
  // Setting rtl makes action_button place "完成" against region_right within this row; it is reset
  // at once so later buttons lay out normally.
  ui.rtl = Ui::RightToLeft{ui.region_right, top, ui.px(28)};
  const bool done = action_button(ui, "完成");
  ui.rtl.reset();
  // The zero-size Dummy after moving the cursor makes the row's full 28-pixel height count as
  // laid-out content.
  ImGui::SetCursorScreenPos(ImVec2(x, top + ui.px(28)));
  ImGui::Dummy(ImVec2(0, 0));
  return done;
}

}  // namespace

// Returns false only when "完成" is clicked, which tells the caller to close the dialog.
bool show_user_dict(Ui& ui, UserDictManager& m, const LibraryAccess& access, const platform::Path& data_dir,
                    std::vector<Intent>& intents) {
  const Rgba grey = ui.colors().grey_text;
  label(ui, "用户词库", 16, Family::Bold);
  space(ui, 6);

  // Any change to the query, keystroke by keystroke, re-runs refresh.
  if (text_field(ui, "##search", m.query, "搜索词语或编码", ui.avail())) m.refresh(access);
  space(ui, 6);

  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string_view heads[4] = {"词语", "编码", "类型", "次数"};
    float x = at.x;
    for (int c = 0; c < 4; ++c) {
      cell_text(ui, dl, ImVec2(x, at.y), heads[c], kColumns[c], 18, 12, grey);
      x += ui.px(kColumns[c]);
    }
    // The headings are drawn straight onto the draw list and do not move the cursor, so the Dummy
    // reserves their 18 pixels.
    ImGui::Dummy(ImVec2(0, ui.px(18)));
  }
  user_dict_list(ui, m);
  space(ui, 8);

  {
    // Leaves 70 scaled pixels for the gap and the "添加" button, but keeps the box at least 60 wide.
    const float box = std::max(ui.px(60), ui.avail() - ui.px(70));
    const bool enter = text_field(ui, "##new-word", m.new_word, "输入要添加的词语，编码自动生成", box,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, ui.px(8));
    // Enter in the box and the button both add the word.
    if (action_button(ui, "添加") || enter) m.add(access);
  }
  space(ui, 8);

  // Either the normal buttons or, while confirm_clear is set, the clear question with "删除" and
  // "取消".
  if (!m.confirm_clear) {
    // Removal is disabled with nothing selected; the selection is checked again before removing.
    ImGui::BeginDisabled(m.selection.empty());
    const bool remove = action_button(ui, m.remove_label());
    ImGui::EndDisabled();
    ImGui::SameLine(0, ui.px(8));
    const bool ask = action_button(ui, "清空导入的词…");
    ImGui::SameLine(0, ui.px(8));
    if (action_button(ui, "打开词库文件")) intents.push_back(intent::ShowInExplorer{data_dir / "user_dict.tsv"});
    // Actions run only after all three buttons are drawn, so the row's layout is finished before
    // the model changes.
    if (remove && !m.selection.empty()) m.remove_selected(access);
    if (ask) m.confirm_clear = true;
  } else {
    label(ui, m.clear_question(), 12, Family::Regular, std::nullopt, true);
    const bool clear = action_button(ui, "删除");
    ImGui::SameLine(0, ui.px(8));
    if (action_button(ui, "取消")) m.confirm_clear = false;
    // The clear runs after both buttons are drawn.
    if (clear) m.clear_imported(access);
  }
  space(ui, 6);

  return !footer_row(ui, m.footer());
}

DialogOutcome render_user_dict_dialog(Ui& ui, AppModel& app, std::vector<Intent>& intents) {
  DialogOutcome out;
  // A missing manager and a "完成" click both close the dialog and drop the manager; otherwise `out`
  // is returned as constructed.
  if (!app.user_dict || !show_user_dict(ui, *app.user_dict, app.library_access(), app.data_dir(), intents)) {
    out.keep_open = false;
    app.user_dict.reset();
  }
  return out;
}

namespace {

// "取消" and "导入" in two equal columns; which one was clicked.
enum class Choice { None, Cancel, Import };
// Splits the room up to region_right into two columns around one item spacing: 300 pixels with
// spacing 8 gives 146 each.
Choice import_buttons(Ui& ui) {
  const float width = ui.region_right - ImGui::GetCursorScreenPos().x;
  const float column = (width - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
  Choice c = Choice::None;
  if (column_button(ui, "取消", column, false)) c = Choice::Cancel;
  ImGui::SameLine();
  if (column_button(ui, "导入", column, true)) c = Choice::Import;
  return c;
}

}  // namespace

DialogOutcome render_import_words_dialog(Ui& ui, AppModel& app) {
  DialogOutcome out;
  logo_heading(ui);
  if (!app.word_import) return out;  // waits to be closed
  WordImport& w = *app.word_import;
  // The title carries the number of parsed words.
  dialog_title(ui, "导入 " + std::to_string(w.words.size()) + " 个词？");
  const Rgba grey = ui.colors().grey_text;
  for (const std::string& line : w.lines) label(ui, line, 12, Family::Regular, grey, true);
  for (const std::string& line : w.failures) label(ui, line, 12, Family::Regular, grey, true);
  space(ui, 8);
  {
    // The box, then its text wrapping beside it; a click on either flips it.
    constexpr std::string_view kKeep = "不占用码表词的唯一码（推荐：常用词仍可四码自动上屏）";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    {
      FontScope f(ui, Family::Regular, 12);
      // The "##" id shows no label; the wrapped text beside the box serves as its label.
      ImGui::Checkbox("##keep-unique", &w.keep_unique);
    }
    ui.record("keep unique", at, ImGui::GetItemRectMax());
    ImGui::SameLine(0, ui.px(6));
    label(ui, kKeep, 12, Family::Regular, std::nullopt, true);
    // A click on the wrapped text flips the flag too, so either part can be clicked.
    if (ImGui::IsItemClicked()) w.keep_unique = !w.keep_unique;
  }
  space(ui, 12);
  switch (import_buttons(ui)) {
    case Choice::Cancel:
      app.word_import.reset();
      out.keep_open = false;
      break;
    case Choice::Import:
      // The busy dialog follows only when the import actually starts; if it does not, this dialog
      // stays as it is.
      if (app.start_pending_word_import()) out.follow_up = dialog::Busy{"正在导入…"};
      break;
    case Choice::None:
      break;
  }
  return out;
}

DialogOutcome render_import_code_table_dialog(Ui& ui, AppModel& app) {
  DialogOutcome out;
  logo_heading(ui);
  if (!app.code_table_import) return out;
  // Only read here; Cancel drops it through app.code_table_import.
  const CodeTableImport& t = *app.code_table_import;
  dialog_title(ui, "按文件里的编码导入 " + std::to_string(t.rows.size()) + " 条？");
  const Rgba grey = ui.colors().grey_text;
  // A sample line from code_table_example precedes the file's summary lines.
  label(ui, code_table_example(t), 12, Family::Regular, grey, true);
  for (const std::string& line : t.lines) label(ui, line, 12, Family::Regular, grey, true);
  space(ui, 12);
  switch (import_buttons(ui)) {
    case Choice::Cancel:
      app.code_table_import.reset();
      out.keep_open = false;
      break;
    case Choice::Import:
      if (app.start_pending_code_table_import()) out.follow_up = dialog::Busy{"正在导入…"};
      break;
    case Choice::None:
      break;
  }
  return out;
}

// With no discovery state, the dialog closes immediately.
DialogOutcome render_discover_dialog(Ui& ui, AppModel& app) {
  DialogOutcome out;
  if (!app.discovery) {
    out.keep_open = false;
    return out;
  }
  const LibraryAccess access = app.library_access();
  const DiscoveryDialogOutcome r =
      render_discovery_dialog(ui, *app.discovery, [&](const Op& op) { return access.send(op); });
  if (r.pick != DocumentPick::None) {
    // A Folder pick asks for a folder; any other pick asks for documents.
    std::vector<platform::Path> paths = app.pick_documents(r.pick == DocumentPick::Folder);
    // An empty result starts nothing and leaves the dialog open.
    if (!paths.empty()) {
      app.start_document_discovery(std::move(paths));
      out.follow_up = dialog::Busy{"正在分析文档…"};
    }
  }
  // Closing overrides a follow-up chosen this same frame, so no busy dialog opens after discovery
  // is dismissed.
  if (!r.keep_open) {
    out.keep_open = false;
    out.follow_up.reset();
    app.discovery.reset();
  }
  return out;
}

}  // namespace kovra::settings
