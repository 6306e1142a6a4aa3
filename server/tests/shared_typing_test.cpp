// The one processor every application types into, through serve_client and
// the real request handler: whose code a Blur, a key, a caret note or a late
// request may change.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/handler.h"
#include "server/serve.h"
#include "testing/fake_conn.h"
#include "testing/scenario.h"

namespace kovra::server {
namespace {

using scenario::key;
using testing::FakeClient;

constexpr std::string_view kTable = "a 工\naa 式\nwqvb 你好\n";

struct Applications {
  ServerState state{scenario::processor_with(kTable), 0.0};
  std::vector<std::string> log;
  ServeHooks hooks;

  Applications() {
    hooks.handle = [](Processor& p, const ipc::Request& r, double now) { return ipc::handle_request(p, r, now); };
    hooks.telemetry_preview = [] { return std::string(); };
    hooks.log = [this](const std::string& s) { log.push_back(s); };
    hooks.exit_process = [] {};
    hooks.now_unix = [] { return 1.7e9; };
    hooks.now_monotonic = [] { return 100.0; };
  }

  // One connection of the application `pid` sending `requests`; the answers
  // it got, in order.
  std::vector<ipc::Response> send(std::uint32_t pid, const std::vector<ipc::Request>& requests,
                                  ClientTable::Seat* seat = nullptr, FakeClient* client = nullptr) {
    std::string frames;
    for (const ipc::Request& r : requests) frames += ipc::request_encode(r);
    FakeClient own("");
    FakeClient& c = client ? *client : own;
    c.conn.in = frames;
    c.conn.pos = 0;
    c.conn.out.clear();
    c.conn.piece = 1 << 20;
    c.pid = pid;
    serve_client(state, c, hooks, seat);
    std::vector<ipc::Response> out;
    for (const std::string& payload : testing::frame_payloads(c.conn.out)) {
      auto r = ipc::response_decode(payload);
      EXPECT_TRUE(r) << payload;
      if (r) out.push_back(std::move(*r));
    }
    return out;
  }
  // The application `pid` types these events, each as its own connection's
  // Process request (as after a reconnection: the application is the same).
  std::vector<ipc::Response> type(std::uint32_t pid, const std::vector<Event>& events) {
    std::vector<ipc::Request> requests;
    for (const Event& e : events) requests.push_back(ipc::ReqProcess{e, 1.7e9});
    return send(pid, requests);
  }
};

// What the answers did to the document: the texts committed, and the code
// shown at the end (none when the last composition ended it).
struct Typed {
  std::string committed;
  std::string composing;
};
Typed typed(const std::vector<ipc::Response>& answers) {
  Typed t;
  for (const ipc::Response& r : answers) {
    const auto* o = std::get_if<ipc::RespOutput>(&r);
    if (!o) continue;
    for (const Action& a : o->out.actions) {
      if (const auto* c = std::get_if<ActionCommit>(&a)) t.committed += c->text;
      if (const auto* c = std::get_if<ActionComposition>(&a)) t.composing = c->text;
    }
  }
  return t;
}

const Event kBlur = EventBlur{};
const std::vector<Event> kWq{key("w"), key("q")};
const std::vector<Event> kVbSpace{key("v"), key("b"), key(" ")};

// Another application's deactivation, focus change or ended composition sends
// a Blur from the background: it is answered, but the code typed elsewhere
// stays. The typist's own Blur still ends its code.
TEST(SharedTyping, OnlyTheTypistsBlurEndsItsCode) {
  Applications apps;
  EXPECT_EQ(typed(apps.type(1, kWq)).composing, "wq");
  const auto blur = apps.type(2, {kBlur});
  ASSERT_EQ(blur.size(), 1u);
  const auto* o = std::get_if<ipc::RespOutput>(&blur[0]);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->out.handled);
  EXPECT_TRUE(o->out.actions.empty());
  EXPECT_EQ(typed(apps.type(1, kVbSpace)).committed, "你好");

