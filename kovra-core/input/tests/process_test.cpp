// The entry points: the key test in the states that matter, the caret context
// of outside edits, and a seeded walk over random event sequences that checks
// that the key test and the processing of a key agree in every reached state.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kovra/input/processor.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

TEST(KeysEntry, WantsInChineseMode) {
  Processor p = processor_with("a 工\naa 式");
  EXPECT_TRUE(p.wants(key("a"), 1.0));
  // With nothing composed, a plain digit goes to the application.
  EXPECT_FALSE(p.wants(key("1"), 1.0));
  EXPECT_TRUE(p.wants(key(","), 1.0));
  EXPECT_FALSE(p.wants(key(Key::Kind::Enter), 1.0));
  EXPECT_FALSE(p.wants(key("c", Mods{.ctrl = true}), 1.0));
  // Ctrl with "." is wanted; Ctrl with a digit is not while nothing is composed.
  EXPECT_TRUE(p.wants(ctrl("."), 1.0));
  EXPECT_FALSE(p.wants(ctrl("1"), 1.0));
  EXPECT_FALSE(p.wants(shift_down(), 1.0));
  EXPECT_FALSE(p.wants(blur(), 1.0));

  // After Han text a digit gets its automatic space.
  p.process(before(U'中'), 1.0);
  EXPECT_TRUE(p.wants(key("1"), 1.1));
  EXPECT_TRUE(p.wants(shift_key("A"), 1.1));
  // With the automatic space off, a digit after Han text passes again.
  p.settings.auto_space_digits = false;
  EXPECT_FALSE(p.wants(key("1"), 1.1));

  Harness h{p};
  h.type("a", 2.0);
  // Once a code is composed, every printable key is wanted, including digits, space, punctuation
  // and non-ASCII letters.
  for (const char* c : {"a", "1", "9", " ", ",", "#", "A", "é"}) EXPECT_TRUE(p.wants(key(c), 2.5)) << c;
  EXPECT_TRUE(p.wants(key(Key::Kind::Enter), 2.5));
  EXPECT_TRUE(p.wants(key(Key::Kind::Left), 2.5));
  // Tab is not wanted even during composition.
  EXPECT_FALSE(p.wants(key(Key::Kind::Tab), 2.5));
  EXPECT_TRUE(p.wants(ctrl("1"), 2.5));
  EXPECT_FALSE(p.wants(ctrl("9"), 2.5));  // above the page size

  // Only candidates, no code: Enter is not wanted.
  p.composition.code.clear();
  EXPECT_FALSE(p.wants(key(Key::Kind::Enter), 2.6));
  EXPECT_TRUE(p.wants(key(Key::Kind::Escape), 2.6));
}

TEST(KeysEntry, WantsInEnglishMode) {
  Settings s;
  s.start_mode = StartMode::English;
  Processor p = processor_with("", s);
  EXPECT_FALSE(p.wants(key("a"), 1.0));
  EXPECT_FALSE(p.wants(key(Key::Kind::Escape), 1.0));
  s.english_completion_enabled = true;
  // p keeps its own copy of the settings, so changing s does nothing until apply_settings.
  p.apply_settings(s);
  EXPECT_TRUE(p.wants(key("a"), 1.0));
  // "." and "-" are wanted only once an English word is in progress, so that addresses can
  // continue.
  EXPECT_FALSE(p.wants(key("."), 1.0));
  EXPECT_FALSE(p.wants(key("-"), 1.0));
  EXPECT_FALSE(p.wants(key(Key::Kind::Tab), 1.0));
  p.english.typed = "ab";
  p.english.word = "ab";
  EXPECT_TRUE(p.wants(key("."), 1.0));
  EXPECT_TRUE(p.wants(key("-"), 1.0));
  // A digit is wanted only up to the number of completions shown: with two shown, 2 is wanted and
  // 3 is not.
  EXPECT_FALSE(p.wants(key("1"), 1.0));
  p.english.completions = {"abc", "abd"};
  EXPECT_TRUE(p.wants(key("2"), 1.0));
  EXPECT_FALSE(p.wants(key("3"), 1.0));
  EXPECT_TRUE(p.wants(key(Key::Kind::Tab), 1.0));
}

TEST(KeysEntry, TestKeyDoesThePassThroughBookkeeping) {
  Processor p = processor_with("wo 我");
  p.process(before(U'中'), 1.0);
  p.engine.note_commit("我", false, 1.0);
  p.associations.words = {"们"};
  // test_key answers that Left passes and, as it does so, resets the caret kind and clears the
  // commit history and the association list.
  EXPECT_FALSE(p.test_key(key(Key::Kind::Left), 1.1));
  EXPECT_EQ(p.caret.last_kind, CharKind::None);
  EXPECT_TRUE(p.engine.history.empty());
  EXPECT_TRUE(p.associations.words.empty());

  // A capital with nothing composed after non-Han text goes to the
  // application and starts a Latin run; Shift+Space is then no width switch.
  EXPECT_FALSE(p.test_key(shift_key("A"), 1.2));
  EXPECT_TRUE(p.caret.latin_run);
  EXPECT_EQ(p.caret.last_alnum, U'A');
  EXPECT_FALSE(p.wants(key(" ", Mods{.shift = true}), 1.3));
  // A lowercase letter is still wanted after the Latin run started.
  EXPECT_TRUE(p.test_key(key("a"), 1.4));
}

