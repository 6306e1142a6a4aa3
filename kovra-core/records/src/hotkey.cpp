/*
 * Converts hotkey text to a modifier mask and a virtual-key code and back, and turns stored text
 * into the capture button's label. parse_hotkey lower-cases the text, splits it at "+" and hands
 * each token that is not a modifier to key_code. Both format_hotkey overloads end in key_name, so
 * written text names each key one way only. hotkey_display_text works on the stored text as it
 * stands, without parsing it.
 */
#include "kovra/records/hotkey.h"

#include <algorithm>

#include "kovra/base/text.h"

namespace kovra {

namespace {

// Keypad digits follow on from this code: "numpad3" gives 0x63.
constexpr std::uint32_t kKeyNumpad0 = 0x60;
// F1 through F12 are this code and the eleven after it; key_code and key_name both count from
// here.
constexpr std::uint32_t kKeyF1 = 0x70;

// "numpad" and one digit: a digit of the keypad, a key of its own (a hotkey
// registered for the top-row digit would not answer it).
bool numpad_key(std::string_view t) { return t.size() == 7 && t.starts_with("numpad") && t[6] >= '0' && t[6] <= '9'; }

// A lower-cased key token as read: f-keys may carry leading zeros.
std::optional<std::uint32_t> key_code(std::string_view t) {
  if (numpad_key(t)) return kKeyNumpad0 + static_cast<std::uint32_t>(t[6] - '0');
  if (t.size() == 1) {
    const char c = t[0];
    // A letter maps to its upper-case character code: "s" gives 'S'.
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
    return std::nullopt;
  }
  if (t.empty() || t[0] != 'f') return std::nullopt;
  std::uint32_t n = 0;
  for (char c : t.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping at 13 keeps the value outside 1..12, so a long digit run is refused below instead of
    // wrapping. Example "f012": n goes 0, 1, 12, giving F12.
    n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(c - '0'), 13);  // no overflow on long digits
  }
  if (n < 1 || n > 12) return std::nullopt;
  return kKeyF1 + n - 1;
}

// The one name a key is written with; empty for a key no text names.
std::string key_name(std::uint32_t key) {
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(key - 'A' + 'a'));
  if (key >= '0' && key <= '9') return std::string(1, static_cast<char>(key));
  if (key >= kKeyNumpad0 && key <= kKeyNumpad0 + 9) return "numpad" + std::to_string(key - kKeyNumpad0);
  if (key >= kKeyF1 && key <= kKeyF1 + 11) return "f" + std::to_string(key - kKeyF1 + 1);
  return {};
}

}  // namespace

std::optional<HotkeySpec> parse_hotkey(std::string_view text) {
  const std::string lower = to_lower(text);
  HotkeySpec spec;
  bool have_key = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = lower.find('+', start);
    const std::string_view token =
        std::string_view(lower).substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    // A leading, trailing or doubled "+", or empty text, makes an empty token and rejects the
    // whole text.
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
      // A second key token fails the text, even if it names the same key; a repeated modifier only
      // sets its bit again.
      if (!code || have_key) return std::nullopt;
      spec.key = *code;
      have_key = true;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // The Windows key alone is enough here, yet format_hotkey needs Ctrl or Alt, so "win+s" reads
  // but cannot be written.
  if (!have_key || (spec.modifiers & (kModAlt | kModControl | kModWin)) == 0) return std::nullopt;
  return spec;
}

std::optional<std::string> format_hotkey(const HotkeySpec& spec) {
  const std::string key = key_name(spec.key);
  if (key.empty() || (spec.modifiers & (kModControl | kModAlt)) == 0) return std::nullopt;
  std::string out;
  if (spec.modifiers & kModControl) out += "ctrl+";
  if (spec.modifiers & kModAlt) out += "alt+";
  if (spec.modifiers & kModShift) out += "shift+";
  return out + key;
}

std::optional<std::string> format_hotkey(std::string_view name, KeyMods mods) {
  const std::string lower = to_lower(name);
  const std::optional<std::uint32_t> key = key_code(lower);
  // Requiring key_name to give back the same text refuses spellings key_code tolerates: "f01"
  // reads as F1, but its name is "f1".
  if (!key || key_name(*key) != lower) return std::nullopt;
  const std::uint32_t modifiers =
      (mods.ctrl ? kModControl : 0) | (mods.alt ? kModAlt : 0) | (mods.shift ? kModShift : 0);
  return format_hotkey(HotkeySpec{modifiers, *key});
}

std::string hotkey_display_text(std::string_view stored) {
  std::string out;
  for (std::size_t start = 0;;) {
    std::size_t plus = stored.find('+', start);
    std::string_view part =
        stored.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // The comparisons are case-sensitive: "Alt" falls to the last branch and shows as "ALT".
    if (part == "alt")
      out += "Alt";
    else if (part == "cmd" || part == "win")
      out += "Win";
    else if (part == "shift")
      out += "Shift";
    else if (part == "ctrl")
      out += "Ctrl";
    else if (numpad_key(part))
      out += std::string("Num ") + part.back();  // as Windows names the key
    else
      for (char c : part) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (plus == std::string_view::npos) break;
    out += '+';
    start = plus + 1;
  }
  return out;
}

}  // namespace kovra