  EXPECT_EQ(typed(apps.type(1, kWq)).composing, "wq");
  EXPECT_TRUE(apps.state.processor.composing());
  (void)apps.type(1, {kBlur});
  EXPECT_FALSE(apps.state.processor.composing());
  EXPECT_TRUE(apps.log.empty());
}

// A key from another application means the user is there now: the code left
// open elsewhere is dropped (logged) and the key starts from an empty code;
// the same back the other way.
TEST(SharedTyping, AnotherApplicationsKeyStartsFromAnEmptyCode) {
  Applications apps;
  (void)apps.type(1, kWq);
  EXPECT_TRUE(apps.send(2, {ipc::ReqTestKey{key("a"), 1.7e9}}).size() == 1);
  EXPECT_EQ(apps.log, (std::vector<std::string>{"pid 2 typed: the open code of pid 1 was dropped"}));
  EXPECT_FALSE(apps.state.processor.composing());
  EXPECT_EQ(typed(apps.type(2, {key("a")})).composing, "a");
  EXPECT_EQ(typed(apps.type(1, {key("w")})).composing, "w");
  EXPECT_EQ(apps.log, (std::vector<std::string>{"pid 2 typed: the open code of pid 1 was dropped",
                                                "pid 1 typed: the open code of pid 2 was dropped"}));
  // A question changes nobody's code.
  (void)apps.send(2, {ipc::ReqWants{kBlur, 1.7e9}});
  EXPECT_EQ(typed(apps.type(1, {key("q"), key("v"), key("b"), key(" ")})).committed, "你好");
}

// What another application says of the character before its caret waits
// until it types: the typist's caret is not taken for it.
TEST(SharedTyping, AnotherApplicationsCaretCountsOnceItTypes) {
  Applications apps;
  (void)apps.type(1, {key("a"), key(Key::Kind::Escape), EventBefore{U'x'}});
  EXPECT_EQ(apps.state.processor.caret.last_kind, CharKind::Letter);
  (void)apps.type(2, {EventBefore{U'中'}});
  EXPECT_EQ(apps.state.processor.caret.last_kind, CharKind::Letter);
  (void)apps.send(2, {ipc::ReqTestKey{key("a"), 1.7e9}});
  EXPECT_EQ(apps.state.processor.caret.last_kind, CharKind::Han);
  // Leaving its document forgets what it said of it.
  (void)apps.type(3, {EventBefore{U'x'}, kBlur});
  (void)apps.send(3, {ipc::ReqTestKey{key("a"), 1.7e9}});
  EXPECT_EQ(apps.state.processor.caret.last_kind, CharKind::None);
}

// A request still waiting in an older connection of an application that has
// since typed over a newer one is not run: its client gave it up. The
// connection ends without an answer; questions still run.
TEST(SharedTyping, RequestOfAnOlderConnectionIsNotRunAfterANewerOnesKey) {
  Applications apps;
  ClientTable table(apps.state, 8);
  FakeClient old_conn(""), new_conn("");
  auto old_seat = table.admit(old_conn, 1, 100.0);
  auto new_seat = table.admit(new_conn, 1, 100.0);
  ASSERT_TRUE(old_seat.seat && new_seat.seat);
  EXPECT_EQ(typed(apps.send(1, {ipc::ReqProcess{kBlur, 1.7e9}, ipc::ReqProcess{key("a"), 1.7e9}}, new_seat.seat.get(),
                            &new_conn))
                .composing,
            "a");
  const auto late =
      apps.send(1, {ipc::ReqWants{key("a"), 1.7e9}, ipc::ReqProcess{key("v"), 1.7e9}}, old_seat.seat.get(), &old_conn);
  EXPECT_EQ(late.size(), 1u);  // the question only
  EXPECT_EQ(apps.log, (std::vector<std::string>{"pid 1: a request given up on an older connection was not run"}));
  EXPECT_EQ(typed(apps.type(1, {key(" ")})).committed, "工");
}

// The application whose open code another's key ended still shows it: its
// idle connection is closed, so that its text service learns the code is
// gone at its next request. Nobody else's connection is closed, nor for a
// takeover that dropped no code.
TEST(SharedTyping, ApplicationWhoseCodeWasDroppedHasItsConnectionClosed) {
  Applications apps;
  ClientTable table(apps.state, 8);
  FakeClient a(""), b(""), c(""), d("");
  auto sa = table.admit(a, 1, 100.0);
  auto sb = table.admit(b, 2, 100.0);
  auto sc = table.admit(c, 3, 100.0);
  auto sd = table.admit(d, 4, 100.0);
  ASSERT_TRUE(sa.seat && sb.seat && sc.seat && sd.seat);
  auto process = [](const std::vector<Event>& events) {
    std::vector<ipc::Request> r;
    for (const Event& e : events) r.push_back(ipc::ReqProcess{e, 1.7e9});
    return r;
  };
  EXPECT_EQ(typed(apps.send(1, process(kWq), sa.seat.get(), &a)).composing, "wq");
  EXPECT_EQ(typed(apps.send(2, process({key("a")}), sb.seat.get(), &b)).composing, "a");
  EXPECT_EQ((std::vector<int>{a.interrupts, b.interrupts, c.interrupts, d.interrupts}), (std::vector<int>{1, 0, 0, 0}));
  // c's key drops b's code; d's finds none to drop.
  EXPECT_EQ(typed(apps.send(3, process({key(" ")}), sc.seat.get(), &c)).committed, "");
  (void)apps.send(4, process({key("a"), key(" ")}), sd.seat.get(), &d);
  EXPECT_EQ((std::vector<int>{a.interrupts, b.interrupts, c.interrupts, d.interrupts}), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(apps.log, (std::vector<std::string>{"pid 2 typed: the open code of pid 1 was dropped",
                                                "closed the idle connection of pid 1: its open code was dropped",
                                                "pid 3 typed: the open code of pid 2 was dropped",
                                                "closed the idle connection of pid 2: its open code was dropped"}));
}

// The connection of the application whose code the processor holds keeps its
// place at the client limit however long ago it typed: closing it would tell
// its text service that the code is gone. Once the code is committed it is
// idle like any other.
TEST(SharedTyping, ConnectionHoldingTheOpenCodeKeepsItsPlace) {
  Applications apps;
  ClientTable table(apps.state, 2);
  FakeClient a(""), quiet(""), newcomer(""), late("");
  auto sa = table.admit(a, 1, 50.0);
  auto sq = table.admit(quiet, 2, 150.0);  // idle for less time than a
  ASSERT_TRUE(sa.seat && sq.seat);
  (void)apps.send(1, {ipc::ReqProcess{key("a"), 1.7e9}}, sa.seat.get(), &a);  // answered at 100
  auto sn = table.admit(newcomer, 3, 1000.0);
  ASSERT_TRUE(sn.seat && sn.closed);
  EXPECT_EQ(sn.closed->first, 2u);
  EXPECT_EQ(a.interrupts, 0);
  EXPECT_EQ(typed(apps.send(1, {ipc::ReqProcess{key(" "), 1.7e9}}, sa.seat.get(), &a)).committed, "工");
  auto sl = table.admit(late, 4, 2000.0);
  ASSERT_TRUE(sl.seat && sl.closed);
  EXPECT_EQ(sl.closed->first, 1u);
}

}  // namespace
}  // namespace kovra::server

