// Engine construction, its learned-frequency file and saving.
#include "kovra/engine/engine.h"

#include <array>
#include <cmath>
#include <utility>

#include "engine_detail.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"
#include "kovra/lexicon/packed.h"
#include "kovra/pinyin/pinyin_lm.h"

namespace kovra {

namespace {

std::shared_ptr<const CodeTable> share(std::optional<CodeTable> table) {
  if (!table) return nullptr;
  return std::make_shared<const CodeTable>(std::move(*table));
}

}  // namespace

bool is_valid_wubi_code(std::string_view code) {
  if (code.empty() || code.size() > 4) return false;
  for (char c : code) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

Engine::Engine() = default;

std::optional<platform::Path> Engine::find_table_file(std::span<const platform::Path> folders, std::string_view name) {
  const platform::Path base = platform::path_from_utf8(name);
  for (const platform::Path& folder : folders) {
    for (const char* ext : {".tsv", ".bin"}) {
      platform::Path candidate = folder / base;
      candidate += ext;
      if (platform::file_meta(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

namespace {

std::shared_ptr<const CodeTable> open_pinyin_table(const std::vector<platform::Path>& folders, bool use_cache) {
  for (const platform::Path& folder : folders) {
    const std::array<platform::Path, 1> one{folder};
    if (auto file = Engine::find_table_file(one, "pinyin")) {
      if (auto table = share(CodeTable::load(*file, {}, Engine::kPinyinMaxCode, use_cache))) return table;
    }
    if (auto table = share(code_table_from_pinyin_model(folder / "pinyin-lm.bin", Engine::kPinyinMaxCode, use_cache)))
      return table;
  }
  return nullptr;
}

using TableJob = Background<std::shared_ptr<const CodeTable>>;

}  // namespace

Engine Engine::create(std::span<const platform::Path> folders, const platform::Path& user_folder) {
  Engine engine;
  // Checking the two table images overlaps with reading the user's files.
  std::vector<platform::Path> dirs(folders.begin(), folders.end());
  engine.pinyin_reopen_.open = [dirs](bool use_cache) { return open_pinyin_table(dirs, use_cache); };
  engine.wubi_reopen_.open = [dirs, user_folder](bool use_cache) -> std::shared_ptr<const CodeTable> {
    const std::array<platform::Path, 1> extras{user_folder / "models" / "user.tsv"};
    if (auto file = find_table_file(dirs, "wubi86"))
      return share(CodeTable::load(*file, extras, kWubiMaxCode, use_cache));
    return nullptr;
  };
  // Each table is opened on a worker while the caller reads the rest, and
  // taken before the engine is answered.
  TableJob pinyin_job = TableJob::start([open = engine.pinyin_reopen_.open] { return open(true); });
  TableJob wubi_job = TableJob::start([open = engine.wubi_reopen_.open] { return open(true); });
  engine.load_user_files(user_folder);
  engine.wubi = wubi_job.take();
  engine.start_usage_warm();
  engine.settle_user_codes();
  engine.pinyin = pinyin_job.take();
  return engine;
}

Engine::FreqMap Engine::parse_freq_text(std::string_view text, EntryLines* seen) {
  FreqMap out;
  const EntryLines lines = read_entry_lines(text, "", [&](std::string_view line) {
    const TsvFields<4> f(line);
    if (f.size() != 4 || f.more()) return false;
    std::optional<double> score = parse_f64(f[2]);
    std::optional<std::int64_t> last_used = parse_i64(f[3]);
    // A score that is not finite would only disturb the ordering.
    if (!score || !std::isfinite(*score) || !last_used) return false;
    FreqTexts& texts = out[std::string(f[0])];
    texts.insert_or_assign(std::string(f[1]), FreqEntry{*score, *last_used});
    return true;
  });
  if (seen) *seen = lines;
  return out;
}

std::string Engine::freq_to_text() const {
  std::string out;
  for (const auto& [code, texts] : user_freq) {
    for (const auto& [text, entry] : texts)
      append_tsv_line(out, {code, text, format_f64_plain(entry.score), std::to_string(entry.last_used)});
  }
  return out;
}

void Engine::load_user_data(const platform::Path& user_folder) {
  load_user_files(user_folder);
  settle_user_codes();
}

void Engine::load_user_files(const platform::Path& user_folder) {
  // Not needed before the first commit: read on a worker, started first so
  // that it is most often done by the time the session is.
  context = ContextModel::load_in_background(user_folder / "context.tsv");
  user_dict = UserDict::load(user_folder / "user_dict.tsv");
  freq_path = user_folder / "wubi_user_freq.tsv";
  freq_file_ = LearnedFile(freq_path);
  if (std::optional<std::string> bytes = freq_file_.read_bytes()) {
    EntryLines lines;
    user_freq = parse_freq_text(*bytes, &lines);
    if (!lines.whole()) freq_file_.note_unreadable();
  }
}

void Engine::settle_user_codes() {
  for (const auto& [text, phrase] : user_dict.phrases()) {
    if (!is_table_text(text)) code_overrides.insert_or_assign(text, phrase.code);
  }
  if (!wubi) return;
  // Phrases stored under a code the current table no longer gives them move
  // to their new code; the user dictionary is dirty afterwards and the next
  // save writes the move.
  // Phrases share most of their characters: each character's code is looked
  // up in the table once. The overrides do not change during the pass.
  std::vector<std::pair<std::string, std::string>> moves;
  CharCodeMemo memo;
  for (const auto& [text, phrase] : user_dict.phrases()) {
    std::optional<std::string> code = phrase_code_with(text, &memo);
    if (code && *code != phrase.code) moves.emplace_back(text, std::move(*code));
  }
  for (auto& [text, code] : moves) {
    user_dict.set_code(text, code);
    auto it = code_overrides.find(text);
    if (it != code_overrides.end()) it->second = code;
  }
}

bool Engine::tend_table(std::shared_ptr<const CodeTable>& table, TableReopen& reopen) {
  if (!reopen.job.empty()) {
    if (!reopen.job.ready()) return false;
    std::shared_ptr<const CodeTable> fresh = reopen.job.take();
    // Only over the table it replaces: the owner may have set another since.
    if (!fresh || table != reopen.tried.lock()) return false;
    table = std::move(fresh);
    return true;
  }
  if (!table || !reopen.open || !table->damaged() || reopen.tried.lock() == table) return false;
  // The worker holds the damaged table until it is done with its file.
  reopen.job = Background<std::shared_ptr<const CodeTable>>::start(
      [damaged = table, open = reopen.open]() -> std::shared_ptr<const CodeTable> {
        (void)damaged->forget_if_damaged();
        std::shared_ptr<const CodeTable> t = open(true);
        // A cache file that could not be replaced (another process may hold
        // it mapped) comes back damaged: the rows are packed in memory then.
        if (t && !CodeTable::check_image(t->image().bytes())) t = open(false);
        if (t) t->image().drop_resident();
        return t;
      },
      WhenNoThread::LeaveEmpty);
  // A thread that could not be started is asked for again at the next call.
  if (reopen.job.empty()) return false;
  reopen.tried = table;
  // Where file work stays on the caller's thread the table is there already.
  return tend_table(table, reopen);
}

void Engine::tend_tables() {
  if (tend_table(wubi, wubi_reopen_)) start_usage_warm();
  (void)tend_table(pinyin, pinyin_reopen_);
}

Status Engine::save(double now) {
  tend_tables();
  // A store that cannot be written (for as long as that lasts) must not keep
  // the others in memory only: each is tried.
  // Words another program added to the file meanwhile get their codes as
  // user words, as at loading.
  std::vector<std::string> taken;
  Status first = user_dict.save(&taken);
  for (const std::string& text : taken) {
    const UserPhrase* phrase = user_dict.find(text);
    if (phrase && !is_table_text(text)) code_overrides.insert_or_assign(text, phrase->code);
  }
  keep_first_error(first, context.save(now));
  if (freq_dirty) {
    // The path and the flag are the engine's own fields, which its owner
    // sets; the file keeps what could not be read aside.
    Status written = freq_path ? freq_file_.write(*freq_path, freq_to_text()) : Status{};
    if (written) freq_dirty = false;
    keep_first_error(first, std::move(written));
  }
  return first;
}

bool Engine::is_table_text(std::string_view text) const { return wubi && wubi->contains_text(text); }

std::optional<std::string> Engine::char_code(std::string_view text) const {
  auto it = code_overrides.find(text);
  if (it != code_overrides.end()) return it->second;
  if (!wubi) return std::nullopt;
  // Bounded: a long session asks for a few thousand texts at most.
  constexpr std::size_t kCodeCacheMax = 16384;
  if (code_cache_.table != wubi || code_cache_.codes.size() >= kCodeCacheMax) {
    code_cache_.codes.clear();
    code_cache_.table = wubi;
  }
  if (auto hit = code_cache_.codes.find(text); hit != code_cache_.codes.end()) return hit->second;
  std::optional<std::string> code = wubi->full_code(text);
  code_cache_.codes.emplace(std::string(text), code);
  return code;
}

bool Engine::knows_word(std::string_view text) const {
  return code_overrides.find(text) != code_overrides.end() || is_table_text(text);
}

std::int32_t Engine::table_weight(std::string_view text) const {
  if (!wubi) return 0;
  const std::optional<std::string> code = wubi->full_code(text);
  if (!code) return 0;
  const auto [first, end] = wubi->exact_rows(*code);
  for (std::uint32_t i = first; i < end; ++i)
    if (wubi->text_of(i) == text) return wubi->weight_of(i);
  return 0;
}

std::unordered_set<std::string> Engine::known_words() const {
  std::unordered_set<std::string> out;
  if (wubi) wubi->collect_texts(out);
  for (const auto& [text, code] : code_overrides) out.insert(text);
  for (const auto& [text, phrase] : user_dict.phrases()) out.insert(text);
  return out;
}

}  // namespace kovra
