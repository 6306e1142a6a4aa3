/*
 * Packs a user switch's choice (on or off, plus the tick at which it was made) into one 64-bit
 * word, so processes sharing a SwitchHome publish and read choices with single atomic loads and
 * compare-exchanges. offer keeps whichever choice is later, unless the held one lies beyond now.
 * follow_switches first offers each of a processor's own chosen values, then takes whatever the
 * home currently holds.
 */
#include "ipc/switch_home.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace kovra::ipc {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// The largest tick a word can hold: 62 bits of microseconds.
constexpr std::int64_t kMaxTick = (std::int64_t{1} << 62) - 2;

// Undoes switch_word's packing: drops the on bit and the +1 offset.
std::int64_t tick_of_word(std::uint64_t word) { return static_cast<std::int64_t>(word >> 1) - 1; }

}  // namespace

std::uint64_t switch_word(Choice c) {
  const std::int64_t tick = std::clamp<std::int64_t>(choice_tick(c.at), 0, kMaxTick);
  // The tick is stored plus one, so no choice ever packs to 0. A tick of 0 that is on packs to
  // (1<<1)|1 = 3; a tick of 5 that is off packs to 12.
  return (static_cast<std::uint64_t>(tick + 1) << 1) | (c.on ? 1u : 0u);
}

std::optional<Choice> switch_choice(std::uint64_t word) {
  // 0 marks a switch nobody has offered to; of_this_process fills every word with it.
  if (word == 0) return std::nullopt;
  return Choice{(word & 1) != 0, static_cast<double>(tick_of_word(word)) / 1e6};
}

std::shared_ptr<SwitchHome> SwitchHome::of_this_process() {
  auto words = std::make_shared<std::array<std::uint64_t, kWords>>();
  words->fill(0);
  return std::make_shared<SwitchHome>(words->data(), words);
}

std::optional<Choice> SwitchHome::read(UserSwitch s) const {
  return switch_choice(std::atomic_ref<std::uint64_t>(words_[index_of(s)]).load(std::memory_order_acquire));
}

std::optional<Choice> SwitchHome::current(UserSwitch s, double now) const {
  auto c = read(s);
  if (c && c->beyond(now)) return std::nullopt;
  return c;
}

bool SwitchHome::offer(UserSwitch s, Choice c, double now) {
  const std::uint64_t mine = switch_word(c);
  std::atomic_ref<std::uint64_t> word(words_[index_of(s)]);
  std::uint64_t held = word.load(std::memory_order_acquire);
  for (;;) {
    if (held == mine) return true;
    // Mine loses only to a held choice that exists, is not beyond now and is not earlier than
    // mine. On failure, compare_exchange_weak reloads held, so the loop judges again against
    // whatever another process wrote.
    if (auto h = switch_choice(held); h && !h->beyond(now) && !switch_choice(mine)->later_than(*h)) return false;
    if (word.compare_exchange_weak(held, mine, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

std::string switch_home_name(std::string_view pipe_name) {
  if (pipe_name.starts_with(kPipePrefix)) pipe_name.remove_prefix(kPipePrefix.size());
  // For example, the pipe name \\.\pipe\x gives Local\x-switches.
  return "Local\\" + std::string(pipe_name) + "-switches";
}

bool follow_switches(Processor& p, SwitchHome& home, double now) {
  // Its choices from before the clock was set back are no one's now.
  p.switches.forget_beyond(now);
  bool took = false;
  for (UserSwitch s : kAllUserSwitches) {
    // A value nobody chose (the start mode, the settings file's) is no
    // one's choice to hand on.
    if (const Choice mine = p.choice(s); mine.chosen()) (void)home.offer(s, mine, now);
    // The result is true when any switch took a choice from the home.
    if (auto held = home.current(s, now)) took |= p.take_choice(s, *held);
  }
  return took;
}

}  // namespace kovra::ipc
