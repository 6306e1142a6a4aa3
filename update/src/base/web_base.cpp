// The web service of the shipped programs, fixed at build time.
#include "update/web.h"

namespace kovra::update {

std::string_view web_base() { return TARNIX_WEB_BASE; }

WebSchedule web_schedule() { return WebSchedule{}; }

}  // namespace kovra::update
