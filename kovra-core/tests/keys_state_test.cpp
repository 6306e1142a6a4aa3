// Construction and store management of the input processor.
#include <gtest/gtest.h>

#include <filesystem>

#include "kovra/keys.h"
#include "kovra/platform.h"
#include "scenario.h"

namespace kovra {
namespace {

// EditionDefault starts in Chinese here; the explicit start modes give their own mode.
TEST(ProcessorState, StartModeFromSettings) {
  struct Case { StartMode start; Mode mode; };
  for (Case c : {Case{StartMode::EditionDefault, Mode::Chinese}, Case{StartMode::Chinese, Mode::Chinese},
                 Case{StartMode::English, Mode::English}}) {
    Settings s;
    s.start_mode = c.start;
    EXPECT_EQ(Processor::create(Engine(), s).mode, c.mode);
  }
}

// With learn_frequency off, the engine's context ranking, phrase learning and Pinyin word learning
// stay off even though each is set to true. phrase_learn_threshold passes through unchanged.
// Calling apply_settings again with learn_frequency on restores them, and stats_enabled reaches
// p.stats.enabled.
TEST(ProcessorState, LearnFrequencyOffSwitchesOffLearningInTheEngine) {
  Settings s;
  s.learn_frequency = false;
  s.context_ranking = true;
  s.auto_learn_phrases = true;
  s.learn_pinyin_words = true;
  s.phrase_learn_threshold = 4;
  Processor p = Processor::create(Engine(), s);
  EXPECT_FALSE(p.engine.learn_frequency);
  EXPECT_FALSE(p.engine.context_ranking);
  EXPECT_FALSE(p.engine.auto_learn_phrases);
  EXPECT_FALSE(p.engine.learn_pinyin_words);
  EXPECT_EQ(p.engine.phrase_learn_threshold, 4u);
  s.learn_frequency = true;
  s.stats_enabled = false;
  p.apply_settings(s);
  EXPECT_TRUE(p.engine.context_ranking);
  EXPECT_TRUE(p.engine.learn_pinyin_words);
  EXPECT_FALSE(p.stats.enabled);
}

// Each segment's text comes first in order, then the code not yet converted. Both are emptied, so
// a second call would give "".
TEST(ProcessorState, TakeCompositionTextJoinsSegmentsAndCode) {
  Processor p = Processor::create(Engine(), Settings{});
  p.segments = {PinyinSegment{"你", "ni", "ni", 1, "你"}, PinyinSegment{"好", "hao", "hao", 2, "好"}};
  p.code = "ma";
  EXPECT_EQ(p.take_composition_text(), "你好ma");
  EXPECT_TRUE(p.code.empty());
  EXPECT_TRUE(p.segments.empty());
}

class ProcessorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and tests from sharing a folder.
    // remove_all clears anything left by a run that ended before TearDown.
    dir_ = std::filesystem::temp_directory_path() /
           ("kovra_keys_state_" + std::to_string(platform::process_id()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "models");
    std::filesystem::create_directories(dir_ / "user");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ProcessorFiles, OpenWithoutDataFoldersHasNoOptionalStores) {
  // With no data folders, no optional store path is found. pinyin_tried is already true, so the
  // model lookup has run and found nothing, while the user Pinyin path is still set.
  Processor p = Processor::open({}, dir_ / "user");
  EXPECT_FALSE(p.gloss_path);
  EXPECT_FALSE(p.pinyin_lm_path);
  EXPECT_FALSE(p.english_path);
  EXPECT_EQ(p.pinyin_model(), nullptr);
  EXPECT_TRUE(p.pinyin_tried);
  EXPECT_EQ(p.pinyin_user_path, dir_ / "user" / "pinyin-user.tsv");
}

TEST_F(ProcessorFiles, OpenReadsSettingsAndFindsFilesInFolderOrder) {
  // The asserts require write_file to answer false when the write succeeds.
  ASSERT_FALSE(platform::write_file(dir_ / "user" / "settings.json", R"({"startMode":"english","candidatesPerPage":7})"));
  std::filesystem::create_directories(dir_ / "second");
  ASSERT_FALSE(platform::write_file(dir_ / "second" / "gloss.tsv", "a\tb\n"));
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "english.txt", "hello\n"));
  ASSERT_FALSE(platform::write_file(dir_ / "second" / "english.txt", "hello\n"));
  // gloss.tsv exists only in the second folder and is found there. english.txt is in both, and the
  // first folder's copy wins, so folders are searched in the given order.
  std::vector<platform::Path> dirs{dir_ / "models", dir_ / "second"};
  Processor p = Processor::open(dirs, dir_ / "user");
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_EQ(p.settings.candidates_per_page, 7);
  EXPECT_EQ(p.gloss_path, dir_ / "second" / "gloss.tsv");
  EXPECT_EQ(p.english_path, dir_ / "models" / "english.txt");
  EXPECT_EQ(p.data_dirs, dirs);
}

TEST_F(ProcessorFiles, DisabledSavingWritesNothing) {
  Processor p = Processor::open({}, dir_ / "user");
  // After disable_saving, save writes nothing for any of the stores changed below, nor for
  // clear_learned_pinyin, so the user folder stays empty.
  p.disable_saving();
  p.engine.record_choice("a", "工", 1000.0);
  p.stats.record_key(1000.0);
  p.english_user.record("hello", 1.0, 1000.0);
  p.vocab.add("山", GlossEntry{"mountain", "", 1, ""}, 1000.0);
  p.clear_learned_pinyin();
  p.save(1000.0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "user"));
}

// Without disable_saving, the changed stats and English user frequencies each get their file in
// the user folder.
TEST_F(ProcessorFiles, SaveWritesChangedStores) {
  Processor p = Processor::open({}, dir_ / "user");
  p.stats.record_key(1000.0);
  p.english_user.record("hello", 1.0, 1000.0);
  p.save(1000.0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "user" / "stats.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "user" / "english_user_freq.tsv"));
}

}  // namespace
}  // namespace kovra
