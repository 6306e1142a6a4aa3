/*
 * Turns hotkey text such as "ctrl+shift+f5" into a HotkeySpec, and keeps the OS registration and
 * the resident screenshot program in step with the desired setting. turn is called repeatedly. It
 * releases a registration that no longer matches and registers the desired text. It then starts or
 * stops the resident program, depending on whether a hotkey is registered and a go event exists.
 * pressed signals the resident program or falls back to a plain start, and quit stops a live
 * resident.
 */
#include "hotkey.h"

#include <algorithm>

#include "kovra/base/text.h"

namespace kovra::server {

namespace {

// Maps a lower-case token to a virtual-key code: letters to their upper-case ASCII code, digits to
// themselves, and f1 to f12 from 0x70 upward. Example: "f5" gives n = 5 and 0x74.
std::optional<std::uint32_t> key_code(std::string_view t) {
  // A keypad digit: a key of its own, VK_NUMPAD0 (0x60) to VK_NUMPAD9.
  if (t.size() == 7 && t.starts_with("numpad") && t[6] >= '0' && t[6] <= '9')
    return static_cast<std::uint32_t>(0x60 + (t[6] - '0'));
  if (t.size() == 1) {
    const char c = t[0];
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
    return std::nullopt;
  }
  // t[0] exists because parse_hotkey never passes an empty token.
  if (t[0] != 'f') return std::nullopt;
  std::uint32_t n = 0;
  for (char c : t.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capped at 13, which is out of range, so "f123" becomes 13 and is rejected below.
    n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(c - '0'), 13);  // no overflow on long digits
  }
  if (n < 1 || n > 12) return std::nullopt;
  return 0x70 + n - 1;
}

}  // namespace

// Tokens are split at '+'. An empty token from a leading, trailing or doubled '+' rejects the
// text, as does a second key.
std::optional<HotkeySpec> parse_hotkey(std::string_view text) {
  const std::string lower = to_lower(text);
  HotkeySpec spec;
  bool have_key = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = lower.find('+', start);
    const std::string_view token =
        std::string_view(lower).substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (token.empty()) return std::nullopt;
    if (token == "alt") {
      spec.modifiers |= kModAlt;
    } else if (token == "ctrl") {
      spec.modifiers |= kModControl;
    } else if (token == "shift") {
      spec.modifiers |= kModShift;
    } else if (token == "win" || token == "cmd") {
      spec.modifiers |= kModWin;
    } else {
      auto code = key_code(token);
      if (!code || have_key) return std::nullopt;
      spec.key = *code;
      have_key = true;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // A key is required, plus Alt, Ctrl or Win; Shift alone is refused.
  if (!have_key || (spec.modifiers & (kModAlt | kModControl | kModWin)) == 0) return std::nullopt;
  return spec;
}

void HotkeyTurns::turn(const std::optional<std::string>& desired) {
  // Comparing with desired covers both a changed setting and a cleared one.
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
  const bool resident = os_.resident_alive();
  if (registered_ && os_.has_go_event()) {
    if (!resident) start_resident();
  } else {
    // Without a registered hotkey and a go event, the streak is reset, so a later start failure is
    // logged again.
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
  // Without a live resident and a go event, each press starts the program on its own.
  if (auto error = os_.start_plain()) log_("screenshot: " + shot_path_ + " did not start (" + *error + ")");
}

void HotkeyTurns::quit() {
  if (os_.resident_alive()) os_.stop_resident(false);
}

}  // namespace kovra::server
