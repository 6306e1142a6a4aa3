// The key timing log: where the time of every key goes. One summary line per
// 200 eaten keys always goes to "tip.log" (the server's usage report reads
// those lines back, so their wording is a format); with the verbose flag on,
// also one line per key, long waits in the application's message queue and
// slow end-of-edit notifications.
//
// Two locks, never held together: the key record's and the summary's. The
// engine client's lock may be taken for the path label while neither or one
// of them is held, never the other way round.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovra::tip {

enum Stage : int {
  kStageTest = 0,  // the TestKey request of a key press
  kStageKey,       // the processing of an eaten key
  kStageBackend,   // the Process request
  kStageApply,     // everything after the engine's answer
  kStageEdit,      // requesting the edit session
  kStageCaret,     // reading the caret rectangle in the session
  kStagePanel,     // the window actions
  kStageLayout,    // measuring the panel
  kStagePlace,     // placing the panel window
  kStageEndEdit,   // one end-of-edit notification
  kStageCount
};
std::string_view stage_name(int stage);

struct KeyTimingSeams {
  std::function<double()> now_ms;  // monotonic milliseconds
  // How long the current key message waited in the thread's queue, in
  // milliseconds (unsigned 32-bit arithmetic of the tick counts).
  std::function<std::uint32_t()> queue_wait_ms;
  // The process's working set; none when it cannot be read.
  std::function<std::optional<std::uint64_t>()> working_set_bytes;
  std::function<std::string()> path_label;
  std::function<bool()> verbose;
  std::function<void(std::string_view line)> log;
};

// "p50 … p90 … p95 … p99 … max … ms" of a stage's values, "-" for none.
std::string perf_percentiles(std::vector<double> values);
// A number with `decimals` decimals, ties to even as the exact value lies.
std::string fixed(double v, int decimals);

inline constexpr std::size_t kKeysPerSummary = 200;
inline constexpr std::uint64_t kMemoryEveryKeys = 100;
inline constexpr std::uint32_t kQueueWaitFromMs = 100;
inline constexpr std::uint32_t kQueueWaitUpToMs = 59999;
inline constexpr double kSlowEndEditMs = 10.0;

class KeyTimingLog {
 public:
  explicit KeyTimingLog(KeyTimingSeams seams) : seams_(std::move(seams)) {}

  // Before the test request of a key that is a Key event: opens its record
  // (verbose only) and logs a long wait in the queue.
  void queue_wait();
  // One measured stage: always into the summary, with verbose also into the
  // open key's record.
  void stage(int stage, double ms);
  // A key that went to the application, `ms` after its test began.
  void key_passed(double ms);

 private:
  // Closes the open record; the line to log, or none.
  std::optional<std::string> key_done(double total, bool taken);
  std::string memory_mib();

  KeyTimingSeams seams_;

  std::mutex record_mu_;
  bool open_ = false;
  std::vector<std::pair<std::string_view, double>> stages_;
  std::uint64_t key_count_ = 0;
  std::optional<std::string> last_label_;
  double last_time_ = 0;

  std::mutex summary_mu_;
  std::array<std::vector<double>, kStageCount> lists_;
};

}  // namespace kovra::tip
