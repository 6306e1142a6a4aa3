// Every application types into the server's one processor. What it holds
// between two keys (an open code, an English word, associations, the chain
// of commits that phrases are learned from, the character before the caret)
// belongs to the application that typed last, the typist:
//   - only the typist's own Blur ends it: another application's deactivation,
//     focus change or ended composition happens in the background and must
//     not reach the code being typed;
//   - another application's key first ends it, as the typist's own focus
//     change would have: the user has moved to that application, whose key
//     starts from an empty code;
//   - what another application says of the character before its caret is
//     kept until it types, so that the typist's caret is not taken for it.
// Applications are told apart by their process id (a text service keeps one
// connection per process), so the typist stays the typist over a new
// connection.
//
// The application whose code another's key ended still shows it as a
// composition, and would take its next key for the code's next letter: its
// idle connections are closed (take_dropped names it), and its text service,
// finding its connection closed at its next request, knows the code is gone
// and ends the composition where it stands. For the same reason the
// connection of the application whose code the processor holds is never
// closed to make room at the client limit (holds_code).
//
// A request that changes the processor and still waits in an older
// connection of an application that has since changed it over a newer one is
// not run: its client gave it up (its deadline passed while the server was
// stalled or the engine lock held) and answered it in-process; run late, it
// would change a later word.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "ipc/wire.h"
#include "kovra/input/processor.h"

namespace kovra::server {

// What a typing request is to the shared state.
enum class TypingKind {
  Question,  // Wants: changes nothing
  Key,       // a key, Shift, a modifier or the mode switch: the user is there
  Leave,     // Blur: the client's document lost the code
  Caret,     // Before: the character before the client's caret
  Choice,    // Switches: choices made elsewhere, no key of the user's
};
TypingKind typing_kind(const ipc::Request& r);

// One connection of a client: its process id (0 when it cannot be had) and
// the connection's number, larger for a later connection.
struct TypingClient {
  std::uint32_t pid = 0;
  std::uint64_t connection = 0;
};
// Who a client is to the shared state: its process id, or (when its id is
// unknown) its connection's number above the range of process ids.
std::uint64_t typing_identity(const TypingClient& c);
// "pid N", or "a client of unknown pid", for the log.
std::string typing_who(std::uint64_t identity);

class SharedTyping {
 public:
  enum class Turn {
    Run,    // run the request as it is
    Skip,   // answer it without running it (skipped_answer)
    Stale,  // do not run it and end the connection
  };

  // Called with the engine lock held before a typing request of `client`
  // runs on `p`; ends the typist's state first when `client` takes over.
  Turn before(Processor& p, const ipc::Request& r, const TypingClient& client, double now,
              const std::function<void(const std::string&)>& log);
  // The answer to a request that was skipped: nothing handled, no action.
  static ipc::Response skipped_answer(const Processor& p);
  // The identity (typing_identity) of the application whose open code the
  // last `before` ended for another's key; forgets it.
  std::optional<std::uint64_t> take_dropped() { return std::exchange(dropped_, std::nullopt); }
  // Whether the processor holds an open code that `client` typed.
  bool holds_code(const Processor& p, const TypingClient& client) const {
    return p.composing() && typist_ == typing_identity(client);
  }

 private:
  // The typist: a process id, or (for a client whose id is unknown) its
  // connection's number above the range of process ids.
  std::optional<std::uint64_t> typist_;
  std::optional<std::uint64_t> dropped_;
  // The character before the caret last told by someone who is not the
  // typist, with who told it; applied when they take over.
  struct Before {
    std::uint64_t who;
    std::optional<char32_t> ch;
  };
  std::optional<Before> pending_before_;
  // The newest connection over which each process changed the processor.
  std::unordered_map<std::uint32_t, std::uint64_t> newest_;
};

}  // namespace kovra::server
