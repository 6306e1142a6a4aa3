/*
 * Drives the dictionary lookup window: the query text, a debounced search, the status line,
 * results and selection. A loader job fills the shared LookupData, possibly on another thread, and
 * the model reads it under that data's mutex. The caller polls step: after edit_query, a search
 * runs once the debounce has passed and the data covers the query. submit searches at once, or
 * arms a pending search when the data is not ready. Copying, adding to the vocabulary book and
 * reading aloud act on the results through injected services.
 */
#include "settings/lookup.h"

#include <cstdio>
#include <fstream>

#include "kovra/base/text.h"
#include "kovra/base/threads.h"

namespace kovra::settings {

namespace {

// Only the first "{}" is replaced. A pattern without one comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A text in the debug form of a quoted string.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

// Does nothing without a log path or when the file cannot be opened. Each call opens the file,
// appends one line and closes it.
void append_dict_log(const std::optional<platform::Path>& log, std::string_view line) {
  if (!log) return;
  std::ofstream out(*log, std::ios::binary | std::ios::app);
  if (!out) return;
  out << line << '\n';
}

// For example, ("ready", 12.6) gives "# ready at 13 ms".
std::string dict_log_event(std::string_view event, double ms) {
  return "# " + std::string(event) + " at " + fixed(ms, 0) + " ms";
}

void lookup_loader_job(const LookupSources& sources, const std::optional<platform::Path>& log,
                       const std::shared_ptr<LookupData>& shared, const std::function<double()>& now_ms) {
  const double start = now_ms();
  // Words are searched in the models folder under the data directory, plus the program directory
  // when one is given and non-empty.
  WordSources words{{sources.data_dir / "models"}, sources.engine_user_dir};
  if (sources.program_dir && !sources.program_dir->empty()) words.folders.push_back(*sources.program_dir);
  // Each load step logs the milliseconds elapsed since the job started.
  load_word_data(words, *shared, [&](WordLoadStep step, std::size_t count) {
    const std::string event = step == WordLoadStep::Table ? "list loaded (" + std::to_string(count) + " words)"
                                                          : std::string("English index built");
    append_dict_log(log, dict_log_event(event, now_ms() - start));
  });
}

LookupModel::LookupModel(std::optional<std::string> query, std::optional<platform::Path> dict_log, ReadChoice read,
                         LookupServices services)
    : services_(std::move(services)), log_(std::move(dict_log)), read_(read) {
  // A query given at launch is pending from now, so the first step after the debounce searches it.
  if (query) {
    query_ = std::move(*query);
    pending_since_ = services_.now_ms();
  }
}

// The loader owns its share of the data; the window does not wait for it.
LookupModel::~LookupModel() = default;

// Starts at most once per model. The job holds its own copy of shared_, so the data outlives the
// model if the model is destroyed first.
void LookupModel::start_loader(LookupSources sources) {
  if (loader_started_) return;
  loader_started_ = true;
  auto job = [sources = std::move(sources), log = log_, shared = shared_, now = services_.now_ms] {
    lookup_loader_job(sources, log, shared, now);
  };
  // Without a thread the list is read here: better one wait than "loading"
  // for ever.
  if (!spawn_detached(job)) job();
}

bool LookupModel::is_ready(std::string_view query) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->words.ready_for(query);
}

bool LookupModel::list_missing() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->words.missing();
}

// Returns true while a search is still pending, and false once nothing is pending or the pending
// search has been run or abandoned. A blank query never waits for data.
bool LookupModel::step() {
  if (!pending_since_) return false;
  const std::string_view q = trim_white_space(query_);
  if (!q.empty() && list_missing()) {
    // Waiting would say "loading" for ever; and there is nothing to read.
    pending_since_.reset();
    read_ = ReadChoice::None;
    status_ = kLookupMissing;
    return false;
  }
  const bool ready = q.empty() || is_ready(q);
  // Both conditions are needed: kLookupDebounceMs must have passed since the last edit, and the
  // data must cover the query.
  if (services_.now_ms() - *pending_since_ >= kLookupDebounceMs && ready) {
    pending_since_.reset();
    search();
    // The read choice from launch is used once, on the first search's results, and then cleared.
    if (read_ != ReadChoice::None) {
      const bool english = read_ == ReadChoice::English;
      read_ = ReadChoice::None;
      read_aloud(english);
    }
    return false;
  }
  // The status changes to loading only while a non-blank query waits for data; during the debounce
  // alone it stays as it was.
  if (!q.empty() && !ready) status_ = kLookupLoading;
  return true;
}

