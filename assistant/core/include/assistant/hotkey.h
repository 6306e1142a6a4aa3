// The screenshot hotkey thread's turns as a state machine over the few
// system calls it makes (HotkeyOs), so that the rules — when to release,
// register, log, and keep a resident screenshot program waiting — are tested
// without a desktop. The setting's text is read by kovra/records/hotkey.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kovra/records/hotkey.h"
#include "server/failure_streak.h"

namespace kovra::server {

// Held down, the hotkey fires once, not as the key repeats.
inline constexpr std::uint32_t kModNoRepeat = 0x4000;

inline constexpr std::string_view kNotAHotkey = "not a hotkey";

// What one turn asks of the system. Failures come back as the system's text.
class HotkeyOs {
 public:
  virtual ~HotkeyOs() = default;
  // Registers spec (with kModNoRepeat added) as the thread's hotkey.
  virtual std::optional<std::string> register_hotkey(const HotkeySpec& spec) = 0;
  virtual void unregister_hotkey() = 0;
  // The event that wakes a waiting resident exists.
  virtual bool has_go_event() = 0;
  // True while a resident is kept; one that ended is forgotten here.
  virtual bool resident_alive() = 0;
  // Starts "<shot> --resident <server pid>" at below-normal priority.
  virtual std::optional<std::string> start_resident() = 0;
  // Terminates the resident; wait: until it has ended.
  virtual void stop_resident(bool wait) = 0;
  // Lets the resident take the foreground, sets the event and forgets the
  // resident (it captures and ends by itself).
  virtual void signal_resident() = 0;
  // Starts the screenshot program at once, not followed.
  virtual std::optional<std::string> start_plain() = 0;
};

class HotkeyTurns {
 public:
  HotkeyTurns(HotkeyOs& os, std::string shot_path, std::function<void(const std::string&)> log)
      : os_(os), shot_path_(std::move(shot_path)), log_(std::move(log)) {}

  // One turn with the wanted text (none: the feature is off).
  void turn(const std::optional<std::string>& desired);
  // The hotkey was pressed.
  void pressed();
  // The thread ends: a waiting resident goes, not waited for.
  void quit();

  const std::optional<std::string>& registered() const { return registered_; }

 private:
  void start_resident();

  HotkeyOs& os_;
  std::string shot_path_;
  std::function<void(const std::string&)> log_;
  std::optional<std::string> registered_;
  // The last text whose registration failed and was logged.
  std::optional<std::string> failed_;
  FailureStreak resident_streak_;
};

}  // namespace kovra::server
