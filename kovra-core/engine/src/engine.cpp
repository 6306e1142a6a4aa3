// Engine construction, its learned-frequency file and saving.
#include "kovra/engine/engine.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "engine_detail.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/lexicon/packed.h"
#include "kovra/pinyin/pinyin_lm.h"

namespace kovra {

namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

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

std::shared_ptr<const CodeTable> open_pinyin_table(const std::vector<platform::Path>& folders) {
  for (const platform::Path& folder : folders) {
    const std::array<platform::Path, 1> one{folder};
    if (auto file = Engine::find_table_file(one, "pinyin")) {
      if (auto table = share(CodeTable::load(*file, {}, Engine::kPinyinMaxCode))) return table;
    }
    if (auto table = share(code_table_from_pinyin_model(folder / "pinyin-lm.bin", Engine::kPinyinMaxCode)))
      return table;
  }
  return nullptr;
}

// A table opened on a worker while the caller opens the rest; the caller
// takes it before the engine is answered. Opened in place when no thread can
// be started.
class TableJob {
 public:
  using Open = std::function<std::shared_ptr<const CodeTable>()>;

  explicit TableJob(Open open) : state_(std::make_shared<State>()), open_(std::move(open)) {
    if (!platform::file_work_on_workers()) return;
    started_ = spawn_detached([state = state_, open = open_] {
      // Done however the body ends, so the caller never waits forever.
      struct Finish {
        State& s;
        ~Finish() {
          std::lock_guard<std::mutex> lock(s.mu);
          s.done = true;
          s.cv.notify_all();
        }
      } finish{*state};
      std::shared_ptr<const CodeTable> table = open();
      std::lock_guard<std::mutex> lock(state->mu);
      state->table = std::move(table);
    });
  }

  std::shared_ptr<const CodeTable> take() {
    if (!started_) return open_();
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->done; });
    return std::move(state_->table);
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::shared_ptr<const CodeTable> table;
  };
  std::shared_ptr<State> state_;
  Open open_;
  bool started_ = false;
};

}  // namespace

Engine Engine::create(std::span<const platform::Path> folders, const platform::Path& user_folder) {
  Engine engine;
  // Checking the two table images overlaps with reading the user's files.
  std::vector<platform::Path> dirs(folders.begin(), folders.end());
  TableJob pinyin_job([dirs] { return open_pinyin_table(dirs); });
  TableJob wubi_job([dirs, user_folder]() -> std::shared_ptr<const CodeTable> {
    const std::array<platform::Path, 1> extras{user_folder / "models" / "user.tsv"};
    if (auto file = find_table_file(dirs, "wubi86")) return share(CodeTable::load(*file, extras, kWubiMaxCode));
    return nullptr;
  });
  engine.load_user_files(user_folder);
  engine.wubi = wubi_job.take();
  engine.start_usage_warm();
  engine.settle_user_codes();
  engine.pinyin = pinyin_job.take();
  return engine;
}

Engine::FreqMap Engine::parse_freq_text(std::string_view text) {
  FreqMap out;
  for (std::string_view line : split(text, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string_view> f = split(line, '\t');
    if (f.size() != 4) continue;
    std::optional<double> score = parse_f64(f[2]);
    std::optional<std::int64_t> last_used = parse_i64(f[3]);
    // A score that is not finite would only disturb the ordering.
    if (!score || !std::isfinite(*score) || !last_used) continue;
    FreqTexts& texts = out[std::string(f[0])];
    texts.insert_or_assign(std::string(f[1]), FreqEntry{*score, *last_used});
  }
  return out;
}

std::string Engine::freq_to_text() const {
  std::string out;
  for (const auto& [code, texts] : user_freq) {
    for (const auto& [text, entry] : texts) {
      out += code;
      out += '\t';
      out += text;
      out += '\t';
      out += format_f64_plain(entry.score);
      out += '\t';
      out += std::to_string(entry.last_used);
      out += '\n';
    }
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
  std::optional<std::string> bytes = platform::read_file(*freq_path);
  if (bytes && utf8_valid(*bytes)) {
    user_freq = parse_freq_text(*bytes);
  } else {
    auto meta = platform::file_meta(*freq_path);
    if (meta && !meta->is_dir) freq_unreadable_ = freq_path;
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

Status Engine::save(double now) {
  Status s = user_dict.save();
  if (!s) return s;
  s = context.save(now);
  if (!s) return s;
  if (freq_dirty) {
    if (freq_path) {
      if (freq_unreadable_ && *freq_unreadable_ == *freq_path) {
        // Never overwrite what could not be read before a copy of it exists.
        Status kept = keep_unreadable_file(*freq_path);
        if (!kept) return kept;
        freq_unreadable_.reset();
      }
      Status written = write_file_atomically(*freq_path, freq_to_text());
      if (!written) return written;
    }
    freq_dirty = false;
  }
  return {};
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

std::unordered_set<std::string> Engine::known_words() const {
  std::unordered_set<std::string> out;
  if (wubi) wubi->collect_texts(out);
  for (const auto& [text, code] : code_overrides) out.insert(text);
  for (const auto& [text, phrase] : user_dict.phrases()) out.insert(text);
  return out;
}

}  // namespace kovra
