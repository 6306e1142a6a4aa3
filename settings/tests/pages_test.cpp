/*
 * Checks the static settings catalogue against the setting fields, then a few pure helpers and
 * AppModel's page actions. rows_by_key indexes every keyed row of the pages in kAllPages, and
 * differing_keys compares two Settings field by field through their JSON form, so a test can prove
 * a row's edit changes its own key and nothing else. The later tests cover the gloss and flash
 * coupling, the version-click counter, and PageActions, which builds an AppModel on the About page
 * over a fake server and system.
 */
#include "settings/pages.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fakes.h"
#include "kovra/base/version.h"
#include "settings/model.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::ScratchFolder;
using testing::FakeServer;
using testing::FakeSystem;

// The pages the catalogue tests walk; a page left out here escapes every catalogue check.
constexpr Page kAllPages[] = {Page::General,    Page::Wubi, Page::Pinyin, Page::Library, Page::Vocab,
                              Page::Appearance, Page::Keys, Page::Stats,  Page::About};

// Every row that edits a setting, with where it stands.
std::multimap<std::string_view, const OptionRowSpec*> rows_by_key() {
  // A multimap keeps duplicates, so a key edited by two rows counts twice and fails the
  // exactly-one check; rows without a key, such as buttons, are skipped.
  std::multimap<std::string_view, const OptionRowSpec*> out;
  for (Page p : kAllPages)
    for (const SectionSpec& s : page_sections(p))
      for (const OptionRowSpec& r : s.rows)
        if (!r.key.empty()) out.emplace(r.key, &r);
  return out;
}

// The keys whose JSON values differ between two records.
std::set<std::string> differing_keys(const Settings& a, const Settings& b) {
  std::set<std::string> keys;
  // Each field's key is looked up in both JSON values and dereferenced, which assumes
  // to_json_value writes every field.
  const json::Value ja = a.to_json_value(), jb = b.to_json_value();
  for (const SettingField& f : setting_fields())
    if (!(*ja.find(f.key) == *jb.find(f.key))) keys.insert(std::string(f.key));
  return keys;
}

TEST(Catalogue, EveryKeyButThreeIsEditedByExactlyOneRowOfItsKind) {
  const auto rows = rows_by_key();
  std::set<std::string_view> without_row(std::begin(kKeysWithoutRow), std::end(kKeysWithoutRow));
  // Keys listed in kKeysWithoutRow must have no row; each other field needs exactly one row whose
  // kind fits: a flag gets a toggle, an enumeration or integer a choice, and text a hotkey.
  for (const SettingField& f : setting_fields()) {
    const auto n = rows.count(f.key);
    if (without_row.contains(f.key)) {
      EXPECT_EQ(n, 0u) << f.key;
      continue;
    }
    ASSERT_EQ(n, 1u) << f.key;
    const OptionRowSpec& row = *rows.find(f.key)->second;
    switch (f.kind) {
      case SettingKind::Flag:
        EXPECT_EQ(row.kind, RowKind::Toggle) << f.key;
        break;
      case SettingKind::Enumeration:
      case SettingKind::Integer:
        EXPECT_EQ(row.kind, RowKind::Choice) << f.key;
        break;
      case SettingKind::Text:
        EXPECT_EQ(row.kind, RowKind::Hotkey) << f.key;
        break;
    }
  }
  // The reverse direction: a row whose key matches no setting field is reported.
  for (const auto& [key, row] : rows) {
    const bool known = std::any_of(setting_fields().begin(), setting_fields().end(),
                                   [&](const SettingField& f) { return f.key == key; });
    EXPECT_TRUE(known) << "row " << row->title << " edits an unknown key " << key;
  }
}

