/*
 * Checks SettingsFile, which reads settings.json when constructed, hands out the loaded Settings
 * and saves them by writing settings.json.tmp. A save writes pretty JSON with keys in byte order,
 * keeping keys Settings does not know. When the file's time shows a change on disk since it was
 * read, the save keeps the disk's values for keys the caller left unchanged and updates the
 * caller's Settings to match, unless write_whole_next was called first. An unreadable file loads
 * as defaults and is copied to settings.json.bad before the first write.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::read_or_missing;
using kovra::testing::ScratchFolder;

// Moves the file's time so that the next save sees a change made on disk.
void touch_later(const platform::Path& p) {
  auto meta = platform::file_meta(p);
  ASSERT_TRUE(meta);
  // set_file_mtime takes nanoseconds, hence milliseconds × 1,000,000; a false result means
  // success. The ASSERTs return only from this helper, not from the test.
  ASSERT_FALSE(platform::set_file_mtime(p, (meta->mtime_ms + 5000) * 1000000));
}

TEST(SettingsFile, SavesAPrettyObjectInByteOrderKeepingUnknownKeys) {
  ScratchFolder dir("settings-file");
  const auto path = dir / "settings.json";
  put_file(path, R"({"zzFuture": [1, {"b": 2, "a": 1}], "fullWidth": true, "aaOld": "x"})");
  SettingsFile file(path);
  Settings s = file.loaded();
  EXPECT_TRUE(s.full_width);
  s.show_mode_indicator = false;
  ASSERT_TRUE(file.save(s));
  const std::string text = read_or_missing(path);
  // "aaOld" sorts first by bytes, so the object starts with it, indented by two spaces.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"aaOld\": \"x\",\n");
  EXPECT_NE(text.find("\n  \"showModeIndicator\": false,\n"), std::string::npos);
  // Keys inside an unknown value are sorted too ("a" before "b"), with two more spaces per level.
  EXPECT_NE(text.find("\"zzFuture\": [\n    1,\n    {\n      \"a\": 1,\n      \"b\": 2\n    }\n  ]\n}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(Settings::parse_lenient(text), s);
  // No temporary file is left beside settings.json after a successful save.
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
}

// Notepad saves with a byte-order mark: the file is the user's settings all
// the same, nothing is kept aside, and the mark is not written back.
TEST(SettingsFile, AByteOrderMarkIsNoDamage) {
  ScratchFolder dir("settings-file");
  const auto path = dir / "settings.json";
  // UTF-8 byte-order mark followed by the JSON.
  put_file(path, "\xEF\xBB\xBF{\"inputScheme\": \"pinyin\", \"zzFuture\": 1}");
  SettingsFile file(path);
  Settings s = file.loaded();
  EXPECT_EQ(s.input_scheme, InputScheme::Pinyin);
  s.full_width = true;
  ASSERT_TRUE(file.save(s));
  const std::string text = read_or_missing(path);
  // The saved text begins with the brace: the mark is not written back.
  EXPECT_EQ(text.front(), '{');
  EXPECT_NE(text.find("\"zzFuture\": 1"), std::string::npos);
  EXPECT_EQ(Settings::parse_lenient(text), s);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.bad"));
}

TEST(SettingsFile, WritesThroughTheTemporaryFile) {
  ScratchFolder dir("settings-file");
  const auto path = dir / "settings.json";
  put_file(path, R"({"fullWidth": true})");
  SettingsFile file(path);
  // "settings.json.tmp" cannot be created: the save fails and the file stays.
  std::filesystem::create_directories(dir / "settings.json.tmp");
  Settings s = file.loaded();
  s.full_width = false;
  EXPECT_FALSE(file.save(s));
  EXPECT_EQ(read_or_missing(path), R"({"fullWidth": true})");
  std::filesystem::remove(dir / "settings.json.tmp");
  // With the folder gone, the same SettingsFile saves again.
  EXPECT_TRUE(file.save(s));
  EXPECT_FALSE(Settings::parse_lenient(read_or_missing(path)).full_width);
}

TEST(SettingsFile, AKeyTheServerChangedMeanwhileSurvives) {
  ScratchFolder dir("settings-file");
  const auto path = dir / "settings.json";
  put_file(path, R"({"fullWidth": false, "traditionalOutput": false})");
  SettingsFile file(path);
  Settings window = file.loaded();

  // The server writes a shortcut's change and a key of its own.
  put_file(path, R"({"fullWidth": true, "traditionalOutput": false, "serverOnly": 7})");
  // The rewrite alone may leave the file's time unchanged, so it is moved 5 s later to make the
  // change visible to save.
  touch_later(path);
  window.traditional_output = true;  // the user's change in this window
  ASSERT_TRUE(file.save(window));
  Settings on_disk = Settings::parse_lenient(read_or_missing(path));
  EXPECT_TRUE(on_disk.full_width);
  EXPECT_TRUE(on_disk.traditional_output);
  EXPECT_NE(read_or_missing(path).find("\"serverOnly\": 7"), std::string::npos);
  // save also updates the Settings passed in, so the window's record shows fullWidth from disk.
  EXPECT_TRUE(window.full_width) << "the window shows the server's value now";

  // Without a change on disk the window's record is written as it is.
  window.full_width = false;
  ASSERT_TRUE(file.save(window));
  EXPECT_FALSE(Settings::parse_lenient(read_or_missing(path)).full_width);
}

TEST(SettingsFile, AWholeWriteTakesNoValueFromDisk) {
  ScratchFolder dir("settings-file");
  const auto path = dir / "settings.json";
  put_file(path, R"({"traditionalOutput": false})");
  SettingsFile file(path);
  put_file(path, R"({"traditionalOutput": true, "serverOnly": 7})");
  touch_later(path);
  Settings defaults;
  // The next save writes every key from the Settings passed in, but "serverOnly" survives since
  // unknown keys are still kept.
  file.write_whole_next();
  ASSERT_TRUE(file.save(defaults));
  EXPECT_EQ(defaults, Settings{});
  EXPECT_EQ(Settings::parse_lenient(read_or_missing(path)), Settings{});
  EXPECT_NE(read_or_missing(path).find("\"serverOnly\": 7"), std::string::npos);
}

TEST(SettingsFile, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  ScratchFolder dir("settings-file");
  const auto path = dir / "settings.json";
  // Truncated JSON: the file cannot be parsed.
  put_file(path, "{\"fullWidth\": tru");
  SettingsFile file(path);
  EXPECT_EQ(file.loaded(), Settings{});
  Settings s = file.loaded();
  s.full_width = true;
  ASSERT_TRUE(file.save(s));
  // The damaged bytes are kept aside exactly as they were before the new settings replace them.
  EXPECT_EQ(read_or_missing(dir / "settings.json.bad"), "{\"fullWidth\": tru");
  EXPECT_TRUE(Settings::parse_lenient(read_or_missing(path)).full_width);
}

TEST(SettingsFile, AMissingFileGivesDefaultsAndACompleteFirstSave) {
  ScratchFolder dir("settings-file");
  SettingsFile file(dir / "settings.json");
  EXPECT_EQ(file.loaded(), Settings{});
  Settings s = file.loaded();
  ASSERT_TRUE(file.save(s));
  // The first save of a missing file writes every key, exactly as to_pretty_json gives the
  // defaults.
  EXPECT_EQ(read_or_missing(dir / "settings.json"), Settings{}.to_pretty_json());
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.bad"));
}

}  // namespace
}  // namespace kovra::settings
