/*
 * Drives the settings window without a screen: each fixture test builds an AppModel over a scratch
 * data folder and the services from testing::fake_services, draws AppView frames through Headless,
 * then finds drawn items by label and clicks them. Items are looked up by their text, or by a row
 * title with a suffix such as "/row" or "/switch" for the row's frame and its toggle. scroll_to
 * wheels the page until an item sits in a visible band before a click. Settings changes are
 * checked both on the model and in settings.json read back from disk. The first test calls
 * wrap_lines directly inside one frame.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "headless.h"
#include "kovra/base/version.h"
#include "settings/pages.h"
#include "settings/view/app_view.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using testing::FakeServer;
using testing::FakeSystem;
using testing::Headless;

TEST(Wrap, ChineseBreaksBetweenCharactersLatinAtSpaces) {
  Headless h;
  h.frame([&](Ui& ui) {
    FontScope f(ui, Family::Regular, 12);
    // Widths are measured with the font that FontScope pushed, so they match the font in use while
    // wrap_lines runs in this frame.
    const auto width = [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; };
    const std::string text =
        "英文状态下打两个以上字母时，在光标旁列出以它们开头的常用单词：按 Tab 补全第一个，或按 1–5 "
        "选。不需要时照常打字即可。";
    // The wrap width is that of the opening run of characters, so the sentence must break into
    // several lines, and at least four are required.
    const float w = width("英文状态下打两个以上字");
    const auto lines = wrap_lines(text, w);
    ASSERT_GE(lines.size(), 4u);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(width(lines[i]), w + 0.01f) << i;
      // A line may not start with a fullwidth comma, full stop or colon, so such a mark has to
      // stay on the line before it.
      EXPECT_FALSE(lines[i].starts_with("，") || lines[i].starts_with("。") || lines[i].starts_with("：")) << lines[i];
      // Each line but the last must leave less than three characters' width unused, which is only
      // possible if breaks fall between Chinese characters and not only at spaces.
      if (i + 1 < lines.size()) EXPECT_GT(width(lines[i]), w - width("英英英")) << "lines are filled: " << lines[i];
      joined += std::string(lines[i]);
    }
    // With all spaces removed from both sides, the joined lines must equal the text: breaks may
    // drop blanks but never reorder or lose other bytes.
    std::string compact = text;
    std::erase(compact, ' ');
    std::erase(joined, ' ');
    EXPECT_EQ(joined, compact) << "nothing but blanks at breaks is lost";

    // "hello wor" fits "hello" but not "hello world", so each word lands on its own line and the
    // spaces at the breaks are dropped.
    const auto latin = wrap_lines("hello world again", width("hello wor"));
    EXPECT_EQ(latin, (std::vector<std::string_view>{"hello", "world", "again"}));
    // The width fits two characters, yet the opening parenthesis cannot end a line, so it moves
    // down and the first line holds "一" alone.
    EXPECT_EQ(wrap_lines("一（中文）", width("一（")).front(), "一") << "no line ends after an opening mark";
    // A newline forces a break even when the width would fit everything.
    EXPECT_EQ(wrap_lines("一\n二", 1000), (std::vector<std::string_view>{"一", "二"}));
    EXPECT_EQ(wrap_lines("    上屏后提示", 1000).front(), "    上屏后提示") << "leading blanks stay";
    // An empty string still gives one (empty) line, not none.
    EXPECT_EQ(wrap_lines("", 100).size(), 1u);
  });
}

class PagesView : public ::testing::Test {
 protected:
  // Each test gets its own scratch folder, so settings.json and stats.json written by one test are
  // not seen by another.
  kovra::testing::ScratchFolder data{"settings-pages-view"};
  FakeSystem system;
  FakeServer server;
  AppView view;

  // details=true starts with the detail rows shown, which otherwise only appear after clicking the
  // version text four times.
  AppModel make(Page page, bool details = false) {
    return AppModel(data.path(), page, testing::fake_services(server, system), details);
  }
  std::function<void(Ui&)> frame_of(AppModel& app) {
    // The lambda keeps a reference to app, so the model must outlive every frame drawn with it.
    return [this, &app](Ui& ui) { view.frame(ui, app); };
  }
  // Scrolls the page area so that the item is inside the window.
  static void scroll_to(Headless& h, std::string_view label, const std::function<void(Ui&)>& draw) {
    // Gives up silently after 20 tries; a later click on an item still outside the band then fails
    // in that test.
    for (int i = 0; i < 20; ++i) {
      const ItemRect* r = h.find(label);
      // The band is more than 60 px below the top and more than 10 px above the bottom edge of the
      // display.
      if (r && r->max.y < ImGui::GetIO().DisplaySize.y - 10 && r->min.y > 60) return;
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = ImVec2(600, 300);
      // Wheels up (+3) when the item is above the band; wheels down when it is below or not drawn
      // at all.
      io.MouseWheel = r && r->min.y <= 60 ? 3.0f : -3.0f;
      h.frame(draw);
      // The wheel is cleared and a second frame drawn so each step scrolls once and the layout
      // settles before the next lookup.
      io.MouseWheel = 0;
      h.frame(draw);
    }
  }
};

// Walks every page with details on and checks that each title, explanation, key hint, row,
// description and button text of its spec was drawn.
TEST_F(PagesView, EveryRowsTextIsOnItsPage) {
  Headless h;
  for (int p = 0; p < kPageCount; ++p) {
    const Page page = static_cast<Page>(p);
    AppModel app = make(page, /*details=*/true);
    auto draw = frame_of(app);
    h.frame(draw);
    h.frame(draw);
    // No row may begin left of x = 210.
    const float page_left = 210;
    for (const SectionSpec& s : page_sections(page)) {
      if (s.title) EXPECT_TRUE(h.find(*s.title)) << page_name(page) << ": section " << *s.title;
      if (s.explanation) EXPECT_TRUE(h.find(*s.explanation)) << page_name(page) << ": explanation";
      for (const KeyHint& k : s.key_grid) EXPECT_TRUE(h.find(k.description)) << k.description;
      for (const OptionRowSpec& r : s.rows) {
        // A statistics table is drawn as one item, "stats/table", not as a titled row.
        if (r.kind == RowKind::StatsTable) {
          EXPECT_TRUE(h.find("stats/table"));
          continue;
        }
        const ItemRect* row = h.find(std::string(r.title) + "/row");
        ASSERT_TRUE(row) << page_name(page) << ": " << r.title;
        EXPECT_GE(row->min.x, page_left);
        if (r.description) EXPECT_TRUE(h.find(*r.description)) << r.title;
        if (r.kind == RowKind::Button || r.kind == RowKind::VocabBook) EXPECT_TRUE(h.find(r.text)) << r.text;
        if (r.kind == RowKind::Credit) EXPECT_TRUE(h.find(r.text)) << r.text;
      }
    }
  }
}