TEST(Catalogue, EachRowEditsOnlyItsOwnField) {
  for (const auto& [key, row] : rows_by_key()) {
    Settings s;
    // These two fields are moved off their defaults first, so the comparison also covers keys that
    // have no row.
    s.llm_suggestions_enabled = false;  // loaded values of the keys without a row
    s.schema_version = 7;
    const Settings before = s;
    switch (row->kind) {
      case RowKind::Toggle: {
        bool* flag = flag_field(s, key);
        ASSERT_TRUE(flag) << key;
        *flag = !*flag;
        break;
      }
      case RowKind::Choice: {
        // The drop-down's table is found by the row's text and must edit the row's key; the first
        // item unlike the current value is chosen, so the edit is a real change.
        const ChoiceTable* table = find_choice_table(row->text);
        ASSERT_TRUE(table) << row->text;
        EXPECT_EQ(table->key, key) << "the drop-down's table edits the row's key";
        const std::int64_t current = *number_value(s, key);
        const auto other = std::find_if(table->items.begin(), table->items.end(),
                                        [&](const ChoiceItem& i) { return i.value != current; });
        ASSERT_NE(other, table->items.end());
        ASSERT_TRUE(set_number_value(s, key, other->value)) << key;
        break;
      }
      case RowKind::Hotkey:
        ASSERT_TRUE(text_field(s, key));
        *text_field(s, key) = "ctrl+alt+a";
        break;
      default:
        FAIL() << "row " << row->title << " edits " << key << " without an editing widget";
    }
    // Exactly one key, the row's own, may differ afterwards.
    EXPECT_EQ(differing_keys(before, s), std::set<std::string>{std::string(key)}) << row->title;
  }
}

TEST(Catalogue, DropDownItemsAreValuesTheSettingCanHold) {
  EXPECT_EQ(choice_tables().size(), 10u);
  for (const ChoiceTable& t : choice_tables()) {
    const auto field = std::find_if(setting_fields().begin(), setting_fields().end(),
                                    [&](const SettingField& f) { return f.key == t.key; });
    ASSERT_NE(field, setting_fields().end()) << t.id;
    std::set<std::int64_t> seen;
    // Every item must be unique and settable, and it must be in range: below the number of texts
    // for an enumeration, within min and max for an integer.
    for (const ChoiceItem& i : t.items) {
      EXPECT_TRUE(seen.insert(i.value).second) << t.id << " offers " << i.value << " twice";
      Settings s;
      ASSERT_TRUE(set_number_value(s, t.key, i.value)) << t.id << " " << i.value;
      if (field->kind == SettingKind::Enumeration) {
        EXPECT_LT(i.value, static_cast<std::int64_t>(field->texts.size()));
      } else {
        EXPECT_GE(i.value, field->min);
        EXPECT_LE(i.value, field->max);
      }
    }
  }
  // The level table skips 2, and the enumerations read back as their texts.
  const ChoiceTable* level = find_choice_table("level");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->items.size(), 5u);
  Settings s;
  // 2 is refused because the scheme enumeration has no third value; the second scheme item reads
  // back as Pinyin and the fourth toggle item as "none".
  EXPECT_FALSE(set_number_value(s, "inputScheme", 2)) << "no third scheme";
  ASSERT_TRUE(set_number_value(s, "inputScheme", find_choice_table("scheme")->items[1].value));
  EXPECT_EQ(s.input_scheme, InputScheme::Pinyin);
  ASSERT_TRUE(set_number_value(s, "toggleKey", find_choice_table("toggle")->items[3].value));
  EXPECT_EQ(enum_text(s.toggle_key), "none");
}

TEST(Catalogue, ButtonsRaiseAnActionAndVocabSwitchesReportTheirChange) {
  std::set<PageAction> actions;
  for (Page p : kAllPages)
    for (const SectionSpec& s : page_sections(p))
      for (const OptionRowSpec& r : s.rows) {
        // Each button-like row raises its own action, none twice, 16 in all; only the two gloss
        // rows report a change, which the coupling below needs.
        if (r.kind == RowKind::Button || r.kind == RowKind::VocabBook || r.kind == RowKind::UpdateButton) {
          EXPECT_NE(r.action, PageAction::None) << r.title;
          EXPECT_TRUE(actions.insert(r.action).second) << r.title;
        }
        EXPECT_EQ(r.reports_change, r.key == "showGloss" || r.key == "glossFlashOnCommit") << r.title;
      }
  EXPECT_EQ(actions.size(), 16u);
}

