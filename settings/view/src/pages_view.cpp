// The pages of the settings window, drawn from the catalogue of
// settings/pages.h: every section's card with its rows, the statistics
// table and the about page's header. Buttons hand their action back as an
// intent; switches and drop-downs edit the settings record in place.
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kovra/base/version.h"
#include "settings/pages.h"
#include "settings/view/app_view.h"
#include "settings/view/widgets.h"

namespace kovra::settings {
namespace {

// What the rows of one section reported while it was drawn.
struct SectionReport {
  std::vector<std::string_view> changed;  // keys of switches that report their change
  std::vector<PageAction> actions;
  bool changed_key(std::string_view key) const {
    return std::find(changed.begin(), changed.end(), key) != changed.end();
  }
};

// One table cell: `text` in a cell `width` wide and 22 high, left- or
// right-aligned, vertically centred.
void table_cell(Ui& ui, std::string_view text, ImVec2 origin, float width, bool right, Family family, float points) {
  ui.note(text, family, points);
  FontScope f(ui, family, points);
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 pos(right ? origin.x + width - t.x : origin.x, origin.y + (ui.px(22) - t.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
  ui.record(text, pos, ImVec2(pos.x + t.x, pos.y + t.y));
}

void stats_table(Ui& ui, const CachedStats& stats) {
  space(ui, 8);
  const float value_width = ui.px(96);
  const float label_width = std::max(ui.avail() - 3 * value_width, ui.px(150));
  const float line = ui.px(22);
  ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 start = origin;
  const auto strip = [&](std::string_view label, const std::string_view(&values)[3], Family family, float points) {
    table_cell(ui, label, origin, label_width, false, family, points);
    for (int i = 0; i < 3; ++i)
      table_cell(ui, values[i], ImVec2(origin.x + label_width + value_width * static_cast<float>(i), origin.y),
                 value_width, true, family, points);
    origin.y += line;
  };
  const std::string_view header[3] = {"今天", "近 7 天", "全部"};
  strip("", header, Family::Bold, 13);
  for (const StatRow& row : stat_rows()) {
    const std::string today = row.format(stats.today), week = row.format(stats.week), all = row.format(stats.all);
    const std::string_view values[3] = {today, week, all};
    strip(row.label, values, Family::Regular, 14);
  }
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, origin.y));
  ImGui::Dummy(ImVec2(label_width + 3 * value_width, 0));
  ui.record("stats/table", start, ImVec2(start.x + label_width + 3 * value_width, origin.y));
  space(ui, 8);
}

// The update button: "检查更新…" or, with an offer, "下载并安装…" with a red
// dot over its top-right corner.
bool update_button(Ui& ui, bool offer) {
  const bool clicked = action_button(ui, offer ? "下载并安装…" : "检查更新…");
  if (offer) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 centre(max.x - ui.px(3), min.y + ui.px(3));
    ImGui::GetWindowDrawList()->AddCircleFilled(centre, ui.px(3.5f), to_imu32(kRedDot), 16);
    ui.record("red dot", ImVec2(centre.x - ui.px(3.5f), centre.y - ui.px(3.5f)),
              ImVec2(centre.x + ui.px(3.5f), centre.y + ui.px(3.5f)));
  }
  return clicked;
}

// Grey text at 12, right-aligned and vertically centred in the row's control
// column, wrapped at `width` pixels.
void credit_line(Ui& ui, std::string_view text, float width) {
  ui.note(text, Family::Regular, 12);
  FontScope f(ui, Family::Regular, 12);
  const Ui::RightToLeft& at = *ui.rtl;
  const std::vector<std::string_view> lines = wrap_lines(text, std::max(width, ui.px(60)));
  const float line = ImGui::GetTextLineHeight();
  float y = at.top + (at.height - line * static_cast<float>(lines.size())) * 0.5f;
  float min_x = at.right;
  const ImU32 color = to_imu32(ui.colors().grey_text);
  for (std::string_view l : lines) {
    const float w = ImGui::CalcTextSize(l.data(), l.data() + l.size()).x;
    min_x = std::min(min_x, at.right - w);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.right - w, y), color, l.data(), l.data() + l.size());
    y += line;
  }
  const float top = at.top + (at.height - line * static_cast<float>(lines.size())) * 0.5f;
  ui.record(text, ImVec2(min_x, top), ImVec2(at.right, y));
}

