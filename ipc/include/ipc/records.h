// Every record that crosses the pipe between the text service (and the
// settings program, and the tools) and the server: the requests, one row each
// in `Requests`, the answers in `Responses`, and the display state sent with
// every Output answer. Their JSON text is ipc/wire.h's, made from the
// descriptions here; the events and outputs they carry are the input
// processor's own records (kovra/input/events.h), the library operations the
// word library's (kovra/records/library.h). What a Text answer about the word
// library holds is ipc/library_answers.h's.
//
// A new request is one row in `Requests` (its name on the wire, its record,
// who may send it and who answers it) and its answer in ipc/src/handler.cpp,
// which does not compile without it; a request the server answers itself
// needs its case in the server's dispatch as well, which does not compile
// without it either. Rows are in wire order: a new one goes last.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "ipc/form.h"
#include "kovra/input/events.h"
#include "kovra/input/typing_state.h"
#include "kovra/records/library.h"

namespace kovra::ipc {

// ---- requests ----

// A typing request: one event of the text service and the client's clock.
template <class Kind>
struct EventRequest {
  Event ev;
  double now = 0;
  static constexpr auto fields() {
    return std::tuple{field("ev", &EventRequest::ev), field("now", &EventRequest::now)};
  }
  friend bool operator==(const EventRequest&, const EventRequest&) = default;
};
// Would the processor take this key down? Answered with Wants.
using ReqWants = EventRequest<struct WantsKind>;
// The same for a key the application only tests. Answered with Wants.
using ReqTestKey = EventRequest<struct TestKeyKind>;
// The event itself. Answered with Output. `word` is set on the first key of
// a word given again to a processor that did not hold it: the mode and
// scheme it was begun in, which it goes on in.
struct ReqProcess {
  Event ev;
  double now = 0;
  std::optional<WordMode> word;
  static constexpr auto fields() {
    return std::tuple{field("ev", &ReqProcess::ev), field("now", &ReqProcess::now), sparse("word", &ReqProcess::word)};
  }
  friend bool operator==(const ReqProcess&, const ReqProcess&) = default;
};
// The Chinese/English switch of the language bar. Answered with Output.
struct ReqToggleMode {
  double now = 0;
  static constexpr auto fields() { return std::tuple{field("now", &ReqToggleMode::now)}; }
  friend bool operator==(const ReqToggleMode&, const ReqToggleMode&) = default;
};
struct ReqClearLearned {
  friend bool operator==(const ReqClearLearned&, const ReqClearLearned&) = default;
};
struct ReqResetStats {
  friend bool operator==(const ReqResetStats&, const ReqResetStats&) = default;
};
// Save the learned data and end. The server answers Ok once they are saved,
// and then ends; when they cannot be saved it answers a Text with the reason
// ("save failed: ...") and keeps serving, and saving, so that nothing only
// memory holds is lost.
struct ReqQuit {
  friend bool operator==(const ReqQuit&, const ReqQuit&) = default;
};
struct ReqTelemetryPreview {
  friend bool operator==(const ReqTelemetryPreview&, const ReqTelemetryPreview&) = default;
};
struct ReqLibrary {
  Op op;
  static constexpr auto fields() { return newtype(&ReqLibrary::op); }
  friend bool operator==(const ReqLibrary&, const ReqLibrary&) = default;
};
struct ReqUserWords {
  std::string query;
  static constexpr auto fields() { return std::tuple{field("query", &ReqUserWords::query)}; }
  friend bool operator==(const ReqUserWords&, const ReqUserWords&) = default;
};

// One field for each of the user's switches, named as kSwitchRows names
// them, over an array member in the order of UserSwitch.
template <class R, class T>
constexpr auto switch_fields(std::array<T, kUserSwitches> R::*member) {
  return [member]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple{element(kSwitchRows[I].name, member, I)...};
  }
  (std::make_index_sequence<kUserSwitches>{});
}

// One switch as the user chose it: its value and the time of the choice.
struct SwitchChoice {
  bool on = false;
  double at = 0;
  static constexpr std::string_view record_name = "SwitchChoice";
  static constexpr auto fields() { return std::tuple{field("on", &SwitchChoice::on), field("at", &SwitchChoice::at)}; }
  friend bool operator==(const SwitchChoice&, const SwitchChoice&) = default;
};
// The switches an application chose while it typed in-process, brought to
// the server once it answers again; each is taken only when newer than the
// server's (an application that cannot reach the user's switch home,
// ipc/switch_home.h, has no other way to hand them on). It is no key of the
// user's: it takes no typing state. Answered with Output (no action).
struct ReqSwitches {
  std::array<std::optional<SwitchChoice>, kUserSwitches> choices{};
  static constexpr auto fields() { return switch_fields(&ReqSwitches::choices); }
  std::optional<SwitchChoice>& of(UserSwitch s) { return choices[index_of(s)]; }
  const std::optional<SwitchChoice>& of(UserSwitch s) const { return choices[index_of(s)]; }
  bool empty() const {
    return std::none_of(choices.begin(), choices.end(), [](const auto& c) { return c.has_value(); });
  }
  friend bool operator==(const ReqSwitches&, const ReqSwitches&) = default;
};