namespace kovra::server {
namespace {

// The user's switches live in the home every process shares. A switch
// chosen elsewhere (in-process in another application) holds for the next
// request of any application, from the next word on: the word being typed
// ends as it was begun. A key that ran late does not override a later
// choice, and its answer shows the choice that holds. Choices handed over
// in a Switches request are no key: the typist keeps its code, and a Shift
// tap right after still switches.
TEST(SharedTyping, SwitchesAreTheUsersWhereverChosen) {
  Applications apps;
  apps.state.switches = ipc::SwitchHome::of_this_process();
  ipc::SwitchHome& home = *apps.state.switches;
  EXPECT_EQ(typed(apps.type(1, kWq)).composing, "wq");
  ASSERT_TRUE(home.offer(UserSwitch::Traditional, {true, 1.7e9 - 10}, 1.7e9));
  ASSERT_TRUE(home.offer(UserSwitch::Punctuation, {false, 1.7e9 - 10}, 1.7e9));
  const auto answer = apps.send(2, {ipc::ReqWants{key("a"), 1.7e9}});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(apps.state.processor.choice(UserSwitch::Traditional), (Choice{true, 1.7e9 - 10}));
  EXPECT_TRUE(apps.state.processor.composing());  // a question takes nothing

  ipc::ReqSwitches choices;
  choices.of(UserSwitch::FullWidth) = ipc::SwitchChoice{true, 1.7e9 - 5};
  const auto taken = apps.send(2, {choices});
  ASSERT_EQ(taken.size(), 1u);
  const auto* o = std::get_if<ipc::RespOutput>(&taken[0]);
  ASSERT_TRUE(o);
  // The answer shows the user's choices; pid 1's word goes on as begun,
  // and keeps its code.
  EXPECT_TRUE(o->ui.on(UserSwitch::FullWidth) && o->ui.on(UserSwitch::Traditional) &&
              !o->ui.on(UserSwitch::Punctuation));
  EXPECT_EQ(o->ui.word, (WordMode{true, false}));
  const Processor& p = apps.state.processor;
  EXPECT_TRUE(!p.switch_value(UserSwitch::FullWidth) && !p.switch_value(UserSwitch::Traditional) &&
              p.switch_value(UserSwitch::Punctuation));
  EXPECT_EQ(home.read(UserSwitch::FullWidth), (Choice{true, 1.7e9 - 5}));
  EXPECT_TRUE(apps.state.processor.composing());
  EXPECT_TRUE(apps.log.empty());
  EXPECT_EQ(typed(apps.type(1, {key(" ")})).committed, "你好");
  const ipc::Ui after = ipc::ui_of(apps.state.processor);
  EXPECT_TRUE(after.on(UserSwitch::FullWidth) && after.on(UserSwitch::Traditional) &&
              !after.on(UserSwitch::Punctuation));
  EXPECT_EQ(after.word, std::nullopt);

  // A Ctrl+Shift+F pressed before the choice at 1.7e9 - 10, run now.
  const auto late = apps.send(1, {ipc::ReqProcess{scenario::ctrl_shift("F"), 1.7e9 - 20}});
  ASSERT_EQ(late.size(), 1u);
  EXPECT_TRUE(std::get<ipc::RespOutput>(late[0]).ui.on(UserSwitch::Traditional));
  EXPECT_TRUE(apps.state.processor.settings.traditional_output);

  (void)apps.type(1, {scenario::shift_down()});
  EXPECT_FALSE(std::get<ipc::RespOutput>(apps.type(1, {scenario::shift_up()}).at(0)).ui.on(UserSwitch::Chinese));
  EXPECT_EQ(home.read(UserSwitch::Chinese), (Choice{false, 1.7e9}));
  // Back to Chinese elsewhere: the next letter here is typed in Chinese.
  ASSERT_TRUE(home.offer(UserSwitch::Chinese, {true, 1.7e9 + 0.5}, 1.7e9));
  EXPECT_EQ(typed(apps.type(1, {key("a")})).composing, "a");
}

}  // namespace
}  // namespace kovra::server
