// Which text the user committed right after which other text, with a count
// that halves every 30 days without use. Candidate ordering asks how likely a
// candidate is after the previous commit; the associations panel asks which
// texts usually follow it.
// context.tsv: see kovra-core/lexicon/formats/context.md.
//
// Opening a session reads the file on a worker thread: the previous word is
// only asked for after the first commit, so typing starts without it. The
// first call that reads or changes the entries takes the worker's result,
// waiting for the rest of the read when it is still running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"

namespace kovra {

class ContextModel {
 public:
  static constexpr std::size_t kCapacity = 50000;

  struct Entry {
    double count = 0.0;
    std::int64_t last_used = 0;  // whole Unix seconds
  };
  using Following = std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>;
  using EntryMap = std::unordered_map<std::string, Following, TextHash, std::equal_to<>>;

  // Empty, no path, clean.
  ContextModel() = default;
  // A copy takes the source's pending read first, so that both hold the entries.
  ContextModel(const ContextModel& other);
  ContextModel& operator=(const ContextModel& other);
  ContextModel(ContextModel&&) noexcept = default;
  ContextModel& operator=(ContextModel&&) noexcept = default;
  ~ContextModel() = default;

  // Reads the file at path; never fails. The result keeps the path and is clean.
  static ContextModel load(const platform::Path& path);
  // The same read on a worker thread; answers at once. Reads in place when no
  // thread can be started.
  static ContextModel load_in_background(const platform::Path& path);

  // One more occurrence of text right after prev. Texts holding control
  // characters are not learned.
  void learn(std::string_view prev, std::string_view text, double now);
  // The decayed count, 0 without an entry.
  double score(std::string_view prev, std::string_view text, double now) const;
  // Up to `limit` texts seen after prev whose decayed count is at least
  // `minimum`, strongest first, equal counts in byte order of the text.
  std::vector<std::string> predict(std::string_view prev, std::size_t limit, double minimum, double now) const;

  std::string to_text(double now) const;
  // When dirty and with a path: writes to_text(now) atomically (keeping an
  // unreadable old file aside first); a failed write is answered and the
  // model stays dirty. Otherwise, and after success, the model is clean.
  Status save(double now);
  // Drops every entry; dirty.
  void clear();

  const EntryMap& entries() const {
    settle();
    return entries_;
  }
  std::size_t entry_count() const;
  const std::optional<platform::Path>& path() const { return file_.path(); }
  // The owner unsets the path to keep a model from ever being written.
  void set_path(std::optional<platform::Path> path) { file_.set_path(std::move(path)); }
  bool is_dirty() const { return file_.dirty(); }

 private:
  struct Read;
  // Takes in the worker's result, waiting for it when it is not there yet.
  void settle() const;

  // The read entries and what the reading found unreadable arrive from the
  // worker on the first use, which may be a const call.
  mutable LearnedFile file_;
  mutable EntryMap entries_;
  mutable Background<Read> pending_;
};

}  // namespace kovra
