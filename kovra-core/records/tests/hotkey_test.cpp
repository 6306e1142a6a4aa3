/*
 * Checks the hotkey text rules from three sides: what parse_hotkey accepts, what format_hotkey
 * will write for a key name and held modifiers, and how hotkey_display_text capitalises a stored
 * text. The round-trip table ties parsing and writing together: a parsed spec must format to one
 * canonical text, and that text must parse back to the same spec. The key codes in the tables also
 * fix the mapping from key names, for example f1 to 0x70 and f9 to 0x78, and numpad0 to 0x60 and
 * numpad9 to 0x69.
 */
#include "kovra/records/hotkey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kovra {
namespace {

// Builds modifiers from letters: c is Ctrl, a is Alt, s is Shift and w is Win. Order and any other
// characters are ignored, so "ca" and "ac" give the same KeyMods, and "" gives none held.
KeyMods mods(std::string_view held) {
  KeyMods m;
  m.ctrl = held.find('c') != std::string_view::npos;
  m.alt = held.find('a') != std::string_view::npos;
  m.shift = held.find('s') != std::string_view::npos;
  m.win = held.find('w') != std::string_view::npos;
  return m;
}

// Parsing ignores case and modifier order, and accepts repeats and a key written before its
// modifiers. It needs one key that is not a modifier, and Shift alone is not enough. Leading zeros
// on an F number are dropped, but f0, f13 and numbers too large to read are refused, as are empty
// parts, spaces, punctuation and non-ASCII letters other than the Kelvin sign.
TEST(Hotkey, ParseTable) {
  struct Case {
    const char* text;
    std::optional<HotkeySpec> want;
  };
  const Case cases[] = {
      {"shift+alt+s", HotkeySpec{kModShift | kModAlt, 0x53}},
      {"Ctrl+Shift+F12", HotkeySpec{kModControl | kModShift, 0x7B}},
      {"CTRL+ALT+S", HotkeySpec{kModControl | kModAlt, 0x53}},
      {"cmd+1", HotkeySpec{kModWin, 0x31}},
      {"win+0", HotkeySpec{kModWin, 0x30}},
      {"alt+f", HotkeySpec{kModAlt, 0x46}},
      {"alt+f1", HotkeySpec{kModAlt, 0x70}},
      {"alt+f01", HotkeySpec{kModAlt, 0x70}},
      {"alt+f0000000000000000009", HotkeySpec{kModAlt, 0x78}},
      {"alt+alt+z", HotkeySpec{kModAlt, 0x5A}},
      {"s+alt", HotkeySpec{kModAlt, 0x53}},
      {"ALT+\xE2\x84\xAA", HotkeySpec{kModAlt, 0x4B}},  // the Kelvin sign lower-cases to k
      {"shift+a", std::nullopt},
      {"f5", std::nullopt},
      {"ctrl", std::nullopt},
      {"ctrl+a+b", std::nullopt},
      {"ctrl+ a", std::nullopt},
      {"ctrl+f13", std::nullopt},
      {"ctrl+f0", std::nullopt},
      {"ctrl+f99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"ctrl++a", std::nullopt},
      {"+ctrl+a", std::nullopt},
      {"ctrl+a+", std::nullopt},
      {"ctrl+;", std::nullopt},
      {"ctrl+\xC3\xA9", std::nullopt},
      {"ctrl+\xEF\xBD\x81", std::nullopt},  // full-width a
      {"ctrl+space", std::nullopt},
      {"ctrl+numpad1", HotkeySpec{kModControl, 0x61}},
      {"Alt+Shift+NumPad0", HotkeySpec{kModAlt | kModShift, 0x60}},
      {"ctrl+numpad9", HotkeySpec{kModControl, 0x69}},
      {"ctrl+numpad", std::nullopt},
      {"ctrl+numpad10", std::nullopt},
      {"ctrl+numpada", std::nullopt},
      {"numpad1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.want) << c.text;
}

// The key arrives as a name like "F12", "S" or "Numpad1". Held Win is dropped from the text, so
// "cw" writes "ctrl+s", while Win or Shift alone is refused. Unlike parsing, "F01" is refused
// here.
TEST(Hotkey, FormatAcceptsCtrlOrAltWithALetterDigitOrF1ToF12) {
  struct Case {
    const char* key;
    const char* held;
    const char* text;  // "" for refused
  } cases[] = {
      {"S", "ca", "ctrl+alt+s"},
      {"F2", "as", "alt+shift+f2"},
      {"F12", "a", "alt+f12"},
      {"F13", "a", ""},
      {"F1", "c", "ctrl+f1"},
      {"F0", "c", ""},
      {"F01", "c", ""},
      {"7", "cs", "ctrl+shift+7"},
      {"S", "", ""},
      {"S", "s", ""},
      {"S", "w", ""},
      {"S", "cw", "ctrl+s"},
      {"Space", "c", ""},
      {"Escape", "c", ""},
      {"ArrowUp", "a", ""},
      {"F", "a", "alt+f"},
      {"Numpad1", "c", "ctrl+numpad1"},
      {"Numpad0", "as", "alt+shift+numpad0"},
      {"Numpad1", "s", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_hotkey(c.key, mods(c.held)).value_or(""), c.text) << c.key << " " << c.held;
}

// Each part between plus signs is capitalised on its own, and an empty part stays empty, so "a++b"
// keeps both signs. "cmd" is shown as Win. numpadN becomes "Num N", while a bare "numpad" with no
// digit is upper-cased whole.
TEST(Hotkey, DisplayTextCapitalisesEachPart) {
  EXPECT_EQ(hotkey_display_text("shift+alt+s"), "Shift+Alt+S");
  EXPECT_EQ(hotkey_display_text("ctrl+alt+f12"), "Ctrl+Alt+F12");
  EXPECT_EQ(hotkey_display_text("cmd+win+x"), "Win+Win+X");
  EXPECT_EQ(hotkey_display_text(""), "");
  EXPECT_EQ(hotkey_display_text("a++b"), "A++B");
  EXPECT_EQ(hotkey_display_text("ctrl+alt+numpad7"), "Ctrl+Alt+Num 7");
  EXPECT_EQ(hotkey_display_text("ctrl+numpad"), "Ctrl+NUMPAD");
}

// A text that is read is written back in its one form, which reads the same;
// a combination the settings window would not store is written as none.
TEST(Hotkey, RoundTripTable) {
  struct Case {
    const char* text;
    const char* written;  // "" for none
  } cases[] = {
      {"ctrl+alt+s", "ctrl+alt+s"},
      {"shift+alt+s", "alt+shift+s"},
      {"Ctrl+Shift+F12", "ctrl+shift+f12"},
      {"s+alt+alt", "alt+s"},
      {"alt+f01", "alt+f1"},
      {"alt+f0000000000000000009", "alt+f9"},
      {"ALT+\xE2\x84\xAA", "alt+k"},
      {"alt+shift+ctrl+0", "ctrl+alt+shift+0"},
      {"Alt+Shift+NumPad0", "alt+shift+numpad0"},
      {"ctrl+numpad9", "ctrl+numpad9"},
      {"alt+f", "alt+f"},
      {"cmd+1", ""},  // the Windows key is no modifier the window writes
      {"win+shift+z", ""},
  };
  for (const Case& c : cases) {
    const std::optional<HotkeySpec> spec = parse_hotkey(c.text);
    // ASSERT stops the loop at the first text that does not parse, because the checks below
    // dereference spec.
    ASSERT_TRUE(spec) << c.text;
    const std::optional<std::string> written = format_hotkey(*spec);
    EXPECT_EQ(written.value_or(""), c.written) << c.text;
    // A spec that is refused for writing has no text to read back, so the idempotence checks are
    // skipped for it.
    if (!written) continue;
    EXPECT_EQ(parse_hotkey(*written), spec) << c.text;
    // Formatting the reparsed spec must give the same text again, so the written form is a fixed
    // point; for example, "s+alt+alt" writes "alt+s", and "alt+s" writes "alt+s".
    EXPECT_EQ(format_hotkey(*parse_hotkey(*written)), written) << c.text;
  }
  // The Windows key is left out of what is written; Shift alone, F13 and
  // Space are no hotkey to write.
  EXPECT_EQ(format_hotkey(HotkeySpec{kModWin | kModControl, 0x53}), "ctrl+s");
  EXPECT_EQ(format_hotkey(HotkeySpec{kModShift, 0x53}), std::nullopt);
  EXPECT_EQ(format_hotkey(HotkeySpec{kModControl, 0x7C}), std::nullopt);  // F13
  EXPECT_EQ(format_hotkey(HotkeySpec{kModControl, 0x20}), std::nullopt);  // Space
}

}  // namespace
}  // namespace kovra
