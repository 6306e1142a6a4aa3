// Construction and store management of the input processor.
#include "kovra/input/processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "kovra/base/bytes.h"
#include "kovra/base/platform.h"
#include "kovra/lexicon/table.h"
#include "testing/hang_guard.h"
#include "testing/held_threads.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

TEST(ProcessorState, StartModeFromSettings) {
  struct Case {
    StartMode start;
    Mode mode;
  };
  for (Case c : {Case{StartMode::EditionDefault, Mode::Chinese}, Case{StartMode::Chinese, Mode::Chinese},
                 Case{StartMode::English, Mode::English}}) {
    Settings s;
    s.start_mode = c.start;
    EXPECT_EQ(Processor::create(Engine(), s).mode, c.mode);
  }
}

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

TEST(ProcessorState, TakeCompositionTextJoinsSegmentsAndCode) {
  Processor p = Processor::create(Engine(), Settings{});
  p.composition.segments = {PinyinSegment{"你", "ni", "ni", 1, "你"}, PinyinSegment{"好", "hao", "hao", 2, "好"}};
  p.composition.code = "ma";
  EXPECT_EQ(p.take_composition_text(), "你好ma");
  EXPECT_TRUE(p.composition.code.empty());
  EXPECT_TRUE(p.composition.segments.empty());
}

class ProcessorFiles : public ::testing::Test {
 protected:
  Processor open_models() {
    std::vector<platform::Path> dirs{dir_ / "models"};
    return Processor::open(dirs, dir_ / "user");
  }
  testing::ScratchInstall install_{"keys-state"};
  std::filesystem::path dir_ = install_.path();
};

TEST_F(ProcessorFiles, OpenWithoutDataFoldersHasNoOptionalStores) {
  Processor p = Processor::open({}, dir_ / "user");
  EXPECT_FALSE(p.paths.gloss);
  EXPECT_FALSE(p.paths.pinyin_lm);
  EXPECT_FALSE(p.paths.english);
  EXPECT_EQ(p.pinyin_model(), nullptr);
  EXPECT_TRUE(p.pinyin_tried);
  EXPECT_EQ(p.paths.pinyin_user, dir_ / "user" / "pinyin-user.tsv");
}

TEST_F(ProcessorFiles, OpenReadsSettingsAndFindsFilesInFolderOrder) {
  ASSERT_FALSE(
      platform::write_file(dir_ / "user" / "settings.json", R"({"startMode":"english","candidatesPerPage":7})"));
  std::filesystem::create_directories(dir_ / "second");
  ASSERT_FALSE(platform::write_file(dir_ / "second" / "gloss.tsv", "a\tb\n"));
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "english.txt", "hello\n"));
  ASSERT_FALSE(platform::write_file(dir_ / "second" / "english.txt", "hello\n"));
  std::vector<platform::Path> dirs{dir_ / "models", dir_ / "second"};
  Processor p = Processor::open(dirs, dir_ / "user");
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_EQ(p.settings.candidates_per_page, 7);
  EXPECT_EQ(p.paths.gloss, dir_ / "second" / "gloss.tsv");
  EXPECT_EQ(p.paths.english, dir_ / "models" / "english.txt");
  EXPECT_EQ(p.paths.data_dirs, dirs);
}

TEST_F(ProcessorFiles, DisabledSavingWritesNothing) {
  Processor p = Processor::open({}, dir_ / "user");
  p.disable_saving();
  p.engine.record_choice("a", "工", 1000.0);
  p.stats.record_key(1000.0);
  p.english_user.record("hello", 1.0, 1000.0);
  p.vocab.add("山", GlossEntry{"mountain", "", 1, ""}, 1000.0);
  p.clear_learned_pinyin();
  EXPECT_TRUE(p.save(1000.0));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "user"));
}

TEST_F(ProcessorFiles, SaveWritesChangedStores) {
  Processor p = Processor::open({}, dir_ / "user");
  p.stats.record_key(1000.0);
  p.english_user.record("hello", 1.0, 1000.0);
  EXPECT_TRUE(p.save(1000.0));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "user" / "stats.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "user" / "english_user_freq.tsv"));
}

