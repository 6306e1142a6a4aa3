// The word-lookup window "中英查词": a small offline Chinese-English
// dictionary over the gloss table. Its word data is loaded on one loader
// thread by the word look-up it shares with the server's selection popup
// (kovra/engine/word_lookup.h, which also ranks the matches); the window
// searches 150 ms after the last keystroke once the data its query needs is
// there. Drawing is in settings/view/lookup_view.h; this is the state and its
// rules, with the clock, the speech, the library and the clipboard passed in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/engine/word_lookup.h"
#include "kovra/lexicon/gloss.h"
#include "kovra/records/library.h"
#include "settings/launch.h"

namespace kovra::settings {

inline constexpr std::string_view kLookupInitialStatus =
    "双击一行复制；词库来自 CC-CEDICT 和 ECDICT，本机查询，不联网。";
inline constexpr std::string_view kLookupLoading = "词库加载中…";
// The loader found no gloss.tsv, or none it could read: no search can run.
inline constexpr std::string_view kLookupMissing = "缺少词库 gloss.tsv，无法查词";
inline constexpr std::string_view kLookupSelectFirst = "先选中一行";
inline constexpr double kLookupDebounceMs = 150;
inline constexpr double kLookupRepaintMs = 50;
inline constexpr std::size_t kLookupLimit = 40;

// Appends one line (with its line feed) to the dictionary log; failures are
// ignored.
void append_dict_log(const std::optional<platform::Path>& log, std::string_view line);
// "# {event} at {ms} ms", the milliseconds without decimals.
std::string dict_log_event(std::string_view event, double ms);

// Where the loader finds its files: "gloss.tsv" in "models" under the data
// folder, else in the program folder; the engine over the same two folders
// with its own user folder ("tarnix-dictionary" in the temporary folder).
struct LookupSources {
  platform::Path data_dir;
  std::optional<platform::Path> program_dir;
  platform::Path engine_user_dir;
};
// The loader thread's body, writing each publication to the dictionary log;
// `now_ms` is the monotonic clock in milliseconds.
void lookup_loader_job(const LookupSources& sources, const std::optional<platform::Path>& log,
                       const std::shared_ptr<LookupData>& shared, const std::function<double()>& now_ms);

// What the window asks of the outside.
struct LookupServices {
  std::function<double()> now_ms;  // monotonic milliseconds
  // Reads aloud (English flag); the error text of the speech service on failure.
  std::function<Result<std::string>(std::string_view text, bool english)> speak;
  // Sends a library operation to the engine server (or applies it locally).
  std::function<Outcome(const Op&)> library;
  std::function<void(std::string_view)> set_clipboard;
};

class LookupModel {
 public:
  LookupModel(std::optional<std::string> query, std::optional<platform::Path> dict_log, ReadChoice read,
              LookupServices services);
  ~LookupModel();
  LookupModel(const LookupModel&) = delete;
  LookupModel& operator=(const LookupModel&) = delete;

  // Starts the loader thread (once).
  void start_loader(LookupSources sources);
  const std::shared_ptr<LookupData>& shared() const { return shared_; }

  // The start of a frame: runs a pending search that has waited 150 ms and
  // whose data is there (then the --read choice, once). True while a search
  // waits: the window wants another frame within 50 ms. Without a word list
  // nothing waits: the status says it is missing.
  bool step();
  bool pending() const { return pending_since_.has_value(); }

  // The query box changed.
  void edit_query(std::string text);
  // Enter in the query box: searches at once when the data is there; before
  // that the search stays pending and the status says the data is loading
  // (or, once the loader found no word list, that it is missing).
  void submit();
  void search();
  bool is_ready(std::string_view query) const;
  // The loader is done and found no gloss table: the data never gets ready.
  bool list_missing() const;

  void select(std::size_t row);
  // Selects the row and copies its English (after a Chinese search) or its
  // word (after an English one).
  void copy_row(std::size_t row);
  void add_to_vocab();
  void read_aloud(bool english);

  const std::string& query() const { return query_; }
  std::string& query_buffer() { return query_; }
  const std::vector<GlossMatch>& results() const { return results_; }
  std::optional<std::size_t> selection() const { return selection_; }
  const std::string& status() const { return status_; }
  bool chinese_query() const { return chinese_; }
  // The query box takes the focus once, on the first frame.
  bool take_first_focus() {
    bool first = !focused_once_;
    focused_once_ = true;
    return first;
  }

 private:
  LookupServices services_;
  std::shared_ptr<LookupData> shared_ = std::make_shared<LookupData>();
  std::optional<platform::Path> log_;
  std::string query_;
  std::vector<GlossMatch> results_;
  std::optional<std::size_t> selection_;
  std::string status_{kLookupInitialStatus};
  std::optional<double> pending_since_;
  bool chinese_ = false;
  bool focused_once_ = false;
  ReadChoice read_ = ReadChoice::None;
  bool loader_started_ = false;
};

}  // namespace kovra::settings
