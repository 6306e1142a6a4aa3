// The daily usage report: with the user's consent (sendUsageStats), one
// report per local day of the counters of past days not yet reported, the
// typing latency measured by the text service (tip.log) and by the server,
// a snapshot of the main settings, recent crash records and the program and
// device. The same report, pretty, answers TelemetryPreview, so the user sees
// exactly what the next send would carry.
//
// What was sent is kept in telemetry.json (State): the day of the last
// accepted report, the reported day keys and crash record names.
// The report: see server/formats/usage_report.md.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra/base/json.h"
#include "kovra/base/platform.h"
#include "kovra/records/telemetry.h"
#include "server/failure_streak.h"
#include "server/state.h"

namespace kovra::server {

// How much of tip.log's end is read for the latency summaries.
inline constexpr std::size_t kTipLogTail = 1048576;

// What the report reads beside the server's state.
struct ReportSources {
  // LOCALAPPDATA/Tarnix; none when LOCALAPPDATA is unset: then neither
  // tip.log nor crash records are read (never from the working folder).
  std::optional<platform::Path> log_folder;
  std::function<std::string()> device_os;
  std::function<double()> now_unix;
};

struct BuiltReport {
  json::Value report;
  State state;  // the state the report was built from
  std::vector<DayRecord> days;
  std::vector<CrashReport> crashes;
  std::string today;
};

// Builds the report. `known` stands in for telemetry.json when the thread
// holds a state it could not write yet.
BuiltReport telemetry_build_report(ServerState& state, const platform::Path& data, const ReportSources& sources,
                                   const std::optional<State>& known = std::nullopt);

// The pretty report of TelemetryPreview.
std::string telemetry_preview_text(ServerState& state, const platform::Path& data, const ReportSources& sources);

// The days a report may still carry: none older than the oldest day in
// sent_days, since a reported day that has dropped off that list must not
// be sent again.
StatsStore::Days unreported_days(const StatsStore::Days& days, const std::vector<std::string>& sent_days);

// A crash record as the report carries it: its known string members (and
// strings in `frames`), each cut to a bounded length; nothing else of the
// file goes out.
json::Value crash_record_for_report(const json::Value& content);

// "ProductName DisplayVersion (CurrentBuild.UBR)", with ReleaseId standing
// in for a missing DisplayVersion.
std::string device_os_text(std::optional<std::string> product, std::optional<std::string> display,
                           std::optional<std::string> release_id, std::optional<std::string> build,
                           std::optional<std::uint32_t> ubr);
// The running system's, from the registry (elsewhere the defaults).
std::string system_device_os();

struct TelemetryHooks {
  ReportSources sources;
  // Sends the compact report; success or the error text.
  std::function<std::variant<std::monostate, std::string>(const std::string& body)> post;
  std::function<void(const std::string&)> log;
};

// What the thread keeps between passes: the failure streak, and a state
// recorded after an accepted report that could not be written yet (so a
// failed write cannot make the next pass send the same days again).
struct TelemetryMemory {
  FailureStreak streak;
  std::optional<State> unsaved;
};

// One hourly pass: when sendUsageStats is on and no report was accepted
// today, builds and posts one; records it when accepted. Answers whether a
// report was posted and accepted.
bool telemetry_pass(ServerState& state, const platform::Path& data, const TelemetryHooks& hooks,
                    TelemetryMemory& memory);

// Starts the detached thread of the reports (first after two minutes, then
// hourly); `state` must live as long as the process.
void start_telemetry_thread(ServerState& state, platform::Path data, std::function<void(const std::string&)> log);

// The report sources of the running server.
ReportSources system_report_sources();

}  // namespace kovra::server
