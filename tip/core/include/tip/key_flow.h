// The text service's own part of its conversations with the processor, kept
// apart from the framework so that it runs natively in tests: the Shift tap
// (which presses the processor heard of, and what the key-up test does with
// a release), the character before the caret (which value is news to the
// processor) and what the open composition stands for (the text the user
// typed, which the document keeps when the text service ends it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "kovra/input/events.h"

namespace kovra::tip {

// The Shift presses the processor was told of and whose release it has not
// heard yet, by side.
class ShiftPresses {
 public:
  void pressed(bool left) { (left ? left_ : right_) = true; }
  // Whether the processor heard this side's press; forgets it.
  bool take(bool left) { return std::exchange(left ? left_ : right_, false); }

 private:
  bool left_ = false;
  bool right_ = false;
};

using WantsFn = std::function<bool(const Event& event, double now)>;
using ProcessFn = std::function<void(const Event& event, double now)>;

// The key-up test of a Shift release; whether it is eaten. A release the
// processor wants is eaten, and the framework's key-up call that follows
// processes it. One it does not want reaches the application, but when the
// processor heard its press it is processed here, at the time it was asked
// about (so the two answers agree): the release ends that press, and a press
// left waiting would make the next tap of the other Shift a chord.
bool test_shift_release(ShiftPresses& presses, const EventShift& release, double now, const WantsFn& wants,
                        const ProcessFn& process);

// The character before the caret as the processor last heard it.
inline constexpr std::int32_t kBeforeUnknown = -2;  // the next value is told, whatever it is
inline constexpr std::int32_t kBeforeNone = -1;     // nothing before the caret

// The value of the character before the caret from what the document
// answered: how many units the start of a collapsed range moved back, and the
// unit read there (none when nothing could be read). Half of a surrogate pair
// is no character by itself: it stands as U+FFFD.
std::int32_t before_caret_value(long moved, std::optional<char16_t> unit);

class BeforeCaret {
 public:
  // Whenever the text-edit sink is advised anew (a focus change: the
  // processor forgot the caret's context with the Blur).
  void forget() { last_ = kBeforeUnknown; }
  // The Before event that tells the processor this value, or none when it
  // was the last one told.
  std::optional<EventBefore> news(std::int32_t value);
  std::int32_t last() const { return last_; }

 private:
  std::int32_t last_ = kBeforeUnknown;
};

// The typed form of the composition the answers left open, followed from
// one answer to the next: where the composition shows the code in another
// form (Pinyin's syllables), this is what the user typed, which the document
// keeps when the text service ends the composition itself. An answer that
// edits nothing (a letter dropped past the code's limit) leaves it as it was.
class TypedForm {
 public:
  void follow(const Output& out);
  // None: the composition shows what was typed (or none is open).
  const std::optional<std::string>& text() const { return text_; }
  void forget() { text_.reset(); }

 private:
  std::optional<std::string> text_;
};

}  // namespace kovra::tip