TEST_F(ProcessorFiles, SaveTriesEveryStoreAndAnswersTheFailure) {
  Processor p = Processor::open({}, dir_ / "user");
  // A folder where the dictionary's file belongs: the first store fails.
  std::filesystem::create_directories(dir_ / "user" / "user_dict.tsv");
  p.engine.user_dict.add("学习", "ipnu", PhraseSource::Manual, 1000.0);
  p.stats.record_key(1000.0);
  p.english_user.record("hello", 1.0, 1000.0);
  const Status failed = p.save(1000.0);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  // The stores after it were still written.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "user" / "english_user_freq.tsv"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "user" / "stats.json"));

  // The failed store stayed dirty: the next save writes it.
  std::filesystem::remove_all(dir_ / "user" / "user_dict.tsv");
  EXPECT_TRUE(p.save(1001.0));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "user" / "user_dict.tsv"));
}

// The book writes itself at each addition; a word whose write failed is
// written by the next save (the periodic one, the one before quitting).
TEST_F(ProcessorFiles, SaveWritesAVocabularyWordWhoseWriteFailed) {
  Processor p = Processor::open({}, dir_ / "user");
  std::filesystem::create_directories(dir_ / "user" / "vocab.tsv");
  EXPECT_TRUE(p.vocab.add("山", GlossEntry{"mountain", "", 1, ""}, 1000.0));
  EXPECT_FALSE(p.save(1000.0));
  std::filesystem::remove_all(dir_ / "user" / "vocab.tsv");
  EXPECT_TRUE(p.save(1001.0));
  EXPECT_EQ(VocabBook::load(dir_ / "user" / "vocab.tsv").entries().size(), 1u);
}

TEST_F(ProcessorFiles, PinyinModelThatFailsToOpenIsNotRetriedButAnInstallIsTaken) {
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "pinyin-lm.bin", "not a model"));
  Processor p = open_models();
  EXPECT_EQ(p.pinyin_model(), nullptr);
  const std::vector<std::string> notes = Processor::take_load_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("pinyin-lm.bin refused (damaged): it is not used"), std::string::npos) << notes[0];
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "pinyin-lm.bin", testing::fixture_image()));
  EXPECT_EQ(p.pinyin_model(), nullptr);
  auto loaded = Processor::load_pinyin_model(p.paths.pinyin_lm, p.paths.pinyin_user);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->general_cache_size() + loaded->single_cache_size(), 0u);
  p.install_pinyin_model(std::move(loaded));
  ASSERT_NE(p.pinyin_model(), nullptr);
  // A second model is dropped: the installed one stays.
  PinyinLm* first = p.pinyin_model();
  p.install_pinyin_model(testing::fixture_model());
  EXPECT_EQ(p.pinyin_model(), first);
}

TEST_F(ProcessorFiles, PinyinModelOpensInPlaceAndClearsLearnedWords) {
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "pinyin-lm.bin", testing::fixture_image()));
  Processor p = open_models();
  PinyinLm* lm = p.pinyin_model();
  ASSERT_NE(lm, nullptr);
  lm->user_words().record_word("ni'hao", "你好");
  EXPECT_TRUE(p.save(1.0));  // finds the words written, not just handed to the writer
  ASSERT_TRUE(std::filesystem::exists(dir_ / "user" / "pinyin-user.tsv"));
  p.clear_learned_pinyin();
  EXPECT_TRUE(lm->user_words().words().empty());
  EXPECT_EQ(platform::read_file(dir_ / "user" / "pinyin-user.tsv").value_or("x"), "");
}

// A Pinyin key that comes while an announced load (the server's loader) is
// still running waits for it: it is answered from the whole model, never as
// letters. When the loader found no model, the model is opened in place.
TEST_F(ProcessorFiles, PinyinKeyWaitsForAnAnnouncedLoad) {
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "pinyin-lm.bin", testing::fixture_image()));
  for (const bool loaded : {true, false}) {
    Processor p = open_models();
    scenario::set_switch(p, UserSwitch::Pinyin, true);
    const std::shared_ptr<PinyinModelLoad> load = p.announce_pinyin_load();
    std::string answers;
    std::thread typing([&] {
      for (const char* k : {"g", " ", "w", "m", " "})
        answers += scenario::output_text(p.process(scenario::key(k), 1000.0)) + " / ";
    });
    const bool waited = testing::wait_until([&] { return load->waiting(); });
    load->finish(loaded ? Processor::load_pinyin_model(p.paths.pinyin_lm, p.paths.pinyin_user) : std::nullopt);
    typing.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(answers, "M:g | P:1.国 / H | E: | C:国 / M:w | P:1.我 / M:w'm | P:1.我们 2.我 / H | E: | C:我们 / ")
        << loaded;
    EXPECT_FALSE(p.pinyin_load);
    EXPECT_TRUE(p.pinyin_lm);
  }
}

