// Construction of the Processor, its stores and the operations that manage them.
#include "kovra/input/processor.h"

#include <algorithm>
#include <utility>

#include "kovra/base/text.h"
#include "kovra/lexicon/packed.h"

namespace kovra {

CharKind char_kind(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return CharKind::Letter;
  if (c >= U'0' && c <= U'9') return CharKind::Digit;
  if (is_han_block_char(c)) return CharKind::Han;
  return CharKind::Other;
}

std::span<const std::string_view> user_file_names() {
  static constexpr std::string_view kNames[] = {
      "user_dict.tsv", "context.tsv",     "wubi_user_freq.tsv", "vocab.tsv",      "english_user_freq.tsv",
      "stats.json",    "pinyin-user.tsv", "settings.json",      "telemetry.json",
  };
  return kNames;
}

Processor::Processor(Engine e, Settings s) : engine(std::move(e)), settings(std::move(s)) {
  mode = settings.start_mode == StartMode::English ? Mode::English : Mode::Chinese;
  // Nobody chose these yet: the first choice, wherever made, holds.
  switches = UserSwitches(switch_values());
  sync_switches();
}

Processor Processor::create(Engine engine, Settings settings) {
  return Processor(std::move(engine), std::move(settings));
}

std::vector<std::string> Processor::take_load_notes() { return packed_take_notes(); }

Processor Processor::open(std::span<const platform::Path> dirs, const platform::Path& user_dir) {
  Engine engine = Engine::create(dirs, user_dir);
  Settings settings = Settings::load(user_dir / "settings.json");
  // The file is the saved copy of the user's switches, not a choice: it was
  // written whenever anything in it changed, and a key's switch reaches it
  // only later. Its values hold where the user chose nothing else
  // (ipc/switch_home.h).
  Processor p(std::move(engine), std::move(settings));
  p.stats = StatsStore::load(user_dir / "stats.json");
  p.stats.enabled = p.settings.stats_enabled;
  p.vocab = VocabBook::load(user_dir / "vocab.tsv");
  auto first_holding = [&](const char* name) -> std::optional<platform::Path> {
    for (const auto& d : dirs)
      if (platform::file_meta(d / name)) return d / name;
    return std::nullopt;
  };
  p.paths.gloss = first_holding("gloss.tsv");
  p.paths.pinyin_lm = first_holding("pinyin-lm.bin");
  p.paths.english = first_holding("english.txt");
  p.paths.pinyin_user = user_dir / "pinyin-user.tsv";
  p.english_user = EnglishUserFreq(user_dir / "english_user_freq.tsv");
  p.paths.data_dirs.assign(dirs.begin(), dirs.end());
  if (p.settings.english_completion_enabled) (void)english_list_get_or_start_load(p.english_list, p.paths.english);
  if (p.settings.show_gloss) p.open_gloss_table();
  return p;
}

void Processor::sync_switches() {
  const Settings& s = settings;
  engine.pinyin_mix = s.pinyin_mix_enabled;
  engine.reverse_lookup = s.reverse_lookup_enabled;
  engine.completions_by_usage = s.completions_by_usage;
  engine.learn_frequency = s.learn_frequency;
  engine.context_ranking = s.learn_frequency && s.context_ranking;
  engine.auto_learn_phrases = s.learn_frequency && s.auto_learn_phrases;
  engine.learn_pinyin_words = s.learn_frequency && s.learn_pinyin_words;
  engine.phrase_learn_threshold =
      static_cast<std::uint64_t>(s.phrase_learn_threshold < 1 ? 1 : s.phrase_learn_threshold);
  stats.enabled = s.stats_enabled;
}

void Processor::apply_settings(Settings s) {
  for (const SwitchRow& row : kSwitchRows) {
    if (!row.kept_in_settings()) continue;
    switches.keep_unchosen(row.id, row.in(s));
    row.set(s, switch_value(row.id));
  }
  settings = std::move(s);
  settle_word();
  sync_switches();
  if (settings.english_completion_enabled) (void)english_list_get_or_start_load(english_list, paths.english);
  if (settings.show_gloss) open_gloss_table();
  if (settings.traditional_output) (void)convert_output("");
}

Status Processor::save(double now) {
  Status first = engine.save(now);
  keep_first_error(first, english_user.save());
  keep_first_error(first, stats.save());
  // The book writes itself at every addition; a write that failed then is
  // made here.
  keep_first_error(first, vocab.save());
  // Learned Pinyin words are written in the background as they change; a save
  // (the periodic one, the one before quitting) must find them on disk.
  if (pinyin_lm) {
    PinyinUserWords& words = pinyin_lm->user_words();
    const bool handed = words.save();
    const bool written = words.flush();
    if (!handed || !written) keep_first_error(first, Error{"cannot write learned pinyin words"});
  }
  return first;
}

void Processor::disable_saving() {
  engine.user_dict.set_path(std::nullopt);
  engine.context.set_path(std::nullopt);
  engine.freq_path.reset();
  stats.set_path(std::nullopt);
  vocab.set_path(std::nullopt);
  english_user.set_path(std::nullopt);
  paths.pinyin_user.reset();
  if (pinyin_lm) pinyin_lm->user_words().set_path(std::nullopt);
}

std::shared_ptr<PinyinModelLoad> Processor::announce_pinyin_load() {
  pinyin_load = std::make_shared<PinyinModelLoad>();
  return pinyin_load;
}

void Processor::take_pinyin_load() {
  if (!pinyin_load) return;
  // The wait holds the owner's lock: keys are answered in order, and one
  // that comes meanwhile would need the model too. The loader is already
  // doing what an open in place would begin again.
  install_pinyin_model(pinyin_load->take());
  pinyin_load.reset();
}

PinyinLm* Processor::pinyin_model() {
  take_pinyin_load();
  if (!pinyin_lm && !pinyin_tried) {
    pinyin_tried = true;
    if (paths.pinyin_lm) {
      if (auto lm = PinyinLm::open(*paths.pinyin_lm)) {
        lm->set_user_words(PinyinUserWords::load(paths.pinyin_user));
        lm->clear_caches();
        pinyin_lm = std::move(lm);
      }
    }
  }
  if (!pinyin_lm) return nullptr;
  pinyin_lm->set_fuzzy(settings.pinyin_fuzzy_retroflex, settings.pinyin_fuzzy_nasal, settings.pinyin_fuzzy_nl);
  return &*pinyin_lm;
}

std::optional<PinyinLm> Processor::load_pinyin_model(const std::optional<platform::Path>& model_path,
                                                     const std::optional<platform::Path>& user_path) {
  if (!model_path) return std::nullopt;
  auto lm = PinyinLm::open(*model_path);
  if (!lm) return std::nullopt;
  lm->set_user_words(PinyinUserWords::load(user_path));
  lm->clear_caches();
  (void)lm->decode("nihao", 0, "", true, 20);
  lm->clear_caches();
  return lm;
}

void Processor::install_pinyin_model(std::optional<PinyinLm> model) {
  if (!model || pinyin_lm) return;
  if (!paths.pinyin_user) model->user_words().set_path(std::nullopt);
  pinyin_lm = std::move(model);
  pinyin_tried = true;
}

std::string Processor::convert_output(std::string_view text) {
  if (!settings.traditional_output) return std::string(text);
  if (!traditional) {
    if (auto conv = TraditionalConverter::open(paths.data_dirs))
      traditional = std::make_shared<const TraditionalConverter>(std::move(*conv));
  }
  if (!traditional) return std::string(text);
  return traditional->convert(text);
}

void Processor::clear_learned_pinyin() {
  // A model still loading holds the words read before they were cleared.
  take_pinyin_load();
  if (!pinyin_lm) {
    PinyinUserWords words = PinyinUserWords::load(paths.pinyin_user);
    words.clear();
    return;
  }
  pinyin_lm->user_words().clear();
  pinyin_lm->clear_caches();
}

std::string Processor::take_composition_text() {
  Composition& comp = composition;
  std::string out;
  for (const auto& s : comp.segments) out += s.text;
  out += comp.code;
  comp.segments.clear();
  comp.code.clear();
  return out;
}

std::vector<Action> Processor::take_actions() {
  std::vector<Action> out = std::move(pending_actions);
  pending_actions.clear();
  return out;
}

Output Processor::take_output(bool handled) {
  Output out{handled, take_actions(), std::move(pending_typed)};
  pending_typed.reset();
  return out;
}

}  // namespace kovra