TEST(KeysEntry, CaretContextOfOutsideEdits) {
  Processor p = processor_with("wo 我");
  Harness h{p};
  EXPECT_EQ(h.step(before(U'中'), 1.0), "pass");
  EXPECT_EQ(p.caret.last_kind, CharKind::Han);
  // An unknown character before the caret counts as Other.
  h.step(before(std::nullopt), 1.1);
  EXPECT_EQ(p.caret.last_kind, CharKind::Other);
  h.type("1", 1.2);  // passes, remembered as the digit before the caret
  EXPECT_EQ(p.caret.last_alnum, U'1');
  h.step(before(U'1'), 1.3);
  EXPECT_EQ(p.caret.last_alnum, U'1');
  EXPECT_EQ(p.caret.last_kind, CharKind::Digit);
  // A letter before the caret clears the remembered digit.
  h.step(before(U'x'), 1.4);
  EXPECT_FALSE(p.caret.last_alnum);
  // While composing the caret context stays as it was.
  h.type("wo", 2.0);
  h.step(before(U'中'), 2.5);
  // The kind stays Letter from the earlier context, even though a Han character was reported.
  EXPECT_EQ(p.caret.last_kind, CharKind::Letter);
}

// ---- The closing rule of the key test, over random event sequences ----

struct Walker {
  // Seeded per run, so a failing seed replays the same sequence.
  std::mt19937 rng;
  double now = 1000.0;

  explicit Walker(unsigned seed) : rng(seed) {}
  // Uniform in [0, n-1]; n must be at least 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  Mods mods() {
    Mods m;
    m.shift = chance(0.15);
    m.ctrl = chance(0.08);
    m.alt = chance(0.03);
    m.meta = chance(0.02);
    return m;
  }

  // The time steps from 0.01 s to 20 s, enough to cross timing windows such as the association
  // window. Of 100 draws, 6 are Shift events, 2 other modifiers, 1 blur, 3 caret context, 12 named
  // keys, and the remaining 76 character keys.
  Event event() {
    const double gaps[] = {0.01, 0.04, 0.1, 0.3, 0.7, 1.5, 4.0, 9.0, 20.0};
    now += gaps[pick(std::size(gaps))];
    const std::size_t kind = pick(100);
    if (kind < 6) return EventShift{chance(0.5), chance(0.5), chance(0.9) ? Mods{} : mods()};
    if (kind < 8) return EventModifier{};
    if (kind < 9) return EventBlur{};
    if (kind < 12) {
      const char32_t before_chars[] = {U'中', U'a', U'1', U' ', U'.'};
      if (chance(0.2)) return EventBefore{std::nullopt};
      return EventBefore{before_chars[pick(std::size(before_chars))]};
    }
    if (kind < 24) {
      const Key::Kind named[] = {Key::Kind::Backspace, Key::Kind::Delete, Key::Kind::Enter,    Key::Kind::Tab,
                                 Key::Kind::Escape,    Key::Kind::Left,   Key::Kind::Right,    Key::Kind::Up,
                                 Key::Kind::Down,      Key::Kind::PageUp, Key::Kind::PageDown, Key::Kind::Home,
                                 Key::Kind::End,       Key::Kind::Other};
      return EventKey{Key::named(named[pick(std::size(named))]), mods()};
    }
    static const std::u32string chars =
        U"abcdefghijklmnopqrstuvwxyzzzaaaaabbbbwqvbgggnihaoABCPEFB0123456789  ,.;'-=[]/\"?:@!#é中";
    const char32_t c = chars[pick(chars.size())];
    Mods m = mods();
    // Capitals always carry Shift, as a real keyboard would send them.
    if (c >= U'A' && c <= U'Z') m.shift = true;
    return EventKey{Key::character(c), m};
  }
};

// Drawn from the walker's own generator, so each seed also fixes the settings.
Settings random_settings(Walker& w) {
  Settings s;
  s.input_scheme = w.chance(0.3) ? InputScheme::Pinyin : InputScheme::Wubi;
  s.start_mode = w.chance(0.2) ? StartMode::English : StartMode::Chinese;
  s.english_completion_enabled = w.chance(0.5);
  s.associations = w.chance(0.5);
  s.page_with_comma_period = w.chance(0.5);
  s.semicolon_quote_select = w.chance(0.5);
  s.full_width = w.chance(0.2);
  s.auto_commit_dominant_code = w.chance(0.3);
  s.clear_empty_four_letter_code = w.chance(0.3);
  s.commit_top_on_fifth_letter = w.chance(0.8);
  s.pending_code_on_switch = static_cast<PendingCodeOnSwitch>(w.pick(3));
  s.toggle_key = static_cast<ToggleKey>(w.pick(4));
  s.enter_action = static_cast<EnterAction>(w.pick(2));
  s.show_mode_indicator = w.chance(0.7);
  // Pages of 3 to 5 candidates, so digit selection meets both in-range and out-of-range keys.
  s.candidates_per_page = 3 + static_cast<std::int64_t>(w.pick(3));
  return s;
}