// Clearing the learned Pinyin words while the model loads clears the words
// the loader read too.
TEST_F(ProcessorFiles, ClearingLearnedPinyinWaitsForAnAnnouncedLoad) {
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "pinyin-lm.bin", testing::fixture_image()));
  ASSERT_FALSE(platform::write_file(dir_ / "user" / "pinyin-user.tsv", "ni'hao\t你好\t3\n"));
  Processor p = open_models();
  const std::shared_ptr<PinyinModelLoad> load = p.announce_pinyin_load();
  auto loaded = Processor::load_pinyin_model(p.paths.pinyin_lm, p.paths.pinyin_user);
  ASSERT_TRUE(loaded);
  ASSERT_FALSE(loaded->user_words().words().empty());
  std::thread clearing([&] { p.clear_learned_pinyin(); });
  const bool waited = testing::wait_until([&] { return load->waiting(); });
  load->finish(std::move(loaded));
  clearing.join();
  EXPECT_TRUE(waited);
  ASSERT_TRUE(p.pinyin_lm);
  EXPECT_TRUE(p.pinyin_lm->user_words().words().empty());
  EXPECT_EQ(platform::read_file(dir_ / "user" / "pinyin-user.tsv").value_or("x"), "");
}

// The first panel that wants a gloss never waits for the table to be built:
// keys typed meanwhile show none, and the table is opened once.
TEST_F(ProcessorFiles, GlossTableOpensOffTheKeyPath) {
  if (!platform::file_work_on_workers()) GTEST_SKIP() << "the table is opened in place here";
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "wubi86.tsv", "a\t工\t5\n"));
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "gloss.tsv", "工\twork\t\t4\n"));
  Processor p = open_models();
  testing::HeldThreads held;
  scenario::set_switch(p, UserSwitch::Gloss, true);
  Output first = p.process(scenario::key("a"), 1000.0);
  EXPECT_EQ(scenario::output_text(first), "M:a | P:1.工");
  EXPECT_FALSE(p.composition.page_gloss);
  EXPECT_EQ(held.held(), 1u);
  (void)p.process(scenario::key(Key::Kind::Escape), 1000.1);
  (void)p.process(scenario::key("a"), 1000.2);
  EXPECT_FALSE(p.composition.page_gloss);
  EXPECT_EQ(held.held(), 1u);  // one open, however many keys ask

  held.release();
  (void)p.process(scenario::key(Key::Kind::Escape), 1000.3);
  (void)p.process(scenario::key("a"), 1000.4);
  ASSERT_TRUE(p.composition.page_gloss);
  EXPECT_EQ(p.composition.page_gloss->entry.english, "work");
}

// A code table whose cache file turns out damaged while typing answers
// nothing until it is opened again; that happens on a worker within the
// session (never at the next start only), and the keys after it are typed on
// the new table.
TEST_F(ProcessorFiles, DamagedTableCacheIsOpenedAgainWithinTheSession) {
  std::string table;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c) table += std::string{a, b, c} + "\t工\t1\n";
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "wubi86.tsv", table));
  (void)open_models();  // writes the cache file
  const std::vector<std::string> files = testing::file_names(install_.cache());
  auto wubi_cache =
      std::find_if(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("wubi86-"); });
  ASSERT_NE(wubi_cache, files.end());
  const platform::Path cached = install_.cache() / *wubi_cache;
  const std::string good = platform::read_file(cached).value_or("");
  ASSERT_GT(good.size(), 32u);
  // The first row's code holds a byte no code has: the header still reads,
  // so the table opens, and the damage shows at the first read of the block.
  std::string bad = good;
  const auto* head = reinterpret_cast<const std::uint8_t*>(good.data());
  bad[read_u32(head + 24) + read_u32(head + read_u32(head + 16))] = 'A';
  // Replaced, not rewritten in place: a worker of the first processor may
  // still read the file it mapped.
  ASSERT_FALSE(platform::write_file(install_.cache() / "damaged", bad));
  ASSERT_FALSE(platform::replace_file(install_.cache() / "damaged", cached));

  Processor p = open_models();
  auto panel = [&](double now) {
    (void)p.process(scenario::key(Key::Kind::Escape), now);
    (void)p.process(scenario::key("a"), now + 0.1);
    return scenario::output_text(p.process(scenario::key("b"), now + 0.2));
  };
  if (platform::file_work_on_workers()) {
    testing::HeldThreads held;
    EXPECT_EQ(panel(1000.0), "M:ab | H");
    ASSERT_TRUE(p.engine.wubi->damaged());
    // Opened again off the key path, once: keys meanwhile do not wait.
    EXPECT_EQ(panel(1001.0), "M:ab | H");
    EXPECT_EQ(held.held(), 1u);
    held.release();
  } else {
    // Opened again in place, at the event after the one that found the damage.
    (void)panel(1000.0);
  }
  EXPECT_EQ(panel(1002.0), "M:ab | P:1.工");
  EXPECT_FALSE(p.engine.wubi->damaged());
  // The damaged file is gone: built again, or (where a mapped file cannot be
  // replaced) left for the next start to build.
  EXPECT_NE(platform::read_file(cached), bad);
}

