// The records that cross the boundary of the input processor: events in,
// outputs out, and the input mode. Their JSON forms (the pipe's) live with
// the wire protocol; the names here are the names those forms use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kovra {

struct Mods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;  // either Windows key
  friend bool operator==(const Mods&, const Mods&) = default;
};

// A key: one character, or one of the named keys. Order is the wire order.
struct Key {
  enum class Kind {
    Char,
    Backspace,
    Delete,
    Enter,
    Tab,
    Escape,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Other,
  };
  Kind kind = Kind::Other;
  char32_t ch = 0;  // the character when kind == Char

  static Key character(char32_t c) { return Key{Kind::Char, c}; }
  static Key named(Kind k) { return Key{k, 0}; }
  bool is_char() const { return kind == Kind::Char; }
  friend bool operator==(const Key&, const Key&) = default;
};

struct EventKey {
  Key key;
  Mods mods;
  friend bool operator==(const EventKey&, const EventKey&) = default;
};
struct EventShift {
  bool left = false;
  bool down = false;
  Mods mods;
  friend bool operator==(const EventShift&, const EventShift&) = default;
};
struct EventModifier {
  friend bool operator==(const EventModifier&, const EventModifier&) = default;
};
struct EventBlur {
  friend bool operator==(const EventBlur&, const EventBlur&) = default;
};
struct EventBefore {
  std::optional<char32_t> ch;  // the character before the caret, or none
  friend bool operator==(const EventBefore&, const EventBefore&) = default;
};
// One input event. Variant order is the wire order.
using Event = std::variant<EventKey, EventShift, EventModifier, EventBlur, EventBefore>;

struct GlossLine {
  std::string english;
  std::string phonetic;  // empty unless glossShowPhonetic is on
  std::string level;     // label text
  bool starred = false;
  friend bool operator==(const GlossLine&, const GlossLine&) = default;
};

struct PanelItem {
  std::string text;
  std::optional<std::string> hint;
  friend bool operator==(const PanelItem&, const PanelItem&) = default;
};

struct Panel {
  std::vector<PanelItem> items;
  std::uint64_t page_offset = 0;
  std::uint64_t total = 0;
  bool has_prev = false;
  bool has_next = false;
  bool associations = false;
  bool no_first = false;
  std::optional<GlossLine> gloss;
  friend bool operator==(const Panel&, const Panel&) = default;
};

struct ActionComposition {
  std::string text;
  friend bool operator==(const ActionComposition&, const ActionComposition&) = default;
};
struct ActionCommit {
  std::string text;
  friend bool operator==(const ActionCommit&, const ActionCommit&) = default;
};
struct ActionShowPanel {
  Panel panel;
  friend bool operator==(const ActionShowPanel&, const ActionShowPanel&) = default;
};
struct ActionHidePanel {
  friend bool operator==(const ActionHidePanel&, const ActionHidePanel&) = default;
};
struct ActionIndicator {
  std::string text;
  friend bool operator==(const ActionIndicator&, const ActionIndicator&) = default;
};
// Variant order is the wire order.
using Action = std::variant<ActionComposition, ActionCommit, ActionShowPanel, ActionHidePanel, ActionIndicator>;

struct Output {
  bool handled = false;
  std::vector<Action> actions;
  // What the user typed for the composition the actions leave open, when
  // the composition shows it in another form (Pinyin's syllables, split by
  // apostrophes the user never typed): the chosen segments' texts followed
  // by the letters as pressed. None when it shows what was typed, and when
  // the actions leave no composition open.
  std::optional<std::string> typed;
  friend bool operator==(const Output&, const Output&) = default;
};

enum class Mode { Chinese, English };

}  // namespace kovra