// The flash switch has leading blanks in its label, and wrap_lines keeps them, so the label is
// found as written.
TEST_F(PagesView, GlossSwitchesFollowEachOther) {
  Headless h;
  AppModel app = make(Page::Vocab);
  auto draw = frame_of(app);
  h.frame(draw);
  ASSERT_FALSE(app.settings.show_gloss);
  h.click("    上屏后提示/switch", draw);
  EXPECT_TRUE(app.settings.gloss_flash_on_commit);
  EXPECT_TRUE(app.settings.show_gloss) << "the flash brings the gloss";
  h.click("    上屏后提示/switch", draw);
  EXPECT_FALSE(app.settings.gloss_flash_on_commit);
  EXPECT_TRUE(app.settings.show_gloss) << "switching the flash off leaves the gloss";
  // The flash is turned back on first, so the gloss switch below has to take it down with it.
  h.click("    上屏后提示/switch", draw);
  h.click("显示英文/switch", draw);
  EXPECT_FALSE(app.settings.show_gloss);
  EXPECT_FALSE(app.settings.gloss_flash_on_commit) << "the gloss takes the flash with it";
  // Each click saves at once: settings.json read back holds the same values.
  const Settings saved = Settings::load(data / "settings.json");
  EXPECT_FALSE(saved.show_gloss);
  EXPECT_FALSE(saved.gloss_flash_on_commit);
}

TEST_F(PagesView, AnUnlistedLevelShowsNoLabelAndStays) {
  // Level 2 is not among the items of the "level" choice table, and the LLM key has no row on this
  // page.
  kovra::testing::put_file(data / "settings.json", R"({"glossMinLevel": 2, "llmSuggestionsEnabled": false})");
  Headless h;
  AppModel app = make(Page::Vocab);
  auto draw = frame_of(app);
  h.frame(draw);
  h.frame(draw);
  for (const ChoiceItem& i : find_choice_table("level")->items)
    EXPECT_FALSE(h.find(i.label)) << "the closed drop-down shows no label for 2";
  // Clicking an unrelated switch triggers a save; the unlisted level and the row-less key must
  // come through it unchanged.
  h.click("显示音标/switch", draw);
  EXPECT_EQ(app.settings.gloss_min_level, 2);
  const Settings saved = Settings::load(data / "settings.json");
  EXPECT_EQ(saved.gloss_min_level, 2);
  EXPECT_FALSE(saved.llm_suggestions_enabled) << "a key without a row keeps its loaded value";
  EXPECT_FALSE(saved.gloss_show_phonetic);
}

TEST_F(PagesView, LibraryButtonsAndTheirOutcomes) {
  Headless h;
  AppModel app = make(Page::Library);
  auto draw = frame_of(app);
  h.frame(draw);
  // Both buttons may lie below the visible band, so each is scrolled into view before its click.
  scroll_to(h, "导入词库…", draw);
  h.click("导入词库…", draw);
  EXPECT_FALSE(app.dialog()) << "the file dialog chose nothing: nothing opens";
  scroll_to(h, "清除学习记录…", draw);
  // Clearing learned words only opens a confirmation dialog carrying the ClearLearned action.
  h.click("清除学习记录…", draw);
  ASSERT_TRUE(app.dialog() && std::holds_alternative<dialog::Confirm>(*app.dialog()));
  EXPECT_EQ(std::get<dialog::Confirm>(*app.dialog()).action, ConfirmAction::ClearLearned);
}