Processor walk_processor(const Settings& s) {
  // Both processors of a walk are built by this call, so they start identical.
  Processor p = processor_with(
      "a 工\naa 式\naaa 工工\naaaa 恭恭\nwqvb 你好\nwq 你\nw 人\nwo 我\ng 一\ngg 王\nggg 三\nggll 五\n"
      "b 子\nbb 了\nbbb 孑\nabc 甲\nabcd 乙\nnihao 你好吗\n",
      s);
  p.install_pinyin_model(testing::fixture_model());
  // Material for association panels and English completions.
  for (int i = 0; i < 4; ++i) {
    for (const char* prev : {"工", "一", "我", "你", "人"})
      for (const char* next : {"式", "王", "们", "好", "工"}) p.engine.context.learn(prev, next, 1000.0);
  }
  for (const char* word : {"aabb", "aabc", "abab", "abba", "abandon", "about", "baba", "babe", "bbaa", "bbq"})
    p.english_user.record(word, 2.0, 1000.0);
  return p;
}

// Everything of the typing state that a later event can read.
void expect_same_state(const Processor& a, const Processor& b, const std::string& where) {
// The stringized field name goes into the failure message.
#define KOVRA_SAME(field) EXPECT_EQ(a.field, b.field) << where << ": " #field
  KOVRA_SAME(composition.code);
  KOVRA_SAME(composition.candidates);
  KOVRA_SAME(composition.page_start);
  KOVRA_SAME(composition.segments);
  KOVRA_SAME(composition.pinyin_rows.size());
  KOVRA_SAME(composition.page_gloss.has_value());
  KOVRA_SAME(composition.auto_commit);
  KOVRA_SAME(associations);
  KOVRA_SAME(english);
  KOVRA_SAME(retraction);
  KOVRA_SAME(hints);
  KOVRA_SAME(caret);
  KOVRA_SAME(mode);
  KOVRA_SAME(shift);
  KOVRA_SAME(width);
  KOVRA_SAME(settings);
  KOVRA_SAME(stats.days());
  KOVRA_SAME(engine.history);
  KOVRA_SAME(engine.pinyin_context);
  KOVRA_SAME(engine.user_freq);
#undef KOVRA_SAME
}

// Non-ASCII characters print as '?', named keys by their enum value, and other events by their
// variant index.
std::string describe(const Event& e) {
  if (const auto* k = std::get_if<EventKey>(&e)) {
    std::string s = "key ";
    if (k->key.is_char()) {
      s += "'" + std::string(1, static_cast<char>(k->key.ch < 0x80 ? k->key.ch : '?')) + "'";
    } else {
      s += "#" + std::to_string(static_cast<int>(k->key.kind));
    }
    if (k->mods.shift) s += "+shift";
    if (k->mods.ctrl) s += "+ctrl";
    if (k->mods.alt) s += "+alt";
    if (k->mods.meta) s += "+meta";
    return s;
  }
  return "event #" + std::to_string(e.index());
}

// A key that wants wants is eaten by process in the same state; one it does
// not want leaves the state as test_key leaves it.
TEST(KeysEntry, KeyTestAgreesWithProcessingInEveryReachedState) {
  // 40 seeds, each with its own settings and 400 events.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Walker w(seed);
    const Settings s = random_settings(w);
    Processor tested = walk_processor(s);
    Processor processed = walk_processor(s);
    for (int i = 0; i < 400; ++i) {
      const Event e = w.event();
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(i) + " " + describe(e);
      // Both processors switch mode together, so the walk also covers mode changes outside key
      // events.
      if (w.chance(0.01)) {
        tested.toggle_mode(w.now);
        processed.toggle_mode(w.now);
      }
      if (!std::holds_alternative<EventKey>(e)) {
        // Events other than keys are fed to both, and their outputs must be equal.
        EXPECT_EQ(tested.process(e, w.now), processed.process(e, w.now)) << where;
        continue;
      }
      const bool wanted = tested.wants(e, w.now);
      if (wanted) {
        EXPECT_TRUE(processed.process(e, w.now).handled) << where;
        // The tested processor catches up by processing the wanted key, so both go through the
        // same step.
        tested.process(e, w.now);
      } else {
        // An unwanted key must pass through process too, and test_key's bookkeeping must leave the
        // same state that processing does.
        EXPECT_FALSE(tested.test_key(e, w.now)) << where;
        EXPECT_FALSE(processed.process(e, w.now).handled) << where;
      }
      expect_same_state(tested, processed, where);
      // Stopping at the first failure keeps the output to the first diverging step.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kovra