void draw_row(Ui& ui, AppModel& app, const OptionRowSpec& row, SectionReport& report) {
  switch (row.kind) {
    case RowKind::Toggle:
      option_row(ui, row.title, row.description, [&](Ui& u) {
        if (bool* flag = flag_field(app.settings, row.key))
          if (toggle_switch(u, *flag) && row.reports_change) report.changed.push_back(row.key);
      });
      break;
    case RowKind::Choice:
      option_row(ui, row.title, row.description, [&](Ui& u) {
        const ChoiceTable* table = find_choice_table(row.text);
        std::optional<std::int64_t> value = number_value(app.settings, row.key);
        if (!table || !value) return;
        std::vector<std::pair<std::int64_t, std::string_view>> items;
        for (const ChoiceItem& i : table->items) items.emplace_back(i.value, i.label);
        if (drop_down(u, table->id, table->width, *value, items)) (void)set_number_value(app.settings, row.key, *value);
      });
      break;
    case RowKind::Hotkey:
      option_row(ui, row.title, row.description, [&](Ui& u) {
        if (std::string* text = text_field(app.settings, row.key)) hotkey_button(u, app.hotkey_capturing, *text);
      });
      break;
    case RowKind::Button:
      option_row(ui, row.title, row.description, [&](Ui& u) {
        if (action_button(u, row.text)) report.actions.push_back(row.action);
      });
      break;
    case RowKind::VocabBook:
      option_row(ui, row.title, row.description, [&](Ui& u) {
        if (action_button(u, row.text)) report.actions.push_back(row.action);
        grey_line(u, std::to_string(app.vocab_count) + " 个词", 13);
      });
      break;
    case RowKind::Credit: {
      // A credit longer than the room right of its title wraps there, so
      // that it never runs into the title on a narrow window.
      const float left = ImGui::GetCursorScreenPos().x;
      const float title = label_size(ui, row.title, 14).x;
      option_row(ui, row.title, row.description,
                 [&](Ui& u) { credit_line(u, row.text, u.rtl->right - (left + title + u.px(24))); });
      break;
    }
    case RowKind::StatsTable:
      stats_table(ui, app.ensure_stats());
      break;
    case RowKind::StatsSummary:
      option_row(ui, row.title, row.description, [&](Ui& u) { grey_line(u, app.ensure_stats().dictionary_summary); });
      break;
    case RowKind::UpdateButton: {
      const std::optional<desktop::Release> offer = app.update_offer();
      std::string description;
      if (offer) description = "发现新版本 " + offer->version + "（当前 " + std::string(kVersion) + "）";
      option_row(ui, row.title, offer ? std::optional<std::string_view>(description) : std::nullopt, [&](Ui& u) {
        if (update_button(u, offer.has_value())) report.actions.push_back(row.action);
      });
      break;
    }
  }
}

// The about page's header: the logo, the name, the version line that counts
// clicks, the description; then 20 points.
void about_header(Ui& ui, AppModel& app) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  float left = top.x;
  float bottom = top.y;
  if (ui.logo) {
    ImGui::Image(ui.logo, ImVec2(ui.px(76), ui.px(76)));
    left += ui.px(76);
    bottom = top.y + ui.px(76);
  }
  left += ui.px(12);
  ImGui::SetCursorScreenPos(ImVec2(left, top.y));
  ImGui::BeginGroup();
  label(ui, "Tarnix输入法", 24, Family::Bold);
  const std::string version = "版本 " + std::string(kVersion) + " · Windows";
  const ImVec2 v = label_size(ui, version, 13);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("##version", ImVec2(std::max(v.x, 1.0f), std::max(v.y, 1.0f))))
    app.click_version(platform::now_monotonic());
  ImGui::SetCursorScreenPos(at);
  grey_line(ui, version, 13);
  space(ui, 4);
  label(
      ui,
      "五笔、拼音双能的输入法：快、准、懂你。五笔有拼音混输、自动造词、上下文调频；拼音有整句输入、简拼、模糊音，会接着"
      "上文、记住你的搭配。还有截图标注、划词翻译、中英查词和单词学习，打字全部在本机处理。",
      12, Family::Regular, ui.colors().grey_text, true);
  ImGui::EndGroup();
  bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(0, 0));
  space(ui, 20);
}

}  // namespace

void render_page(Ui& ui, AppModel& app, std::vector<Intent>& intents) {
  page_header(ui, page_title(app.page));
  if (app.page == Page::About) about_header(ui, app);
  for (const SectionSpec& section : page_sections(app.page)) {
    if (section.details_only && !app.details) continue;
    SectionReport report;
    std::vector<KeyGridEntry> grid;
    for (const KeyHint& k : section.key_grid)
      grid.push_back(KeyGridEntry{std::vector<std::string_view>(k.keys.begin(), k.keys.end()), k.description});
    std::vector<Row> rows;
    if (!grid.empty()) rows.emplace_back([&](Ui& u) { key_grid(u, grid); });
    for (const OptionRowSpec& row : section.rows)
      rows.emplace_back([&app, &row, &report](Ui& u) { draw_row(u, app, row, report); });
    settings_section(ui, section.title, section.explanation, rows);
    // After the section: the two gloss switches follow each other, then the
    // buttons' actions, in the order they were clicked.
    couple_gloss_flash(app.settings, report.changed_key("showGloss"), report.changed_key("glossFlashOnCommit"));
    for (PageAction a : report.actions) intents.push_back(intent::PageButton{a});
  }
}

}  // namespace kovra::settings