// Who may send a request.
enum class Sender {
  // Any client of the session: the text service runs in every application,
  // app containers and low integrity included.
  Anyone,
  // Only a client the pipe trusts (this user, outside an app container, at
  // medium integrity or above): the request reads or changes the user's
  // data or stops the server. Anyone else is disconnected.
  Trusted,
};

// Who answers a request.
enum class Answer {
  // The input processor, under the engine lock; the connection becomes a
  // typing client's, which may idle as long as its application lives.
  Typing,
  // The input processor, under the engine lock.
  Processor,
  // The server itself. A processor alone (the command-line tool, a client
  // without its server) still answers it, plainly.
  Server,
};

template <Name N, class R, Sender S, Answer A>
struct RequestRow : Alternative<N, R> {
  static constexpr Sender sender = S;
  static constexpr Answer answer = A;
};

// clang-format off
using Requests = Table<"Request",
    //         name                record               sender           answered by
    RequestRow<"Wants",            ReqWants,            Sender::Anyone,  Answer::Typing>,
    RequestRow<"TestKey",          ReqTestKey,          Sender::Anyone,  Answer::Typing>,
    RequestRow<"Process",          ReqProcess,          Sender::Anyone,  Answer::Typing>,
    RequestRow<"ToggleMode",       ReqToggleMode,       Sender::Anyone,  Answer::Typing>,
    RequestRow<"ClearLearned",     ReqClearLearned,     Sender::Trusted, Answer::Processor>,
    RequestRow<"ResetStats",       ReqResetStats,       Sender::Trusted, Answer::Processor>,
    RequestRow<"Quit",             ReqQuit,             Sender::Trusted, Answer::Server>,
    RequestRow<"TelemetryPreview", ReqTelemetryPreview, Sender::Trusted, Answer::Server>,
    RequestRow<"Library",          ReqLibrary,          Sender::Trusted, Answer::Processor>,
    RequestRow<"UserWords",        ReqUserWords,        Sender::Trusted, Answer::Processor>,
    RequestRow<"Switches",         ReqSwitches,         Sender::Anyone,  Answer::Typing>>;
// clang-format on
using Request = Requests::Variant;

// The row of a request's record.
template <class R>
using RequestRowOf = Requests::row_of<R>;

constexpr Sender sender_of(const Request& r) {
  return std::visit([](const auto& x) { return RequestRowOf<std::decay_t<decltype(x)>>::sender; }, r);
}
constexpr Answer answer_of(const Request& r) {
  return std::visit([](const auto& x) { return RequestRowOf<std::decay_t<decltype(x)>>::answer; }, r);
}

// Function objects in one overload set, for the cases of a dispatch.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

// Calls `server` with the record of a request whose row says the server
// answers it, and `processor` with the record of any other; both give the
// same type. `server` takes every such record: one left out does not compile.
template <class Server, class Processor>
decltype(auto) dispatch(const Request& r, Server&& server, Processor&& processor) {
  return std::visit(
      [&](const auto& x) -> decltype(auto) {
        using R = std::decay_t<decltype(x)>;
        if constexpr (RequestRowOf<R>::answer == Answer::Server) {
          static_assert(std::is_invocable_v<Server&, const R&>,
                        "a request the server answers needs its case in the server's dispatch");
          return server(x);
        } else {
          return processor(x);
        }
      },
      r);
}

// ---- the display state sent with every Output answer ----

struct Ui {
  bool vertical = false;
  std::int32_t font_px = 16;
  // The user's switches as the user chose them: what the language bar
  // shows and a toggle flips.
  SwitchValues switches = kStartSwitches;
  bool verbose_perf = false;
  // While a word is being typed: the mode and scheme it is typed in, which
  // a choice made elsewhere waits for.
  std::optional<WordMode> word;
  bool on(UserSwitch s) const { return switches[index_of(s)]; }
  bool& on(UserSwitch s) { return switches[index_of(s)]; }
  static constexpr std::string_view record_name = "Ui";
  static constexpr auto fields() {
    return std::tuple_cat(std::tuple{field("vertical", &Ui::vertical), field("font_px", &Ui::font_px)},
                          switch_fields(&Ui::switches),
                          std::tuple{defaulted("verbose_perf", &Ui::verbose_perf), sparse("word", &Ui::word)});
  }
  friend bool operator==(const Ui&, const Ui&) = default;
};

// ---- answers ----

struct RespWants {
  bool value = false;
  static constexpr auto fields() { return newtype(&RespWants::value); }
  friend bool operator==(const RespWants&, const RespWants&) = default;
};
struct RespOutput {
  Output out;
  Ui ui;
  static constexpr auto fields() { return std::tuple{field("out", &RespOutput::out), field("ui", &RespOutput::ui)}; }
  friend bool operator==(const RespOutput&, const RespOutput&) = default;
};
struct RespOk {
  friend bool operator==(const RespOk&, const RespOk&) = default;
};
struct RespText {
  std::string text;
  static constexpr auto fields() { return newtype(&RespText::text); }
  friend bool operator==(const RespText&, const RespText&) = default;
};

using Responses = Table<"Response", Alternative<"Wants", RespWants>, Alternative<"Output", RespOutput>,
                        Alternative<"Ok", RespOk>, Alternative<"Text", RespText>>;
using Response = Responses::Variant;

}  // namespace kovra::ipc
