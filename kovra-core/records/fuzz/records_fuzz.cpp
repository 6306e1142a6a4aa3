// Arbitrary bytes through every reader of the settings and usage records:
// settings.json, stats.json, telemetry.json, the library records, the log
// lines of the usage report, the hotkey text. None may crash, and what reads
// must survive its own writer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovra/records/hotkey.h"
#include "kovra/records/library.h"
#include "kovra/records/settings.h"
#include "kovra/records/telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Settings s = Settings::parse_lenient(text);
  if (Settings::parse_lenient(s.merge_into_json(text)) != s) std::abort();

  if (auto days = StatsStore::parse(text)) {
    auto again = StatsStore::parse(StatsStore::to_text(*days));
    if (!again || again->size() != days->size()) std::abort();
  }
  if (auto state = State::parse(text)) {
    if (std::isfinite(state->last_report_at) && State::parse(State::to_text(*state)) != state) std::abort();
  }
  if (auto op = parse_op(text)) {
    auto back = parse_op(to_json_text(*op));
    if (!back || !(*back == *op)) std::abort();
  }
  if (auto outcome = parse_outcome(text)) {
    auto back = parse_outcome(to_json_text(*outcome));
    if (!back || !(*back == *outcome)) std::abort();
  }
  if (auto row = parse_row(text)) {
    auto back = parse_row(to_json_text(*row));
    if (!back || !(*back == *row)) std::abort();
  }
  if (auto hotkey = parse_hotkey(text)) {
    // The written text leaves the Windows key out.
    HotkeySpec written_spec = *hotkey;
    written_spec.modifiers &= ~kModWin;
    if (auto written = format_hotkey(*hotkey); written && parse_hotkey(*written) != written_spec) std::abort();
  }
  (void)hotkey_display_text(text);
  (void)perf_summary(text, 0.0);
  (void)settings_snapshot(text);
  return 0;
}