void LookupModel::edit_query(std::string text) {
  query_ = std::move(text);
  pending_since_ = services_.now_ms();
}

void LookupModel::submit() {
  const std::string_view q = trim_white_space(query_);
  if (!q.empty() && list_missing()) {
    pending_since_.reset();
    status_ = kLookupMissing;
    return;
  }
  if (!q.empty() && !is_ready(q)) {
    // Searching now would answer "not found" for a word that is merely not
    // loaded yet: the search waits for the data instead, and runs as soon
    // as it is there.
    pending_since_ = services_.now_ms() - kLookupDebounceMs;
    status_ = kLookupLoading;
    return;
  }
  pending_since_.reset();
  search();
}

void LookupModel::search() {
  const std::string q(trim_white_space(query_));
  // The selection is cleared on every search. chinese_ decides which column a copy takes.
  selection_.reset();
  chinese_ = is_chinese_query(q);
  if (q.empty()) {
    results_.clear();
    status_ = kLookupInitialStatus;
    return;
  }
  const double start = services_.now_ms();
  {
    std::lock_guard lock(shared_->mutex);
    results_ = lookup_words(shared_->words, q, kLookupLimit);
  }
  const double took = services_.now_ms() - start;
  if (!results_.empty()) {
    // For example, three results for a Chinese query give "3 条 · 双击复制英文".
    status_ = std::to_string(results_.size()) + " 条 · 双击复制" + (chinese_ ? "英文" : "中文");
  } else {
    status_ = fill("没有找到「{}」", q);
  }
  if (log_) {
    // The log line holds the query, result count and time, plus the top word and its English when
    // there are results, all separated by tabs.
    std::string line = q + "\t" + std::to_string(results_.size()) + "\t" + fixed(took, 1) + " ms\t";
    if (!results_.empty()) line += results_[0].word + "\t" + results_[0].entry.english;
    append_dict_log(log_, line);
  }
}

void LookupModel::select(std::size_t row) {
  if (row < results_.size()) selection_ = row;
}

void LookupModel::copy_row(std::size_t row) {
  if (row >= results_.size()) return;
  selection_ = row;
  // Copies the other language from the query's, as the status line after a search announces.
  const std::string& text = chinese_ ? results_[row].entry.english : results_[row].word;
  if (services_.set_clipboard) services_.set_clipboard(text);
  status_ = fill("已复制：{}", text);
}

void LookupModel::add_to_vocab() {
  if (!selection_ || *selection_ >= results_.size()) {
    status_ = kLookupSelectFirst;
    return;
  }
  const GlossMatch& m = results_[*selection_];
  OpAddVocab op{m.word, m.entry.english, m.entry.phonetic, m.entry.level};
  // Without a library service a default Outcome is used.
  const Outcome outcome = services_.library ? services_.library(Op{op}) : Outcome{};
  // A failure is reported only when nothing was added and a message explains it. Otherwise added
  // == 0 reads as already in the book.
  if (!outcome.ok && outcome.added == 0 && !outcome.message.empty()) {
    // A failed add is not "already in the book".
    status_ = outcome.message;
    return;
  }
  status_ = fill(outcome.added > 0 ? "已加入生词本：{}" : "生词本里已有：{}", m.word);
}

void LookupModel::read_aloud(bool english) {
  if (results_.empty()) {
    status_ = kLookupSelectFirst;
    return;
  }
  // Reads the selected row when it is valid, otherwise the first result.
  const GlossMatch& m = results_[selection_ && *selection_ < results_.size() ? *selection_ : 0];
  const std::string text = english ? m.entry.english : m.word;
  // Without a speak service, speaking counts as a success with an empty string.
  Result<std::string> said = services_.speak ? services_.speak(text, english) : Result<std::string>(std::string());
  append_dict_log(log_, "# read " + text + ": " +
                            (said ? std::string("Ok(())") : "Err(" + debug_quoted(said.error().message) + ")"));
  status_ = said ? fill("朗读：{}", text) : said.error().message;
}

}  // namespace kovra::settings
