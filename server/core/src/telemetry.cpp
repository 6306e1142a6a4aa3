/*
 * Builds and sends the daily usage report. telemetry_build_report copies day stats and settings
 * under the engine lock, then reads the report state, the tip.log tail, process timings and crash
 * files, and assembles a key-sorted JSON report. telemetry_pass runs once per period on the
 * detached thread from start_telemetry_thread. It skips when sending is off or today was already
 * reported, posts the report, and on success records the sent days and crashes and clears the
 * timings. TelemetryMemory carries two things across passes: a state that failed to save, and the
 * failure streak that limits error logging.
 */
#include "server/telemetry.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/log.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/version.h"
#include "update/web.h"

namespace kovra::server {

namespace {

// Crash strings are short when this program writes them; a file edited to
// hold megabytes must not turn into a megabyte upload.
constexpr std::size_t kCrashTextMax = 1024;
// Frames past this count are dropped, for the same reason as the text limit.
constexpr std::size_t kCrashFramesMax = 64;

// Cuts to at most max bytes without splitting a UTF-8 sequence by backing up past continuation
// bytes. Example: with max 1024 and a two-byte character at bytes 1023 to 1024, s[1024] is a
// continuation byte, so end becomes 1023 and the whole character is left out.
std::string cut_utf8(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Reads only the last kTipLogTail bytes, or the whole file when it is smaller; a missing or empty
// file gives an empty string.
std::string tip_log_tail(const platform::Path& folder) {
  std::ifstream in(folder / "tip.log", std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  const std::streamoff start = size > static_cast<std::streamoff>(kTipLogTail) ? size - kTipLogTail : 0;
  in.seekg(start);
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Keeps only the bytes actually read, in case fewer arrived than the size said.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  // The tail may start inside a multi-byte character, so the bytes go through utf8_lossy rather
  // than being used raw.
  return utf8_lossy(bytes);
}

}  // namespace

// Returns days from the oldest sent day onward, using lower_bound on the ordered day keys; with no
// sent days every day is returned. Example: sent days {d3, d5} keep d3, d4 and d5, and
// collect_day_records then weighs them against sent_days.
StatsStore::Days unreported_days(const StatsStore::Days& days, const std::vector<std::string>& sent_days) {
  if (sent_days.empty()) return days;
  const std::string& oldest = *std::min_element(sent_days.begin(), sent_days.end());
  return StatsStore::Days(days.lower_bound(oldest), days.end());
}

// Copies only the four listed keys when they hold strings, and only string frames, each cut by
// cut_utf8. Other keys and non-string values from a crash file never reach the report.
json::Value crash_record_for_report(const json::Value& content) {
  json::Value out = json::Value::object();
  for (const char* key : {"exception", "kind", "ts", "version"}) {
    const json::Value* v = content.find(key);
    if (const std::string* s = v ? v->as_string() : nullptr) out.set(key, cut_utf8(*s, kCrashTextMax));
  }
  if (const json::Value* frames = content.find("frames"); frames && frames->as_array()) {
    json::Value list = json::Value::array();
    for (const json::Value& f : *frames->as_array()) {
      if (list.as_array()->size() >= kCrashFramesMax) break;
      if (const std::string* s = f.as_string()) list.push(cut_utf8(*s, kCrashTextMax));
    }
    out.set("frames", std::move(list));
  }
  json::sort_keys(out);
  return out;
}

std::string device_os_text(std::optional<std::string> product, std::optional<std::string> display,
                           std::optional<std::string> release_id, std::optional<std::string> build,
                           std::optional<std::uint32_t> ubr) {
  // Prefers display, then release_id. Missing parts fall back to empty text, with product
  // defaulting to Windows and ubr to 0; all absent gives "Windows  (.0)".
  const std::string version = display ? *display : release_id ? *release_id : std::string();
  return product.value_or("Windows") + " " + version + " (" + build.value_or("") + "." +
         std::to_string(ubr.value_or(0)) + ")";
}

BuiltReport telemetry_build_report(ServerState& state, const platform::Path& data, const ReportSources& sources,
                                   const std::optional<State>& known) {
  BuiltReport built;
  StatsStore::Days days;
  std::string settings_text;
  {
    // Only these three reads take the engine lock; file reads and JSON building below run without
    // it.
    std::lock_guard lock(state.engine);
    built.today = state.processor.stats.day_key(sources.now_unix());
    days = state.processor.stats.days();
    settings_text = state.processor.settings.to_pretty_json();
  }
  // telemetry_pass passes the state it already decided on; without one, the state is loaded from
  // data.
  built.state = known ? *known : State::load(data);

  const std::string tip_log = sources.log_folder ? tip_log_tail(*sources.log_folder) : std::string();
  json::Value quality = perf_summary(tip_log, built.state.last_report_at).to_json();
  // The percentile is added only when percentile_95 yields a value for the current timings.
  if (auto p95 = percentile_95(state.process_timings.snapshot())) quality.set("own_ms_p95", *p95);

  const double now = sources.now_unix();
  if (sources.log_folder) built.crashes = collect_crash_reports(*sources.log_folder, built.state.seen_crashes, now);
  built.days = collect_day_records(unreported_days(days, built.state.sent_days), built.today, built.state.sent_days);

  json::Value app = json::Value::object();
  app.set("build", "");
  app.set("edition", "wubi");
  app.set("platform", "windows");
  app.set("version", std::string(kVersion));
  json::Value device = json::Value::object();
  device.set("arch", "x86_64");
  device.set("model", "");
  // When the device_os hook is absent, the all-default text is used.
  device.set("os", sources.device_os ? sources.device_os() : device_os_text({}, {}, {}, {}, {}));
  device.set("region", "");
  json::Value day_list = json::Value::array();
  for (const DayRecord& d : built.days) day_list.push(d.to_json());
  json::Value crash_list = json::Value::array();
  for (const CrashReport& c : built.crashes) crash_list.push(crash_record_for_report(c.content));

  json::Value report = json::Value::object();
  report.set("install_id", built.state.install_id);
  report.set("day", built.today);
  report.set("app", std::move(app));
  report.set("device", std::move(device));
  report.set("days", std::move(day_list));
  report.set("quality", std::move(quality));
  report.set("settings", settings_snapshot(settings_text));
  report.set("crashes", std::move(crash_list));
  // Sorted keys give the same text for the same content, in both the preview and the post.
  json::sort_keys(report);
  built.report = std::move(report);
  return built;
}

std::string telemetry_preview_text(ServerState& state, const platform::Path& data, const ReportSources& sources) {
  return json::dump(telemetry_build_report(state, data, sources).report, json::Style::Pretty);
}

// Returns true only when a report was posted.
bool telemetry_pass(ServerState& state, const platform::Path& data, const TelemetryHooks& hooks,
                    TelemetryMemory& memory) {
  bool enabled = false;
  {
    std::lock_guard lock(state.engine);
    enabled = state.processor.settings.send_usage_stats;
  }
  std::string today;
  {
    std::lock_guard lock(state.engine);
    today = state.processor.stats.day_key(hooks.sources.now_unix());
  }
  // Nothing is loaded or posted while sending is off.
  if (!enabled) return false;
  // A state recorded earlier but not yet written is written first, and is
  // what this pass goes by either way.
  if (memory.unsaved && State::save(data, *memory.unsaved)) memory.unsaved.reset();
  // An unsaved state wins over the file, so a day already reported is not reported again even if
  // writing its state failed.
  const State known = memory.unsaved ? *memory.unsaved : State::load(data);
  if (known.last_report_day && *known.last_report_day == today) return false;

  BuiltReport built = telemetry_build_report(state, data, hooks.sources, known);
  auto posted = hooks.post(json::dump(built.report));
  if (auto* error = std::get_if<std::string>(&posted)) {
    // failed() decides whether this failure earns a log line, so a run of failures does not fill
    // the log.
    if (memory.streak.failed()) hooks.log("telemetry: daily report failed (" + *error + ")");
    return false;
  }
  memory.streak.succeeded();
  std::vector<std::string> day_keys, crash_names;
  // The recorded day keys come from the posted report's own day records, so exactly what was sent
  // is marked as sent.
  for (const json::Value& d : *built.report.find("days")->as_array())
    if (const json::Value* key = d.find("day"); key && key->as_string()) day_keys.push_back(*key->as_string());
  for (const CrashReport& c : built.crashes) crash_names.push_back(c.file_name);
  State next = built.state;
  next.record_report(built.today, hooks.sources.now_unix(), day_keys, crash_names);
  // If saving fails, next stays in memory and is written first at the start of the next pass.
  if (State::save(data, next)) {
    memory.unsaved.reset();
  } else {
    memory.unsaved = next;
  }
  // Clearing the timings makes the next report's p95 cover only requests after this one.
  state.process_timings.clear();
  hooks.log("telemetry: daily report sent (" + std::to_string(built.days.size()) + " days, " +
            std::to_string(built.crashes.size()) + " crashes)");
  return true;
}

ReportSources system_report_sources() {
  return ReportSources{desktop::log_dir(), [] { return system_device_os(); }, [] { return platform::now_unix(); }};
}

// state is captured by reference and the thread never ends, so state must stay alive as long as
// the process runs.
void start_telemetry_thread(ServerState& state, platform::Path data, std::function<void(const std::string&)> log) {
  (void)spawn_detached([&state, data = std::move(data), log = std::move(log)] {
    const update::WebSchedule schedule = update::web_schedule();
    TelemetryHooks hooks;
    hooks.sources = system_report_sources();
    hooks.post = [](const std::string& body) -> std::variant<std::monostate, std::string> {
      auto r = update::post_json("/api/telemetry", body, update::WebContext::system());
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      return std::monostate{};
    };
    hooks.log = log;
    TelemetryMemory memory;
    // The first pass waits report_first_seconds; later passes wait report_period_seconds.
    std::this_thread::sleep_for(std::chrono::duration<double>(schedule.report_first_seconds));
    for (;;) {
      (void)telemetry_pass(state, data, hooks, memory);
      std::this_thread::sleep_for(std::chrono::duration<double>(schedule.report_period_seconds));
    }
  });
}

}  // namespace kovra::server
