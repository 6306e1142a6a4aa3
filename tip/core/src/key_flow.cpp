/*
 * Small pieces of key handling: deciding a Shift release, turning the unit before the caret into a
 * value and reporting it only when it changes, and keeping the last typed text when the output
 * composes or commits.
 */
#include "tip/key_flow.h"

#include <variant>

namespace kovra::tip {

bool test_shift_release(ShiftPresses& presses, const EventShift& release, double now, const WantsFn& wants,
                        const ProcessFn& process) {
  // The press is taken before asking, so it is used up even when the release is wanted.
  const bool heard_press = presses.take(release.left);
  if (wants(release, now)) return true;
  if (heard_press) process(release, now);
  return false;
}

std::int32_t before_caret_value(long moved, std::optional<char16_t> unit) {
  if (moved == 0 || !unit) return kBeforeNone;
  if (*unit >= 0xD800 && *unit <= 0xDFFF) return 0xFFFD;
  return static_cast<std::int32_t>(*unit);
}

std::optional<EventBefore> BeforeCaret::news(std::int32_t value) {
  if (value == last_) return std::nullopt;
  last_ = value;
  EventBefore ev;
  if (value >= 0) ev.ch = static_cast<char32_t>(value);
  return ev;
}

void TypedForm::follow(const Output& out) {
  for (const Action& a : out.actions) {
    if (std::holds_alternative<ActionComposition>(a) || std::holds_alternative<ActionCommit>(a)) {
      text_ = out.typed;
      return;
    }
  }
}

}  // namespace kovra::tip