// The same for a table shipped beside its text and taken on its remembered
// verdict: damage that the open did not read (the file changed in place, its
// length and time kept) shows at the block's first read; within the session
// the verdict goes, the image is checked whole and refused, the text serves,
// and the refusal is noted for the log once. The image itself is kept.
TEST_F(ProcessorFiles, DamagedShippedTableIsRefusedWithinTheSession) {
  std::string table;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c) table += std::string{a, b, c} + "\t工\t1\n";
  const platform::Path txt = dir_ / "models" / "wubi86.tsv", bin = dir_ / "models" / "wubi86.bin";
  ASSERT_FALSE(platform::write_file(txt, table));
  ASSERT_TRUE(table_file_from_text(txt, bin, 4));
  (void)open_models();  // takes the image on its stamp, checks it whole on a worker
  // The verdict the whole check settles.
  ASSERT_TRUE(testing::wait_until([&] {
    for (const std::string& name : testing::file_names(install_.cache())) {
      if (name.starts_with("shipped-wubi86-") && platform::read_file(install_.cache() / name)->ends_with("\ntaken\n"))
        return true;
    }
    return false;
  }));
  ASSERT_TRUE(Processor::take_load_notes().empty());
  const std::string good = platform::read_file(bin).value_or("");
  const auto* head = reinterpret_cast<const std::uint8_t*>(good.data());
  testing::rewrite_in_place(bin, read_u32(head + 24) + read_u32(head + read_u32(head + 16)), "A");

  Processor p = open_models();
  ASSERT_TRUE(p.engine.wubi && !p.engine.wubi->cache_file());
  auto panel = [&](double now) {
    (void)p.process(scenario::key(Key::Kind::Escape), now);
    (void)p.process(scenario::key("a"), now + 0.1);
    return scenario::output_text(p.process(scenario::key("b"), now + 0.2));
  };
  const std::string first = panel(1000.0);
  if (platform::file_work_on_workers()) {
    EXPECT_EQ(first, "M:ab | H");  // never a wrong row
    ASSERT_TRUE(p.engine.wubi->damaged());
  }  // else opened again in place, at the event after the one that found the damage
  // Opened again on a worker (or in place where file work stays on the
  // caller's thread), taken by a later event.
  double now = 1001.0;
  EXPECT_TRUE(testing::wait_until([&] { return panel(now += 1.0) == "M:ab | P:1.工"; }));
  EXPECT_FALSE(p.engine.wubi->damaged());
  EXPECT_TRUE(p.engine.wubi->cache_file());
  EXPECT_TRUE(platform::file_meta(bin));
  const std::vector<std::string> notes = Processor::take_load_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("wubi86.bin refused (its bytes changed)"), std::string::npos) << notes[0];
}

TEST_F(ProcessorFiles, TraditionalOutputConvertsCommitsAndPanelItems) {
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "opencc-st-characters.txt", "发\t發\n头\t頭\n"));
  ASSERT_FALSE(platform::write_file(dir_ / "models" / "opencc-st-phrases.txt", "头发\t頭髮\n"));
  Processor p = open_models();
  EXPECT_EQ(p.convert_output("头发"), "头发");
  Settings s = p.settings;
  s.traditional_output = true;
  s.show_gloss = true;
  p.apply_settings(s);
  EXPECT_TRUE(p.traditional);
  EXPECT_EQ(p.convert_output("头发"), "頭髮");
  p.commit_text("a", 1000.0, false);
  p.commit_text("头发", 1000.0, false);
  p.gloss_table = GlossTable::from_text("头发\thair\t\t4\n");
  p.composition.code = "ud";
  p.composition.candidates = {Candidate{"头发", "udnt", kSourceWubi, 0, false}};
  p.show_panel(1000.0);
  EXPECT_EQ(scenario::actions_text(p.take_actions(), true), "C:a | C: 頭髮 | M:ud | P:1.頭髮~nt");
  ASSERT_TRUE(p.composition.page_gloss);
  EXPECT_EQ(p.composition.page_gloss->word, "头发");
}

}  // namespace
}  // namespace kovra
