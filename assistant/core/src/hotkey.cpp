/*
 * Drives the screenshot hotkey thread. turn() keeps the registration in step with the wanted text,
 * then keeps or stops a resident screenshot process. pressed() hands the press to a waiting
 * resident, or else starts the program plainly. quit() ends a resident without waiting.
 * registered_ and failed_ carry what is held and the last logged failure from turn to turn.
 */
#include "assistant/hotkey.h"

namespace kovra::server {

void HotkeyTurns::turn(const std::optional<std::string>& desired) {
  // Release comes first, so a changed text is unregistered before the new one is tried and
  // registered_ is empty for the block below.
  if (registered_ && registered_ != desired) {
    os_.unregister_hotkey();
    log_("screenshot: " + *registered_ + " released");
    registered_.reset();
  }
  if (!registered_ && desired) {
    std::optional<std::string> error;
    if (auto spec = parse_hotkey(*desired)) {
      error = os_.register_hotkey(*spec);
    } else {
      error = std::string(kNotAHotkey);
    }
    if (!error) {
      registered_ = desired;
      failed_.reset();
      log_("screenshot: " + *desired + " registered");
    } else if (failed_ != desired) {
      failed_ = desired;
      log_("screenshot: " + *desired + " not registered (" + *error + ")");
    }
  }
  // A resident is kept only while a hotkey is held and the go event exists; otherwise the
  // start-failure streak is reset and any resident is stopped and waited for.
  const bool resident = os_.resident_alive();
  if (registered_ && os_.has_go_event()) {
    if (!resident) start_resident();
  } else {
    resident_streak_.succeeded();
    if (resident) {
      os_.stop_resident(true);
      log_("screenshot: resident stopped");
    }
  }
}

void HotkeyTurns::start_resident() {
  if (auto error = os_.start_resident()) {
    // A missing or broken program would otherwise fill the log every 2 s.
    if (resident_streak_.failed()) log_("screenshot: resident " + shot_path_ + " did not start (" + *error + ")");
    return;
  }
  resident_streak_.succeeded();
}

void HotkeyTurns::pressed() {
  if (os_.resident_alive() && os_.has_go_event()) {
    os_.signal_resident();
    start_resident();
    return;
  }
  if (auto error = os_.start_plain()) log_("screenshot: " + shot_path_ + " did not start (" + *error + ")");
}

void HotkeyTurns::quit() {
  if (os_.resident_alive()) os_.stop_resident(false);
}

}  // namespace kovra::server
