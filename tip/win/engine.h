// The process-wide engine client and key timing log of the text service,
// over the real system, made at their first use and never destroyed (they
// live until the application ends).
#pragma once

#include <string_view>

#include "tip/engine_client.h"
#include "tip/key_timing.h"

namespace kovra::tip {

EngineClient& engine();
KeyTimingLog& key_timing();
// A line in "tip.log".
void tip_log(std::string_view line);
// Wall-clock Unix seconds; 0 before 1970. The "now" of every request.
double unix_time_now();
// Monotonic milliseconds, for the stages of the timing log.
double monotonic_ms();

}  // namespace kovra::tip
