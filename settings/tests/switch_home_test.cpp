// The user's switches between the settings window and their home: the
// window chooses as a key does, and shows what a key chose elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "fakes.h"
#include "headless.h"
#include "settings/view/app_view.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::read_or_missing;
using testing::FakeServer;
using testing::FakeSystem;
using testing::Headless;

constexpr double kStart = 1760000000.5;  // FakeSystem's clock at first

class SwitchHomeTest : public ::testing::Test {
 protected:
  kovra::testing::ScratchFolder data{"settings-switches"};
  FakeSystem system;
  FakeServer server;
  // Shared with the model through its services below, so held() reads the very home the window
  // offers its choices to.
  std::shared_ptr<ipc::SwitchHome> home = ipc::SwitchHome::of_this_process();
  AppView view;

  AppModel make(Page page = Page::General) {
    Services s = testing::fake_services(server, system);
    s.switch_home = home;
    return AppModel(data.path(), page, std::move(s), false);
  }
  std::function<void(Ui&)> frame_of(AppModel& app) {
    return [this, &app](Ui& ui) { view.frame(ui, app); };
  }
  // The choices the home holds, "name on|off +seconds after kStart" each.
  std::string held() const {
    std::string out;
    // Walks kSwitchRows in table order, so the text follows that order and not the order in which
    // the choices were offered.
    for (const SwitchRow& row : kSwitchRows) {
      std::optional<Choice> c = home->read(row.id);
      // A switch with no choice held is left out, so an empty home gives the empty string.
      if (!c) continue;
      char at[32];
      // The time is a signed offset from kStart: a choice at kStart + 2 prints "+2", one at kStart
      // prints "+0", one at kStart - 5 prints "-5".
      std::snprintf(at, sizeof at, "%+g", c->at - kStart);
      out += (out.empty() ? "" : ", ") + std::string(row.name) + (c->on ? " on " : " off ") + at;
    }
    return out;
  }
  std::string file() const { return read_or_missing(data / "settings.json"); }
};

TEST_F(SwitchHomeTest, ARowChangedInTheWindowIsOfferedAtTheTimeOfTheChange) {
  put_file(data / "settings.json", R"({"fromElsewhere": 1})");
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  h.frame(draw);
  EXPECT_EQ(held(), "") << "opening the window chooses nothing";

  // The clock is set before each click, so the time held is the moment of the change: +2, then +4
  // when the same switch is turned back.
  system.now = kStart + 2;
  h.click("繁体输出/switch", draw);
  EXPECT_EQ(held(), "traditional on +2");
  system.now = kStart + 3;
  h.click("显示中英切换提示/switch", draw);
  EXPECT_EQ(held(), "traditional on +2") << "not a switch of the user's";
  system.now = kStart + 4;
  h.click("繁体输出/switch", draw);
  EXPECT_EQ(held(), "traditional off +4");

  // Both clicks reach the file, including the one on the switch the home ignores.
  const Settings saved = Settings::parse_lenient(file());
  EXPECT_FALSE(saved.traditional_output);
  EXPECT_FALSE(saved.show_mode_indicator);
  EXPECT_NE(file().find("\"fromElsewhere\": 1"), std::string::npos) << "the file is written as without a home";
}

TEST_F(SwitchHomeTest, RestoringTheDefaultsOffersTheSwitchesItChanged) {
  // Among the user's switches only pinyin and full width differ from the defaults; the mode
  // indicator differs too but is not one of them, so it is never offered.
  put_file(data / "settings.json", R"({"inputScheme": "pinyin", "fullWidth": true, "showModeIndicator": false})");
  AppModel app = make();
  app.take_switches();
  const Settings before = app.settings;
  // The restore goes through confirm, take, run and settle while the clock still reads kStart,
  // hence both choices at +0.
  app.confirm_action(ConfirmAction::RestoreDefaults);
  auto d = app.take_dialog();
  app.apply(intent::Run{ConfirmAction::RestoreDefaults});
  app.settle_dialog(std::move(*d), DialogOutcome{true, dialog::Message{"完成", "已经处理好了。"}});
  EXPECT_EQ(held(), "pinyin off +0, full_width off +0");

  // The end of the frame saves again, and has no later time to give them.
  system.now = kStart + 1;
  // before is the snapshot from ahead of the restore, so this save sees the changes again; the
  // held times must stay at +0 and not move to +1.
  app.save_if_changed(before);
  EXPECT_EQ(held(), "pinyin off +0, full_width off +0");
  // After the restore the file reads back as default Settings.
  EXPECT_EQ(Settings::parse_lenient(file()), Settings{});
}

TEST_F(SwitchHomeTest, AChoiceMadeElsewhereShowsWithoutASaveOrAnOffer) {
  put_file(data / "settings.json", R"({"fromElsewhere": 1, "fullWidth": true})");
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  h.frame(draw);
  EXPECT_FALSE(app.switches_moved());

  // Keys in another application: Ctrl+Shift+P, and Shift+Space to where
  // the window already is.
  home->offer(UserSwitch::Pinyin, Choice{true, kStart - 5}, kStart);
  home->offer(UserSwitch::FullWidth, Choice{true, kStart - 4}, kStart);
  EXPECT_TRUE(app.switches_moved()) << "the window has a frame to draw";
  h.frame(draw);
  EXPECT_EQ(app.settings.input_scheme, InputScheme::Pinyin);
  EXPECT_FALSE(app.switches_moved());
  EXPECT_EQ(file(), R"({"fromElsewhere": 1, "fullWidth": true})") << "not the user's change in this window";
  // The choices taken from elsewhere stay held with their own times, -5 and -4.
  EXPECT_EQ(held(), "pinyin on -5, full_width on -4");

  // The next save writes the record whole, the scheme with it.
  system.now = kStart + 1;
  // A click on a switch the home does not hold causes the next save, at kStart + 1.
  h.click("显示中英切换提示/switch", draw);
  const Settings saved = Settings::parse_lenient(file());
  EXPECT_EQ(saved.input_scheme, InputScheme::Pinyin);
  EXPECT_FALSE(saved.show_mode_indicator);
  EXPECT_NE(file().find("\"fromElsewhere\": 1"), std::string::npos);
  EXPECT_EQ(held(), "pinyin on -5, full_width on -4") << "taken, not chosen again";
}

}  // namespace
}  // namespace kovra::settings
