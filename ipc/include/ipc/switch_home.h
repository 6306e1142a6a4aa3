// The home of the user's switches (kovra/input/typing_state.h UserSwitch):
// one value for the user's logon session that outlives any server. Every
// processor — the server's, a new server's, each application's in-process
// one — starts from it and brings its own choices to it, so that the latest
// choice holds wherever it was made: in any application, on the server or
// in-process, before, during or after a server stopped, died or was replaced.
//
// Each switch is one word of memory shared by the user's processes of the
// session, holding the value and the time of the choice (the key's time, not
// the time it ran, so that a key run late never overrides a later one). A
// word is replaced only by a newer choice, in one atomic step: no lock that a
// stopped process could keep. Layout: ipc/formats/switch-home.md.
//
// A process that cannot reach the home (an app container or a process below
// medium integrity, which do not share the session's object namespace with
// the user, or a failed open) has none: it learns the switches from the
// server's answers and hands the choices it made in-process to the server
// (ReqSwitches, ipc/records.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovra/input/processor.h"

namespace kovra::ipc {

class SwitchHome {
 public:
  // Words beyond the switches of today, kept for later ones.
  static constexpr std::size_t kWords = 16;
  static_assert(kUserSwitches <= kWords);

  // Over `words` (kWords of them, 8-byte aligned), which stay valid while
  // `keep` lives: a shared mapping, or memory of this process alone.
  SwitchHome(std::uint64_t* words, std::shared_ptr<void> keep) : words_(words), keep_(std::move(keep)) {}
  // A home of this process alone: for a process that shares none, and tests.
  static std::shared_ptr<SwitchHome> of_this_process();

  // The latest choice as stored, or none while nobody chose the switch.
  std::optional<Choice> read(UserSwitch s) const;
  // The latest choice that counts at `now`: none when stamped beyond it
  // (Choice::beyond). What every key and the language-bar button follow.
  std::optional<Choice> current(UserSwitch s, double now) const;
  // Keeps `c` when it is later than the choice that counts at `now`
  // (Choice::later_than); whether the home now holds `c`.
  bool offer(UserSwitch s, Choice c, double now);

 private:
  std::uint64_t* words_;
  std::shared_ptr<void> keep_;
};

// The word of a choice and back; 0 is no choice. A time before 1970 is kept
// as 1970.
std::uint64_t switch_word(Choice c);
std::optional<Choice> switch_choice(std::uint64_t word);

// The name of the user's home: the pipe's own suffix (user, session, and the
// data folder of a test profile) in the session's namespace.
std::string switch_home_name(std::string_view pipe_name);
// Opens the home of that name, making it when nobody has yet; none when it
// cannot be had, or when it was made by another account (whoever made it
// first would otherwise choose the user's switches).
std::shared_ptr<SwitchHome> switch_home_open(const std::string& name);

// Brings the processor and the home to the latest choice of each switch:
// the home is offered the processor's choices, and the processor takes the
// home's (each side keeps the later one). `now` is the wall clock. Whether
// the processor took any.
bool follow_switches(Processor& p, SwitchHome& home, double now);

}  // namespace kovra::ipc