TEST_F(PagesView, StatisticsAreReadOncePerVisit) {
  // One recorded day with 42 hanzi; the scratch folder holds no user dictionary, so every source
  // count below is 0.
  kovra::testing::put_file(data / "stats.json", R"({"2000-01-01":{"hanzi":42,"glossesShown":7}})");
  Headless h;
  AppModel app = make(Page::Stats);
  auto draw = frame_of(app);
  h.frame(draw);
  EXPECT_TRUE(h.find("42")) << "all time";
  EXPECT_TRUE(h.find("自动造词 0 · 拼音词 0 · 文档新词 0 · 导入 0 · 码表 0 · 手动 0"));
  // The file changes on disk, but the page keeps the 42 it read on entry.
  kovra::testing::put_file(data / "stats.json", R"({"2000-01-01":{"hanzi":43}})");
  h.frame(draw);
  EXPECT_TRUE(h.find("42")) << "the page keeps what it read";
  h.click("记录输入统计/switch", draw);
  EXPECT_FALSE(app.settings.stats_enabled);
  EXPECT_TRUE(h.find("42")) << "switching recording off does not clear the table";
  // Leaving for another page and coming back makes the page read stats.json again and show 43.
  h.click("常规", draw);
  h.click("统计", draw);
  h.frame(draw);
  EXPECT_TRUE(h.find("43")) << "navigating back reads the file again";
  h.click("清除统计…", draw);
  ASSERT_TRUE(app.dialog() && std::holds_alternative<dialog::Confirm>(*app.dialog()));
  // stats.json still holds 43 while the confirmation is open, so clearing waits for it.
  EXPECT_NE(kovra::testing::read_or_missing(data / "stats.json").find("43"), std::string::npos)
      << "nothing is deleted before the confirmation";
}

TEST_F(PagesView, LongCreditsWrapBesideTheirTitleOnANarrowWindow) {
  // A window of 760 × 540 makes the long credit too wide for one line beside its title.
  Headless h(false, ImVec2(760, 540));
  AppModel app = make(Page::About, /*details=*/true);
  auto draw = frame_of(app);
  h.frame(draw);
  h.frame(draw);
  const std::string_view credit =
      "清华大学开放中文词库 THUOCL、结巴分词词典 jieba、新华字典成语 chinese-xinhua（MIT）、搜狗细胞词库";
  const ItemRect* text = h.find(credit);
  const ItemRect* title = h.find("补充词汇");
  const ItemRect* row = h.find("补充词汇/row");
  ASSERT_TRUE(text && title && row);
  // The credit starts right of the title, is more than 20 px tall (wrapped), stays within 9 px of
  // the row vertically and ends flush with the row's right edge.
  EXPECT_GT(text->min.x, title->max.x) << "no overlap with the title";
  EXPECT_GT(text->max.y - text->min.y, 20) << "wrapped";
  EXPECT_GE(text->min.y, row->min.y - 9);
  EXPECT_LE(text->max.y, row->max.y + 9);
  EXPECT_FLOAT_EQ(text->max.x, row->max.x);
}

TEST_F(PagesView, AboutPageDetailsAndTheUpdateDot) {
  Headless h;
  AppModel app = make(Page::About);
  auto draw = frame_of(app);
  h.frame(draw);
  EXPECT_TRUE(h.find("检查更新…"));
  // Without an update there is no red dot, and without details the detail rows are hidden.
  EXPECT_FALSE(h.find("red dot"));
  EXPECT_FALSE(h.find("码表与词库"));
  const std::string version = "版本 " + std::string(kVersion) + " · Windows";
  ASSERT_TRUE(h.find(version));
  // Four clicks on the version text turn details on; one more frame draws the rows that depend on
  // them.
  for (int i = 0; i < 4; ++i) h.click(version, draw);
  EXPECT_TRUE(app.details);
  h.frame(draw);
  EXPECT_TRUE(h.find("码表与词库"));
  EXPECT_TRUE(h.find("性能诊断"));

  // fake_update makes version 9.9.9 available: the button becomes "下载并安装…" and the notice names
  // both versions.
  app.fake_update("9.9.9");
  h.frame(draw);
  EXPECT_TRUE(h.find("下载并安装…"));
  EXPECT_TRUE(h.find("发现新版本 9.9.9（当前 " + std::string(kVersion) + "）"));
  const ItemRect* dot = h.find("red dot");
  const ItemRect* button = h.find("下载并安装…");
  ASSERT_TRUE(dot && button);
  // The dot's centre sits 3 px left of the button's right edge and 3 px below its top edge.
  EXPECT_FLOAT_EQ((dot->min.x + dot->max.x) / 2, button->max.x - 3);
  EXPECT_FLOAT_EQ((dot->min.y + dot->max.y) / 2, button->min.y + 3);
}

}  // namespace
}  // namespace kovra::settings
