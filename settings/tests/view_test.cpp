/*
 * Tests the settings window's drawing without a display: each test makes a Headless instance, runs
 * frames of a drawing function and checks the rectangles the frame logged by label, or the state
 * the widgets changed. in_window puts a body in a fixed window and sets ui.region_right, so option
 * rows lay out against a known strip width. width_of measures a logged rectangle. The WindowTest
 * fixture drives the whole AppView over an AppModel with fake server and system services in a
 * scratch folder. Clicks, key presses and pop-ups take effect over successive frames, which is why
 * tests often call frame several times in a row.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "headless.h"
#include "settings/view/app_view.h"
#include "settings/view/widgets.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using testing::FakeServer;
using testing::FakeSystem;
using testing::Headless;

// Draws `body` in a plain window whose content is `width` pixels wide.
std::function<void(Ui&)> in_window(float width, std::function<void(Ui&)> body) {
  // The body is moved into the closure, so the returned function owns it and can be drawn on many
  // frames. The window is width + 20 wide because the 10-pixel padding on each side leaves exactly
  // `width` for the content.
  return [width, body = std::move(body)](Ui& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width + 20, 660));
    // The padding is pushed before Begin, which reads it, and popped right after, so the body
    // draws with the normal style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    // The cursor already stands inside the padding here, so the region ends `width` pixels to its
    // right.
    ui.region_right = ImGui::GetCursorScreenPos().x + width;
    body(ui);
    ImGui::End();
  };
}

// Answers -1 for an item that was not drawn, so a comparison fails instead of dereferencing null.
float width_of(const ItemRect* r) { return r ? r->max.x - r->min.x : -1; }

TEST(OptionRow, TextColumnAndControlColumn) {
  Headless h;
  struct Case {
    float strip, column;
  } cases[] = {{700, 470}, {451, 221}, {450, 220}, {300, 220}};
  for (const Case& c : cases) {
    bool on = false;
    h.frame(in_window(c.strip, [&](Ui& ui) { option_row(ui, "标题", "说明", [&](Ui& u) { toggle_switch(u, on); }); }));
    const ItemRect* row = h.find("标题/row");
    ASSERT_TRUE(row);
    EXPECT_FLOAT_EQ(width_of(row), c.strip);
    EXPECT_FLOAT_EQ(width_of(h.find("标题/text")), c.column) << c.strip;
    const ItemRect* sw = h.find("标题/switch");
    ASSERT_TRUE(sw);
    // The row is as wide as the strip, so the control's right edge must match the row's right
    // edge.
    EXPECT_FLOAT_EQ(sw->max.x, row->max.x) << "the control stands at the strip's right edge";
    EXPECT_FLOAT_EQ(width_of(sw), 40);
    EXPECT_FLOAT_EQ(sw->max.y - sw->min.y, 22);
    EXPECT_FLOAT_EQ((sw->min.y + sw->max.y) / 2, (row->min.y + row->max.y) / 2) << "centred vertically";
  }
}

TEST(OptionRow, DescriptionsAndTwoItems) {
  Headless h;
  std::int64_t level = 3;
  h.frame(in_window(700, [&](Ui& ui) {
    option_row(ui, "无说明", std::nullopt, [](Ui&) {});
    option_row(ui, "空说明", "", [](Ui&) {});
    option_row(ui, "    上屏后提示",
               "一段很长的说明，" + std::string(40, 'x') + " 会在文字栏的宽度处换行，" + std::string(60, 'y'),
               [&](Ui& u) {
                 action_button(u, "在资源管理器中显示");
                 grey_line(u, "12 个词", 13);
               });
    (void)level;
  }));
  const ItemRect* none = h.find("无说明/row");
  const ItemRect* empty = h.find("空说明/text");
  ASSERT_TRUE(none && empty);
  // A row with no description is as tall as its title line, 28 points.
  EXPECT_FLOAT_EQ(none->max.y - none->min.y, 28) << "the title alone";
  EXPECT_GT(empty->max.y - empty->min.y, h.find("无说明/text")->max.y - h.find("无说明/text")->min.y)
      << "an empty description still adds its line";
  EXPECT_TRUE(h.find("    上屏后提示")) << "leading spaces are kept";
  const ItemRect* strip = h.find("    上屏后提示/row");
  const ItemRect* wrapped = h.find("    上屏后提示/text");
  // More than three 14-point lines tall, so the description must have wrapped at the column's
  // width.
  EXPECT_GT(wrapped->max.y - wrapped->min.y, 3 * 14) << "the long description wraps";
  const ItemRect* button = h.find("在资源管理器中显示");
  const ItemRect* count = h.find("12 个词");
  ASSERT_TRUE(button && count);
  EXPECT_FLOAT_EQ(button->max.x, strip->max.x) << "the first item at the right edge";
  // Items are placed right to left, 8 points apart.
  EXPECT_FLOAT_EQ(count->max.x, button->min.x - 8) << "the second to its left";
  EXPECT_GE(button->max.y - button->min.y, 28);
}

TEST(Widgets, SwitchFlipsAndAnimates) {
  Headless h;
  bool on = false;
  auto draw =
      in_window(600, [&](Ui& ui) { option_row(ui, "开关", std::nullopt, [&](Ui& u) { toggle_switch(u, on); }); });
  h.frame(draw);
  // A switch seen for the first time starts at its value, 0 for off.
  EXPECT_EQ(toggle_animation(h.ui, on), 0.0f);
  h.click("开关/switch", draw);
  EXPECT_TRUE(on);
  // The frames of the click moved it part of the way: mid-animation.
  const float t = toggle_animation(h.ui, on);
  EXPECT_GT(t, 0.0f);
  EXPECT_LT(t, 1.0f);
  EXPECT_TRUE(h.ui.repaint) << "an animation asks for the next frame";
  // Ten more frames end the animation at 1, and then no repaint is asked for.
  for (int i = 0; i < 10; ++i) h.frame(draw);
  EXPECT_EQ(toggle_animation(h.ui, on), 1.0f);
  EXPECT_FALSE(h.ui.repaint);
}

TEST(Widgets, HotkeyButtonCapturesFromTheFramesKeys) {
  Headless h;
  bool capturing = false;
  std::string hotkey = "shift+alt+s";
  auto draw = in_window(600, [&](Ui& ui) {
    option_row(ui, "截图快捷键", std::nullopt, [&](Ui& u) { hotkey_button(u, capturing, hotkey); });
  });
  h.frame(draw);
  ASSERT_TRUE(h.find("Shift+Alt+S"));
  h.click("Shift+Alt+S", draw);
  EXPECT_TRUE(capturing);
  h.frame(draw);
  EXPECT_TRUE(h.find("请按新的快捷键…"));
  // A plain S does not end the capture; with the first modifier flag set, the capture ends and the
  // hotkey is stored as "ctrl+s". ui.keys is a span over the vector, so it is set again after each
  // assignment to the vector.
  std::vector<KeyEvent> keys{{"S", KeyMods{}, true}};
  h.ui.keys = keys;
  h.frame(draw);
  EXPECT_TRUE(capturing);
  keys = {{"S", KeyMods{true, false, false, false}, true}};
  h.ui.keys = keys;
  h.frame(draw);
  EXPECT_FALSE(capturing);
  EXPECT_EQ(hotkey, "ctrl+s");
  h.frame(draw);
  EXPECT_TRUE(h.find("Ctrl+S"));
}

TEST(Widgets, DropDownShowsTheCurrentLabelOrNothing) {
  Headless h;
  std::int64_t level = 2;  // no item has 2
  const std::pair<std::int64_t, std::string_view> table[] = {{0, "全部"}, {1, "高中以上"}, {3, "四级以上"}};
  auto draw = in_window(600, [&](Ui& ui) {
    option_row(ui, "单词等级", std::nullopt, [&](Ui& u) { level_choice(u, "level", level, table); });
  });
  h.frame(draw);
  // Open the list by clicking the combo where the row's control column is.
  const ItemRect* row = h.find("单词等级/row");
  ASSERT_TRUE(row);
  // The mouse moves 20 pixels inside the row's right edge, at mid height, where the combo stands.
  // The press comes one frame later, so that the hover has already been seen.
  ImGui::GetIO().MousePos = ImVec2(row->max.x - 20, (row->min.y + row->max.y) / 2);
  h.frame(draw);
  ImGui::GetIO().MouseDown[0] = true;
  h.frame(draw);
  h.frame(draw);
  h.frame(draw);  // a pop-up settles its place in its first frames
  ASSERT_TRUE(h.find("level/四级以上")) << "the list is open";
  h.click("level/四级以上", draw);
  EXPECT_EQ(level, 3);
}

TEST(Widgets, SectionCardsAndKeyGrid) {
  Headless h;
  bool a = false, b = true;
  const Row one[] = {[&](Ui& ui) { option_row(ui, "一", std::nullopt, [&](Ui& u) { toggle_switch(u, a); }); }};
  const Row two[] = {[&](Ui& ui) { option_row(ui, "二", std::nullopt, [&](Ui& u) { toggle_switch(u, a); }); },
                     [&](Ui& ui) { option_row(ui, "三", std::nullopt, [&](Ui& u) { toggle_switch(u, b); }); }};
  const KeyGridEntry keys[] = {{{"Ctrl", "Shift", "E"}, "显示英文"}, {{"z"}, "后接拼音，反查编码"}};
  h.frame(in_window(600, [&](Ui& ui) {
    settings_section(ui, "单行", std::nullopt, one);
    settings_section(ui, "两行", "说明在卡片下面", two);
    settings_section(ui, std::nullopt, std::nullopt, {});
    key_grid(ui, keys);
  }));
  const ItemRect* card1 = h.find("单行/card");
  const ItemRect* card2 = h.find("两行/card");
  ASSERT_TRUE(card1 && card2);
  // Rows of 28 + 9 above and below, a 1-point line between two, 4 points of
  // margin at the top and bottom of the card.
  EXPECT_FLOAT_EQ(card2->max.y - card2->min.y - 2 * (card1->max.y - card1->min.y - 8), 8 + 1);
  // A card insets its rows by 16 points on each side.
  EXPECT_FLOAT_EQ(h.find("一/row")->min.x - card1->min.x, 16);
  EXPECT_FLOAT_EQ(card1->max.x - h.find("一/row")->max.x, 16);
  ASSERT_TRUE(h.find("Ctrl") && h.find("Shift") && h.find("E"));
  // Key caps stand 4 points apart and are 20 high.
  EXPECT_FLOAT_EQ(h.find("Shift")->min.x - h.find("Ctrl")->max.x, 4);
  EXPECT_FLOAT_EQ(h.find("Ctrl")->max.y - h.find("Ctrl")->min.y, 20);
}

TEST(Glyphs, CharactersDrawnAtRunTimeAreBakedBeforeTheNextFrame) {
  Headless h;
  // Prints the bake time and the number of characters baked for the user-text fonts, for
  // information only.
  std::cout << "atlas baked in " << h.atlas_ms << " ms (" << h.fonts->coverage().baked().size() << " characters)\n";
  // A user word in the body text, a common character in a title.
  auto draw = in_window(600, [](Ui& ui) {
    label(ui, "用户词：龘靐", 14);
    label(ui, "标题：腾", 24, Family::Bold);
  });
  h.frame(draw);
  // The first frame notes characters the atlas lacks; the second frame bakes them with exactly one
  // rebuild.
  EXPECT_TRUE(h.fonts->has_missing());
  // coverage() is the coverage of the fonts that show the user's texts, so only the body label's
  // rare characters count here.
  EXPECT_EQ(h.fonts->coverage().missing().size(), 2u) << "腾 is common: only 龘 and 靐";
  h.frame(draw);
  EXPECT_EQ(h.rebuilds, 1);
  EXPECT_FALSE(h.fonts->has_missing());
  h.frame(draw);
  EXPECT_EQ(h.rebuilds, 1) << "no rebuild once they are there";
}

// ---- the whole window ----

class WindowTest : public ::testing::Test {
 protected:
  // Each test gets its own data folder, fake services and view.
  kovra::testing::ScratchFolder data{"settings-view"};
  FakeSystem system;
  FakeServer server;
  AppView view;

  AppModel make(Page page = Page::General) {
    // frame_of captures `app` by reference, so the model must outlive the returned function.
    return AppModel(data.path(), page, testing::fake_services(server, system), false);
  }
  std::function<void(Ui&)> frame_of(AppModel& app) {
    return [this, &app](Ui& ui) { view.frame(ui, app); };
  }
};

TEST_F(WindowTest, NavigationListsThePagesAndSwitchesThem) {
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  h.frame(draw);
  float y = 0;
  for (const PageSpec& item : page_specs()) {
    const ItemRect* r = h.find(item.title);
    ASSERT_TRUE(r) << item.title;
    // Items are inset 12 points from the panel's left edge, are 210 less 12 on each side wide and
    // 34 high, and each one stands below the one before.
    EXPECT_FLOAT_EQ(r->min.x, 12);
    EXPECT_FLOAT_EQ(width_of(r), 210 - 24);
    EXPECT_FLOAT_EQ(r->max.y - r->min.y, 34);
    EXPECT_GT(r->min.y, y);
    y = r->max.y;
  }
  EXPECT_TRUE(h.find("Tarnix输入法"));
  EXPECT_TRUE(h.find("常规")) << "the page's title";
  // Cached stats are set before the click, and switching to the stats page must clear them.
  app.stats = CachedStats{};
  h.click("统计", draw);
  EXPECT_EQ(app.page, Page::Stats);
  EXPECT_FALSE(app.stats);
  EXPECT_EQ(h.find("统计")->min.x, 12) << "one item, the title is not drawn at the same place";
}

TEST_F(WindowTest, ConfirmedActionEndsWithItsOutcome) {
  Headless h;
  // The settings file holds a key the model does not know. Restoring defaults resets full_width,
  // yet the file still keeps "x": 1.
  kovra::testing::put_file(data / "settings.json", R"({"fullWidth": true, "x": 1})");
  AppModel app = make();
  auto draw = frame_of(app);
  app.confirm_action(ConfirmAction::RestoreDefaults);
  h.frame(draw);
  ASSERT_TRUE(h.find("恢复默认设置？"));
  // A click on the veil closes it; the pages did not get it.
  ImGui::GetIO().MousePos = ImVec2(100, 600);
  h.frame(draw);
  ImGui::GetIO().MouseDown[0] = true;
  h.frame(draw);
  EXPECT_FALSE(app.dialog());
  EXPECT_EQ(app.page, Page::General);

  app.confirm_action(ConfirmAction::RestoreDefaults);
  h.frame(draw);
  h.click("恢复默认", draw);
  EXPECT_FALSE(app.settings.full_width);
  h.frame(draw);
  ASSERT_TRUE(h.find("完成"));
  EXPECT_NE(kovra::testing::read_or_missing(data / "settings.json").find("\"x\": 1"), std::string::npos);
  h.escape(draw);
  EXPECT_FALSE(app.dialog());

  // A failure opens its own message instead of "完成".
  server.mode = FakeServer::Mode::Silent;
  app.confirm_action(ConfirmAction::ResetStats);
  h.frame(draw);
  h.click("清除", draw);
  h.frame(draw);
  EXPECT_TRUE(h.find("没有清除统计"));
  EXPECT_FALSE(h.find("完成"));
}

TEST_F(WindowTest, TheDownloadDialogIgnoresEscape) {
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  // The download dialog stays open after Escape and one more frame.
  app.open_dialog(dialog::Downloading{"0.9.0", 0, 10});
  h.frame(draw);
  h.escape(draw);
  h.frame(draw);
  EXPECT_TRUE(app.dialog());
}

}  // namespace
}  // namespace kovra::settings
