/*
 * Per-key timing for the log. queue_wait opens a record for a key test, stage adds stage times to
 * that record and to running lists, and a key stage or key_passed closes the record into one log
 * line. Once the key stage's list reaches kKeysPerSummary, all the lists are swapped out and
 * logged as percentiles per stage. record_mu_ guards the open record and summary_mu_ guards the
 * lists, and lines are logged only after the locks are released.
 */
#include "tip/key_timing.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

namespace kovra::tip {

namespace {

// Indexed by stage number, in the same order as the separators in stage; clamp_stage maps any
// number outside the range to the test stage.
constexpr std::string_view kStageNames[kStageCount] = {"test",  "key",   "backend", "apply", "edit",
                                                       "caret", "panel", "layout",  "place", "endedit"};
constexpr std::string_view kDot = " \xC2\xB7 ";  // " · "

int clamp_stage(int stage) { return stage >= 0 && stage < kStageCount ? stage : kStageTest; }

// The total order of doubles: negative NaNs first, positive NaNs last.
std::int64_t total_order_key(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  // For a negative value the arithmetic shift gives all ones, so every bit but the sign is flipped
  // and larger magnitudes sort lower; a non-negative value keeps its bits. So -2.0 sorts before
  // -1.0 as integers too.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

std::string_view stage_name(int stage) { return kStageNames[clamp_stage(stage)]; }

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc{} ? std::string(buf, end) : std::string();
}

std::string perf_percentiles(std::vector<double> values) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end(), [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  const double last = static_cast<double>(values.size() - 1);
  // Nearest rank on the sorted list: with 10 values last is 9, so p50 takes index round(4.5)=5,
  // p90 index 8, and p95 and p99 both index 9.
  auto at = [&](double q) { return values[static_cast<std::size_t>(std::round(q * last))]; };
  return "p50 " + fixed(at(0.5), 2) + " p90 " + fixed(at(0.9), 2) + " p95 " + fixed(at(0.95), 2) + " p99 " +
         fixed(at(0.99), 2) + " max " + fixed(values.back(), 2) + " ms";
}

std::string KeyTimingLog::memory_mib() {
  auto bytes = seams_.working_set_bytes();
  return fixed(bytes ? static_cast<double>(*bytes) / 1048576.0 : 0.0, 0);
}

void KeyTimingLog::queue_wait() {
  if (!seams_.verbose()) return;
  std::string line;
  {
    std::lock_guard lock(record_mu_);
    open_ = true;  // a record left open by a key that never completed is dropped
    stages_.clear();
    const std::uint32_t wait = seams_.queue_wait_ms();
    // The record is already open here, so a wait outside the logged range drops only this line,
    // not the timing of the key.
    if (wait < kQueueWaitFromMs || wait > kQueueWaitUpToMs) return;
    std::string last;
    if (last_label_) {
      last = std::string(kDot) + "last: " + *last_label_ + " " + fixed((seams_.now_ms() - last_time_) / 1000.0, 1) +
             " s before";
    }
    line = "perf: key waited " + std::to_string(wait) + " ms in the program's queue" + last + std::string(kDot) +
           "memory " + memory_mib() + " MB";
  }
  seams_.log(line);
}

std::optional<std::string> KeyTimingLog::key_done(double total, bool taken) {
  // Callers hold record_mu_; a record already closed returns none, so a key is counted and logged
  // at most once.
  if (!open_) return std::nullopt;
  open_ = false;
  ++key_count_;
  std::string line = "perf: key #" + std::to_string(key_count_) + (taken ? " taken " : " passed ") + fixed(total, 2) +
                     " ms (" + seams_.path_label() + ")";
  for (const auto& [name, ms] : stages_) {
    line += kDot;
    line.append(name);
    line += " " + fixed(ms, 2);
  }
  stages_.clear();
  if (key_count_ % kMemoryEveryKeys == 0) line += std::string(kDot) + "memory " + memory_mib() + " MB";
  last_label_ = "key #" + std::to_string(key_count_);
  last_time_ = seams_.now_ms();
  return line;
}

void KeyTimingLog::stage(int stage, double ms) {
  stage = clamp_stage(stage);
  if (seams_.verbose()) {
    std::optional<std::string> line;
    {
      std::lock_guard lock(record_mu_);
      if (stage == kStageKey) {
        double test = 0;
        auto first = std::find_if(stages_.begin(), stages_.end(),
                                  [](const auto& e) { return e.first == kStageNames[kStageTest]; });
        if (first != stages_.end()) test = first->second;
        // The key stage closes the record as taken; its total is the first recorded test time plus
        // this stage.
        line = key_done(test + ms, true);
      } else if (stage == kStageEndEdit) {
        // End-edit time is never added to a record; it is logged alone when it reaches
        // kSlowEndEditMs.
        if (ms >= kSlowEndEditMs) line = "perf: endedit took " + fixed(ms, 1) + " ms (outside a key)";
      } else if (open_) {
        stages_.emplace_back(kStageNames[stage], ms);
      }
    }
    if (line) seams_.log(*line);
  }

  // The summary lists are filled whether or not verbose logging is on.
  std::array<std::vector<double>, kStageCount> full;
  {
    std::lock_guard lock(summary_mu_);
    lists_[stage].push_back(ms);
    if (lists_[kStageKey].size() < kKeysPerSummary) return;
    // Swapping leaves lists_ empty for the next batch and lets the formatting run without the
    // lock.
    full.swap(lists_);
  }
  std::string line = "perf: " + std::to_string(full[kStageKey].size()) + " keys (" + seams_.path_label() + ")";
  const std::string dot(kDot);
  const std::string separators[kStageCount] = {dot + "test ", dot + "key ",          dot + "backend ", dot + "apply ",
                                               " (edit ",     " of which caret ",    dot + "panel ",   " = layout ",
                                               " + place ",   ")" + dot + "endedit "};
  for (int i = 0; i < kStageCount; ++i) {
    line += separators[i];
    line += perf_percentiles(std::move(full[i]));
  }
  seams_.log(line);
}

void KeyTimingLog::key_passed(double ms) {
  if (!seams_.verbose()) return;
  std::optional<std::string> line;
  {
    std::lock_guard lock(record_mu_);
    line = key_done(ms, false);
  }
  if (line) seams_.log(*line);
}

}  // namespace kovra::tip