TEST(VocabCoupling, TruthTable) {
  struct Case {
    bool gloss, flash;  // after the clicks of the frame
    bool gloss_changed, flash_changed;
    bool want_gloss, want_flash;
  } cases[] = {
      {false, true, false, true, true, true},     // flash switched on alone: both on
      {false, false, true, false, false, false},  // gloss switched off: both off
      {false, true, true, false, false, false},   // gloss off while flash was on: flash goes too
      {true, false, false, true, true, false},    // flash switched off: gloss stays
      {true, false, true, false, true, false},    // gloss switched on: flash stays off
      {false, true, false, false, false, true},   // no change this frame: loaded values stay
      {false, true, true, true, false, false},    // both clicked: the gloss's change wins
  };
  // The rules: switching flash on turns gloss on, switching gloss off turns flash off, a gloss
  // change wins when both change, and with no change the loaded values stay.
  for (const Case& c : cases) {
    Settings s;
    s.show_gloss = c.gloss;
    s.gloss_flash_on_commit = c.flash;
    couple_gloss_flash(s, c.gloss_changed, c.flash_changed);
    EXPECT_EQ(s.show_gloss, c.want_gloss) << c.gloss << c.flash << c.gloss_changed << c.flash_changed;
    EXPECT_EQ(s.gloss_flash_on_commit, c.want_flash) << c.gloss << c.flash << c.gloss_changed << c.flash_changed;
  }
}

TEST(VersionClicks, FourWithinTwoSecondsToggle) {
  struct Case {
    std::vector<double> times;
    int toggles;
  } cases[] = {
      {{0, 0.5, 1.0, 1.5}, 1},      {{0, 0.5, 1.0, 1.5, 1.6, 1.7, 1.8, 1.9}, 2},  // four more hide them again
      {{0, 0.5, 1.0, 1.5, 1.6}, 1},                     // a fifth quick click starts a new count
      {{0, 2, 4, 6, 8, 10}, 0},                         // 2 s apart never toggle
      {{0, 0.1, 0.2, 2.0}, 0},                          // the first one is exactly 2 s old
      {{0, 0.1, 0.2, 1.99}, 1},     {{5, 4, 3, 2}, 1},  // a clock that went back: later clicks count as new
  };
  // version_click keeps its history in clicks and returns whether this click toggles. Four clicks
  // within less than 2 s toggle and start a fresh count, so 1.6 to 1.9 toggle a second time while
  // a lone fifth click does not; clicks exactly 2 s after the first do not count together.
  for (const Case& c : cases) {
    std::vector<double> clicks;
    int toggles = 0;
    for (double t : c.times) toggles += version_click(clicks, t);
    EXPECT_EQ(toggles, c.toggles) << ::testing::PrintToString(c.times);
  }
}

// ---- the page actions in the core ----

class PageActions : public ::testing::Test {
 protected:
  ScratchFolder data{"settings-pages"};
  FakeSystem system;
  FakeServer server;
  std::string diagnostics_asked;

  AppModel make() {
    Services s = testing::fake_services(server, system);
    // Records the folder and budget asked for, so a test can check both.
    s.diagnostics = [this](const platform::Path& dir, std::size_t budget) {
      diagnostics_asked = platform::path_to_utf8(dir) + " " + std::to_string(budget);
      return std::string("诊断 ") + std::to_string(budget);
    };
    return AppModel(data.path(), Page::About, std::move(s), false);
  }
  static std::string message(const AppModel& app) {
    if (!app.dialog()) return "none";
    // Only messages print as title and text; any other dialog prints as its variant index.
    if (auto* m = std::get_if<dialog::Message>(&*app.dialog())) return m->title + ": " + m->text;
    return "dialog #" + std::to_string(app.dialog()->index());
  }
};

