#include "server/maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"
#include "testing/scratch.h"

namespace kovra::server {
namespace {

using testing::ScratchFolder;

struct Fixture {
  ScratchFolder dir{"server-maint"};
  platform::Path path = dir / "settings.json";
  ServerState state{Processor::create(Engine(), Settings{}), 0.0};
  std::vector<std::string> log;
  double mono = 1.0;
  bool exited = false;
  MaintenanceHooks hooks{[this](const std::string& s) { log.push_back(s); }, [this] { exited = true; },
                         [] { return 1.7e9; }, [this] { return mono; }};

  // The server follows the file from here on.
  void follow() { state.settings_file.emplace(SettingsFollower::create(path, state.processor, hooks.log)); }
  // Ctrl+Shift+E, the gloss's key, pressed at `at`.
  void gloss_key(double at = 1.7e9 - 1) {
    (void)state.processor.process(EventKey{Key::character(U'E'), Mods{.shift = true, .ctrl = true}}, at);
  }
  void write(std::string_view text, std::int64_t stamp_s) {
    testing::put_file(path, text);
    ASSERT_FALSE(platform::set_file_mtime(path, stamp_s * 1'000'000'000LL));
  }
  std::string file() { return testing::read_or_missing(path); }
};

TEST(Maintenance, ReloadsWhenTheFileTimeChanges) {
  Fixture f;
  f.write(R"({"candidatesPerPage":7})", 1'600'000'000);
  f.state.processor.apply_settings(Settings::parse_lenient(f.file()));
  f.follow();
  // The file as found at start is the one the processor was built from.
  EXPECT_FALSE(maintenance_tick(f.state, false, f.hooks));
  EXPECT_TRUE(f.log.empty());

  f.write(R"({"candidatesPerPage":7,"showGloss":true})", 1'600'000'010);
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_TRUE(f.state.processor.settings.show_gloss);
  EXPECT_EQ(f.log, (std::vector<std::string>{"settings reloaded"}));
}

// A file that cannot be read (a save cut short, an editor mid-write, another
// encoding, deleted) chooses nothing: the settings in effect stay, the
// reason is logged once, and nothing is written over it until the user's
// settings change, when it is kept aside first. Readable again, it counts
// from what the server last saw of it.
TEST(Maintenance, UnreadableFileChoosesNothing) {
  struct Case {
    const char* name;
    std::string bytes;  // none: the file deleted
    const char* reason;
  };
  const Case cases[] = {
      {"truncated", R"({"inputScheme":"wubi",)", "settings.json is not JSON ("},
      {"not an object", "[1,2]", "settings.json is not a JSON object"},
      {"not UTF-8", "{\"screenshotHotkey\":\"\xC4\xE3\"}", "settings.json is not UTF-8"},
      {"empty", "", "settings.json is not JSON ("},
      {"deleted", "-", "settings.json is missing"},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.write(R"({"candidatesPerPage":7,"inputScheme":"pinyin","traditionalOutput":true})", 1'600'000'000);
    f.state.processor.apply_settings(Settings::load(f.path));
    f.follow();
    if (k.bytes == "-")
      std::filesystem::remove(f.path);
    else
      f.write(k.bytes, 1'600'000'010);
    for (int tick = 0; tick < 2; ++tick) maintenance_tick(f.state, false, f.hooks);
    const Settings& s = f.state.processor.settings;
    EXPECT_EQ(s.candidates_per_page, 7) << k.name;
    EXPECT_TRUE(f.state.processor.switch_value(UserSwitch::Pinyin) && s.traditional_output) << k.name;
    EXPECT_FALSE(f.state.processor.choice(UserSwitch::Pinyin).chosen()) << k.name;
    ASSERT_EQ(f.log.size(), 1u) << k.name;
    EXPECT_TRUE(f.log[0].starts_with(k.reason)) << f.log[0];
    EXPECT_TRUE(f.log[0].ends_with(": not reloaded, the settings in effect stay")) << f.log[0];
    if (k.bytes == "-")
      EXPECT_FALSE(std::filesystem::exists(f.path)) << k.name;
    else
      EXPECT_EQ(f.file(), k.bytes) << k.name;  // nothing written over it

    // The user's next switch is saved, the unreadable file kept aside.
    f.log.clear();
    f.gloss_key();
    maintenance_tick(f.state, false, f.hooks);
    EXPECT_EQ(f.log, (std::vector<std::string>{"settings saved (showGloss)"})) << k.name;
    const Settings saved = Settings::parse_lenient(f.file());
    EXPECT_TRUE(saved.show_gloss && saved.traditional_output && saved.candidates_per_page == 7) << k.name;
    if (k.bytes != "-" && !k.bytes.empty())
      EXPECT_EQ(testing::read_or_missing(f.dir / "settings.json.bad"), k.bytes) << k.name;
  }
}

// A model file passed over at the start (here a shipped Wubi image with no
// record of its source) reaches the log at the next tick, once.
TEST(Maintenance, RefusedShippedImageIsLoggedOnce) {
  Fixture f;
  (void)Processor::take_load_notes();
  testing::ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(f.dir / "cache"));
  std::filesystem::create_directories(f.dir / "models");
  testing::put_file(f.dir / "models" / "wubi86.tsv", "wq\t你\t10\n");
  testing::put_file(f.dir / "models" / "wubi86.bin", "TXTB");
  const std::vector<platform::Path> dirs{f.dir / "models"};
  (void)Processor::open(dirs, f.dir / "user");
  f.follow();
  maintenance_tick(f.state, false, f.hooks);
  maintenance_tick(f.state, false, f.hooks);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_TRUE(f.log[0].starts_with("shipped image ")) << f.log[0];
  EXPECT_NE(f.log[0].find("wubi86.bin refused (no record of its sources): its sources are used"), std::string::npos)
      << f.log[0];
}

TEST(Maintenance, KeyMadeChangeIsWrittenBackKeepingUnknownKeys) {
  Fixture f;
  f.write(R"({"someFutureKey":[1,2],"showGloss":false})", 1'600'000'000);
  f.follow();
  f.gloss_key();
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_EQ(f.log, (std::vector<std::string>{"settings saved (showGloss)"}));
  const std::string text = f.file();
  EXPECT_NE(text.find("someFutureKey"), std::string::npos) << text;
  EXPECT_TRUE(Settings::parse_lenient(text).show_gloss);
  EXPECT_EQ(testing::file_names(f.dir.path()), std::vector<std::string>{"settings.json"});

  // Its own write does not come back as a reload.
  f.log.clear();
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_TRUE(f.log.empty());
}

// A file the server could not read may still hold the user's settings: the
// write-back keeps it aside before it writes the record.
TEST(Maintenance, KeyMadeChangeKeepsAnUnreadableFileAside) {
  const std::u16string wide = u"{\"showGloss\":false,\"candidatesPerPage\":7}";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : wide) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-16", utf16},
      {"GBK", "{\"candidatesPerPage\":7,\"screenshotHotkey\":\"\xC4\xE3\"}"},
      {"truncated", R"({"someFutureKey":[1,2],"candidatesPerPage":7,"showGl)"},
      {"junk", "candidatesPerPage = 7"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.write(c.bytes, 1'600'000'000);
    f.follow();
    f.gloss_key();
    maintenance_tick(f.state, false, f.hooks);
    ASSERT_EQ(f.log.size(), 2u) << c.what;
    EXPECT_TRUE(f.log[0].starts_with("settings.json is not ")) << f.log[0];  // found so at the start
    EXPECT_EQ(f.log[1], "settings saved (showGloss)") << c.what;
    EXPECT_EQ(testing::read_or_missing(f.dir / "settings.json.bad"), c.bytes) << c.what;
    EXPECT_TRUE(Settings::parse_lenient(f.file()).show_gloss) << c.what;
    EXPECT_EQ(testing::file_names(f.dir.path()), (std::vector<std::string>{"settings.json", "settings.json.bad"}))
        << c.what;
  }
}

TEST(Maintenance, KeyMadeChangeCreatesAMissingFile) {
  Fixture f;
  f.follow();
  f.gloss_key();
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_TRUE(Settings::parse_lenient(f.file()).show_gloss);
}

TEST(Maintenance, FailedWriteBackIsRetriedAtTheNextTick) {
  Fixture f;
  f.write(R"({"keep":1})", 1'600'000'000);
  f.follow();
  // A folder where the temporary file would go makes the write fail.
  const platform::Path tmp = f.dir / ("settings.tmp" + std::to_string(platform::process_id()));
  std::filesystem::create_directories(tmp / "x");
  f.gloss_key();
  // Told once for the streak, with its reason.
  for (int tick = 0; tick < 3; ++tick) maintenance_tick(f.state, false, f.hooks);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_TRUE(f.log[0].starts_with("settings not saved: ")) << f.log[0];
  EXPECT_GT(f.log[0].size(), std::string("settings not saved: ").size());
  EXPECT_EQ(f.file(), R"({"keep":1})");  // the old file is whole

  std::filesystem::remove_all(tmp);
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_EQ(f.log.back(), "settings saved (showGloss)");
  EXPECT_TRUE(Settings::parse_lenient(f.file()).show_gloss);
  // A new streak is told again.
  std::filesystem::create_directories(tmp / "x");
  f.gloss_key(1.7e9);
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_EQ(f.log.size(), 3u);
  EXPECT_TRUE(f.log.back().starts_with("settings not saved: ")) << f.log.back();
}

// A switch is the user's latest choice: the file wins for a switch it
// changed after the key was pressed, the key for one the file did not
// change (the settings program rewrote its copy for another setting) or
// changed before the key. The key's choice left in place goes back to the
// file in the same tick.
TEST(Maintenance, FileChangeWinsOnlyForTheSwitchesItChangedAfterTheKey) {
  struct Case {
    const char* name;
    std::vector<double> gloss_keys;  // Ctrl+Shift+E at these times
    const char* file;                // written at 1'600'000'005
    bool gloss;
  };
  const Case cases[] = {
      {"another setting changed", {1'600'000'003.0}, R"({"showGloss":false,"x":1})", true},
      {"the switch changed after the key", {1'600'000'002.0, 1'600'000'003.0}, R"({"showGloss":true})", true},
      {"the switch changed before the key", {1'600'000'002.0, 1'600'000'006.0}, R"({"showGloss":true})", false},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.write(R"({"showGloss":false})", 1'600'000'000);
    f.follow();
    for (double at : k.gloss_keys)
      (void)f.state.processor.process(EventKey{Key::character(U'E'), Mods{.shift = true, .ctrl = true}}, at);
    f.write(k.file, 1'600'000'005);
    maintenance_tick(f.state, false, f.hooks);
    EXPECT_EQ(f.state.processor.settings.show_gloss, k.gloss) << k.name;
    const bool file_gloss = Settings::parse_lenient(k.file).show_gloss;
    std::vector<std::string> said{"settings reloaded"};
    if (file_gloss != k.gloss) said.push_back("settings saved (showGloss)");
    EXPECT_EQ(f.log, said) << k.name;
    EXPECT_EQ(Settings::parse_lenient(f.file()).show_gloss, k.gloss) << k.name;
  }
}

// The scheme changed in the file (the settings program) while a word is
// being typed: the word ends in the scheme it was begun in, and the next
// one is typed in the file's. Both ways.
TEST(Maintenance, SchemeChangedInTheFileWaitsForTheWord) {
  for (const bool to_pinyin : {true, false}) {
    Fixture f;
    f.state.processor = scenario::processor_with("wq 你\nwqvb 你好\n");
    f.state.processor.install_pinyin_model(testing::fixture_model());
    f.write(to_pinyin ? R"({"inputScheme":"wubi"})" : R"({"inputScheme":"pinyin"})", 1'600'000'000);
    f.state.processor.apply_settings(Settings::load(f.path));
    f.follow();
    auto type = [&](std::string_view keys) {
      std::string committed;
      for (char c : keys)
        for (const Action& a : f.state.processor.process(scenario::key(std::string(1, c)), 1.7e9).actions)
          if (const auto* commit = std::get_if<ActionCommit>(&a)) committed += commit->text;
      return committed;
    };
    EXPECT_EQ(type(to_pinyin ? "w" : "ni"), "");
    f.write(to_pinyin ? R"({"inputScheme":"pinyin"})" : R"({"inputScheme":"wubi"})", 1'600'000'010);
    maintenance_tick(f.state, false, f.hooks);
    EXPECT_EQ(f.log, (std::vector<std::string>{"settings reloaded"}));
    EXPECT_EQ(type(to_pinyin ? "qvb" : "hao "), "你好") << to_pinyin;
    EXPECT_EQ(type(to_pinyin ? "nihao " : "wqvb"), "你好") << to_pinyin;
  }
}

TEST(Maintenance, FailedSaveIsLoggedOncePerStreak) {
  Fixture f;
  f.follow();
  StatsStore& stats = f.state.processor.stats;
  // A folder where the statistics file belongs: every save of it fails.
  std::filesystem::create_directories(f.dir / "stats.json");
  stats.set_path(f.dir / "stats.json");
  stats.record_key(1.7e9);
  for (int tick = 0; tick < 3; ++tick) maintenance_tick(f.state, false, f.hooks);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_TRUE(f.log[0].starts_with("save failed: ")) << f.log[0];
  EXPECT_GT(f.log[0].size(), std::string("save failed: ").size());

  std::filesystem::remove_all(f.dir / "stats.json");
  maintenance_tick(f.state, false, f.hooks);
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_EQ(f.log.size(), 2u);
  EXPECT_EQ(f.log.back(), "save works again");
  EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "stats.json"));

  // A new streak is told again.
  std::filesystem::remove(f.dir / "stats.json");
  std::filesystem::create_directories(f.dir / "stats.json");
  stats.record_key(1.7e9);
  maintenance_tick(f.state, false, f.hooks);
  maintenance_tick(f.state, false, f.hooks);
  EXPECT_EQ(f.log.size(), 3u);
  EXPECT_TRUE(f.log.back().starts_with("save failed: ")) << f.log.back();
}

TEST(Maintenance, IdleExitInTheTestProfile) {
  Fixture f;
  f.follow();
  f.mono = 30.0;
  EXPECT_FALSE(maintenance_tick(f.state, true, f.hooks));
  f.mono = 31.0;
  f.state.live_clients = 1;
  EXPECT_FALSE(maintenance_tick(f.state, true, f.hooks));
  EXPECT_FALSE(maintenance_tick(f.state, false, f.hooks));
  f.state.live_clients = 0;
  EXPECT_TRUE(maintenance_tick(f.state, true, f.hooks));
  EXPECT_TRUE(f.exited);
  EXPECT_EQ(f.log.back(), "test profile idle: exiting");
}

}  // namespace
}  // namespace kovra::server