TEST_F(PageActions, UsagePreviewNeedsARunningServersText) {
  AppModel app = make();
  const bool sends = app.settings.send_usage_stats;
  // A server that is not running and one that stays silent give the same message.
  for (auto mode : {FakeServer::Mode::NotRunning, FakeServer::Mode::Silent}) {
    server.mode = mode;
    app.page_action(PageAction::PreviewUsage);
    EXPECT_EQ(message(app), "暂时看不到: 输入法还没在运行（打一个字再试）。");
  }
  server.mode = FakeServer::Mode::Answers;
  server.answer = ipc::RespText{""};
  app.page_action(PageAction::PreviewUsage);
  // An empty text answer counts as no preview; a non-empty one opens the preview with the text
  // unchanged, and the setting is never touched.
  EXPECT_EQ(message(app), "暂时看不到: 输入法还没在运行（打一个字再试）。") << "an empty answer";
  server.answer = ipc::RespText{"{\n  \"day\": 1\n}"};
  app.page_action(PageAction::PreviewUsage);
  ASSERT_TRUE(app.dialog() && std::holds_alternative<dialog::TelemetryPreview>(*app.dialog()));
  EXPECT_EQ(std::get<dialog::TelemetryPreview>(*app.dialog()).text, "{\n  \"day\": 1\n}");
  EXPECT_EQ(app.settings.send_usage_stats, sends);
}

TEST_F(PageActions, CopyPutsTheShortDiagnosticsOnTheClipboard) {
  AppModel app = make();
  app.page_action(PageAction::CopyDiagnostics);
  // The clipboard copy asks for diagnostics of the data folder with a 20000 budget, far less than
  // the 400000 a feedback upload uses.
  EXPECT_EQ(system.clipboard, "诊断 20000");
  EXPECT_EQ(diagnostics_asked, platform::path_to_utf8(data.path()) + " 20000");
  EXPECT_EQ(message(app), "诊断信息已复制: 可以粘贴到反馈里。");
}

TEST_F(PageActions, UpdateButtonChecksOrOffers) {
  AppModel app = make();
  app.update.latest = desktop::Release{};
  app.update.latest->version = std::string(kVersion);
  // A release equal to kVersion is no offer, so the button starts a check and net_job holds an
  // UpdateCheckJob.
  EXPECT_FALSE(app.update_offer()) << "the same version is no offer";
  app.page_action(PageAction::CheckUpdate);
  EXPECT_TRUE(std::holds_alternative<UpdateCheckJob>(app.net_job)) << "without an offer it checks";
  // net_job is reset by hand so that the next press could start another check.
  app.net_job = std::monostate{};
  app.update.latest->version = "99.0.0";
  ASSERT_TRUE(app.update_offer());
  // With a newer release known, the button shows the offer instead and starts no job.
  app.page_action(PageAction::CheckUpdate);
  ASSERT_TRUE(app.dialog() && std::holds_alternative<dialog::UpdateOffer>(*app.dialog()));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app.net_job));
}

TEST_F(PageActions, ConfirmedButtonsAskFirstAndFoldersOpenInTheExplorer) {
  AppModel app = make();
  app.page_action(PageAction::ClearLearned);
  ASSERT_TRUE(app.dialog() && std::holds_alternative<dialog::Confirm>(*app.dialog()));
  EXPECT_EQ(std::get<dialog::Confirm>(*app.dialog()).action, ConfirmAction::ClearLearned);
  // The second confirm replaces the first, carrying its own action.
  app.page_action(PageAction::ResetStats);
  EXPECT_EQ(std::get<dialog::Confirm>(*app.dialog()).action, ConfirmAction::ResetStats);

  put_file(data / "vocab.tsv", "apple\n");
  // An existing vocab.tsv is selected in the explorer rather than its folder opened.
  app.page_action(PageAction::ShowVocabBook);
  ASSERT_EQ(system.explorer.size(), 1u);
  EXPECT_NE(system.explorer[0].find("/select,"), std::string::npos);
  EXPECT_NE(system.explorer[0].find("vocab.tsv"), std::string::npos);

  system.dir.reset();
  // Without a program folder nothing is opened; with one but no NOTICE.txt inside, the folder
  // itself opens.
  app.page_action(PageAction::ShowNotice);
  EXPECT_EQ(system.explorer.size(), 1u) << "no program folder: nothing is shown";
  system.dir = data.path();
  app.page_action(PageAction::ShowNotice);
  ASSERT_EQ(system.explorer.size(), 2u);
  EXPECT_EQ(system.explorer[1].find("/select,"), std::string::npos) << "a missing NOTICE.txt opens the folder";
}

}  // namespace
}  // namespace kovra::settings
