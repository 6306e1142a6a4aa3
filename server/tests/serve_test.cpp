#include "server/serve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ipc/handler.h"
#include "kovra/base/threads.h"
#include "testing/fake_conn.h"
#include "testing/hang_guard.h"
#include "testing/scratch.h"

namespace kovra::server {
namespace {

using ipc::frame_encode;
using testing::FakeClient;
using testing::frame_payloads;

struct Harness {
  ServerState state{Processor::create(Engine(), Settings{}), 0.0};
  std::vector<std::string> log;
  std::vector<std::string> handled;
  double mono = 100.0;
  bool exited = false;
  bool lock_held_at_exit = false;
  ServeHooks hooks;

  Harness() {
    hooks.handle = [this](Processor&, const ipc::Request& r, double) -> ipc::Response {
      handled.push_back(ipc::to_json(r));
      mono += 0.002;  // the request takes 2 ms
      if (std::holds_alternative<ipc::ReqWants>(r)) return ipc::RespWants{true};
      return ipc::RespOk{};
    };
    hooks.telemetry_preview = [] { return std::string("{}"); };
    hooks.log = [this](const std::string& s) { log.push_back(s); };
    hooks.exit_process = [this] {
      exited = true;
      lock_held_at_exit = !state.engine.try_lock();
      if (!lock_held_at_exit) state.engine.unlock();
    };
    hooks.now_unix = [] { return 1.7e9; };
    hooks.now_monotonic = [this] { return mono; };
  }
};

constexpr const char* kProcess = R"({"Process":{"ev":"Blur","now":1}})";
constexpr const char* kWants = R"({"Wants":{"ev":"Blur","now":1}})";

TEST(ServeClient, AnswersEachFrameAndRecordsProcessTimings) {
  Harness h;
  FakeClient client(frame_encode(kWants) + frame_encode(kProcess) + frame_encode(R"({"UserWords":{"query":"a"}})"));
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(frame_payloads(client.conn.out), (std::vector<std::string>{R"({"Wants":true})", R"("Ok")", R"("Ok")"}));
  EXPECT_EQ(h.handled.size(), 3u);
  auto timings = h.state.process_timings.snapshot();
  ASSERT_EQ(timings.size(), 1u);  // only Process requests are timed
  EXPECT_NEAR(timings[0], 2.0, 1e-6);
  EXPECT_DOUBLE_EQ(h.state.idle_seconds(h.mono), 0.0);
  EXPECT_TRUE(h.log.empty());  // the client's close ends the thread quietly
}

TEST(ServeClient, BadRequestIsLoggedAndEndsTheConnection) {
  for (std::string bad :
       {std::string(""), std::string(R"("Wants")"), std::string(R"("Quit"x)"), std::string(R"({"ToggleMode":{}})")}) {
    Harness h;
    FakeClient client(frame_encode(bad) + frame_encode(kWants));
    serve_client(h.state, client, h.hooks);
    EXPECT_EQ(h.log, (std::vector<std::string>{"pid 7: bad request"})) << bad;
    EXPECT_TRUE(client.conn.out.empty()) << bad;
    EXPECT_TRUE(h.handled.empty()) << bad;
  }
}

// A refused frame may be an attack: the log names the client.
TEST(ServeClient, OversizedFrameIsLoggedWithTheClientAndCloses) {
  Harness h;
  FakeClient client(testing::frame_len(ipc::kMaxFrame + 1) + frame_encode(kWants));
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(h.log, (std::vector<std::string>{"pid 7: frame too large"}));
  EXPECT_TRUE(client.conn.out.empty());
  EXPECT_TRUE(h.handled.empty());
}

TEST(ServeClient, TelemetryPreviewTouchesNothing) {
  Harness h;
  h.mono = 500.0;
  FakeClient client(frame_encode(R"("TelemetryPreview")"));
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(frame_payloads(client.conn.out), (std::vector<std::string>{R"({"Text":"{}"})"}));
  EXPECT_DOUBLE_EQ(h.state.idle_seconds(h.mono), 500.0);
  EXPECT_TRUE(h.handled.empty());
}

TEST(ServeClient, QuitSavesAnswersAndExitsWithTheEngineLockHeld) {
  Harness h;
  FakeClient client(frame_encode(R"("Quit")") + frame_encode(kWants));
  serve_client(h.state, client, h.hooks);
  EXPECT_TRUE(h.exited);
  EXPECT_TRUE(h.lock_held_at_exit);
  EXPECT_EQ(frame_payloads(client.conn.out), (std::vector<std::string>{R"("Ok")"}));
  EXPECT_EQ(h.log, (std::vector<std::string>{"quit (asked by pid 7)"}));
  EXPECT_TRUE(h.handled.empty());
}

// Quit when the learned data cannot be saved: ending would lose them. The
// failure is logged and answered, and the server serves on (the connection
// too); once the data can be saved, Quit ends it. A failure already logged
// by the maintenance saves is still told for the quit. The stores that can
// be saved are saved meanwhile, whichever store fails: they do not wait in
// memory for the one that cannot.
TEST(ServeClient, QuitThatCannotSaveIsRefusedAndServesOn) {
  for (const char* blocked : {"stats.json", "user_dict.tsv"}) {
    SCOPED_TRACE(blocked);
    Harness h;
    testing::ScratchFolder dir{"server-quit"};
    // A folder where the file belongs: every save of it fails.
    std::filesystem::create_directories(dir / blocked);
    Processor& p = h.state.processor;
    p.stats.set_path(dir / "stats.json");
    p.engine.user_dict.set_path(dir / "user_dict.tsv");
    p.engine.context.set_path(dir / "context.tsv");
    p.engine.freq_path = dir / "wubi_user_freq.tsv";
    p.stats.record_key(1.7e9);
    ASSERT_TRUE(p.engine.user_dict.add("学习", "ipnu", PhraseSource::Manual, 1.7e9));
    p.engine.context.learn("学", "习", 1.7e9);
    p.engine.record_choice("ipnu", "学习", 1.7e9);
    const std::vector<std::string> files = {"stats.json", "user_dict.tsv", "context.tsv", "wubi_user_freq.tsv"};
    {
      FakeClient client(frame_encode(R"("Quit")") + frame_encode(kWants));
      serve_client(h.state, client, h.hooks);
      EXPECT_FALSE(h.exited);
      const auto answers = frame_payloads(client.conn.out);
      ASSERT_EQ(answers.size(), 2u);
      EXPECT_TRUE(answers[0].starts_with(R"({"Text":"save failed: cannot replace file)")) << answers[0];
      EXPECT_EQ(answers[1], R"({"Wants":true})");
      ASSERT_EQ(h.log.size(), 2u);
      EXPECT_TRUE(h.log[0].starts_with("save failed: ")) << h.log[0];
      EXPECT_TRUE(
          h.log[1].starts_with("quit (asked by pid 7) refused: the learned data could not be saved: cannot "
                               "replace file"))
          << h.log[1];
      EXPECT_TRUE(h.state.engine.try_lock());
      h.state.engine.unlock();
      for (const std::string& f : files) EXPECT_EQ(std::filesystem::is_regular_file(dir / f), f != blocked) << f;
    }
    {
      FakeClient again(frame_encode(R"("Quit")"));
      serve_client(h.state, again, h.hooks);
      EXPECT_FALSE(h.exited);
      ASSERT_EQ(h.log.size(), 3u);
      EXPECT_TRUE(h.log[2].starts_with("quit (asked by pid 7) refused: ")) << h.log[2];
    }
    std::filesystem::remove(dir / blocked);
    FakeClient last(frame_encode(R"("Quit")"));
    serve_client(h.state, last, h.hooks);
    EXPECT_TRUE(h.exited);
    EXPECT_EQ(frame_payloads(last.conn.out), (std::vector<std::string>{R"("Ok")"}));
    for (const std::string& f : files) EXPECT_TRUE(std::filesystem::is_regular_file(dir / f)) << f;
    ASSERT_EQ(h.log.size(), 5u);
    EXPECT_EQ(h.log[3], "save works again");
    EXPECT_EQ(h.log[4], "quit (asked by pid 7)");
  }
}

// The final save writes the user's switches into settings.json, wherever
// they were chosen (here one by a key of this server and one in another
// application), keeping what the file holds beside them: the next logon's
// first server starts from the file. A file that cannot be written (pinned
// read-only, say) is told with its reason and holds the quit back no more
// than the tick: the learned data are saved, and the server ends.
TEST(ServeClient, QuitWritesTheUsersSwitches) {
  for (const bool writable : {true, false}) {
    Harness h;
    testing::ScratchFolder dir{"server-quit-switches"};
    const platform::Path path = dir / "settings.json";
    testing::put_file(path, R"({"candidatesPerPage":7,"futureKey":1})");
    h.state.processor.apply_settings(Settings::load(path));  // as the server opened it
    h.state.switches = ipc::SwitchHome::of_this_process();
    h.state.settings_file.emplace(SettingsFollower::create(path, h.state.processor, h.hooks.log));
    ASSERT_TRUE(h.state.processor.take_choice(UserSwitch::Pinyin, {true, 1.7e9 - 2}));
    ASSERT_TRUE(h.state.switches->offer(UserSwitch::Traditional, {true, 1.7e9 - 1}, 1.7e9));
    // A folder where the temporary file would go makes the write fail.
    if (!writable)
      std::filesystem::create_directories(dir / ("settings.tmp" + std::to_string(platform::process_id())) / "x");
    FakeClient client(frame_encode(R"("Quit")"));
    serve_client(h.state, client, h.hooks);
    EXPECT_TRUE(h.exited) << writable;
    EXPECT_EQ(frame_payloads(client.conn.out), (std::vector<std::string>{R"("Ok")"})) << writable;
    const std::string text = testing::read_or_missing(path);
    if (!writable) {
      ASSERT_EQ(h.log.size(), 2u);
      EXPECT_TRUE(h.log[0].starts_with("quit (asked by pid 7): the settings could not be saved: ")) << h.log[0];
      EXPECT_EQ(h.log[1], "quit (asked by pid 7)");
      EXPECT_EQ(text, R"({"candidatesPerPage":7,"futureKey":1})");  // the old file is whole
      continue;
    }
    EXPECT_EQ(h.log,
              (std::vector<std::string>{"settings saved (inputScheme, traditionalOutput)", "quit (asked by pid 7)"}));
    const Settings saved = Settings::parse_lenient(text);
    EXPECT_EQ(saved.input_scheme, InputScheme::Pinyin);
    EXPECT_TRUE(saved.traditional_output);
    EXPECT_EQ(saved.candidates_per_page, 7);
    EXPECT_NE(text.find("futureKey"), std::string::npos) << text;
  }
}

// A key stamped by a client's clock a little ahead of the server's (a
// test's keys 0.2 s apart, sent in one go) still chooses, however the clock
// moves while the request runs: the answer and the home hold its choice.
TEST(ServeClient, KeyAheadOfTheServersClockChooses) {
  Harness h;
  h.state.switches = ipc::SwitchHome::of_this_process();
  h.hooks.handle = [](Processor& p, const ipc::Request& r, double now) { return ipc::handle_request(p, r, now); };
  double clock = 1.7e9;
  h.hooks.now_unix = [&clock] { return clock += 0.01; };
  FakeClient client(
      frame_encode(R"({"Process":{"ev":{"Key":{"key":{"Char":"P"},"mods":{"shift":true,"ctrl":true,"alt":false,)"
                   R"("meta":false}}},"now":1700000003.0}})"));
  serve_client(h.state, client, h.hooks);
  const auto answers = frame_payloads(client.conn.out);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find(R"("pinyin":true)"), std::string::npos) << answers[0];
  ASSERT_TRUE(h.state.switches->read(UserSwitch::Pinyin));
  EXPECT_TRUE(h.state.switches->read(UserSwitch::Pinyin)->on);
  EXPECT_LE(h.state.switches->read(UserSwitch::Pinyin)->at, clock + kChoiceClockSlack);
}

// Until its first typing request a client must send each frame within the
// first-frame time; a typing client may idle between frames as long as it
// likes. Once a frame has begun, the rest must follow within its own time.
TEST(ServeClient, ReadDeadlinesOfFramesAndOfTheirRest) {
  Harness h;
  // Whole pieces: each frame takes one read for its length, one for its JSON.
  FakeClient client(frame_encode(R"({"UserWords":{"query":"a"}})") + frame_encode(kWants) + frame_encode(kWants),
                    1 << 20);
  serve_client(h.state, client, h.hooks);
  const auto& waits = client.conn.waits;
  ASSERT_EQ(waits.size(), 7u);  // three frames and the end of the stream
  for (std::size_t frame_start : {0u, 2u}) {
    EXPECT_GT(waits[frame_start], 50'000u) << frame_start;
    EXPECT_LE(waits[frame_start], 60'000u) << frame_start;
  }
  for (std::size_t rest : {1u, 3u, 5u}) {
    EXPECT_GT(waits[rest], 4'000u) << rest;
    EXPECT_LE(waits[rest], 5'000u) << rest;
  }
  for (std::size_t typing_start : {4u, 6u}) EXPECT_EQ(waits[typing_start], ipc::kWaitCap) << typing_start;
}

TEST(ServeClient, TypingClientThatStopsInsideAFrameIsClosed) {
  Harness h;
  FakeClient client(frame_encode(kWants) + std::string("\x20\x00", 2), 2);
  client.conn.silent = true;
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(h.handled.size(), 1u);
  ASSERT_GE(client.conn.waits.size(), 2u);
  EXPECT_LE(client.conn.waits.back(), 5'000u);  // the wait that timed out
  EXPECT_TRUE(h.log.empty());
}

TEST(ServeClient, UntrustedClientCannotStopTheServer) {
  Harness h;
  FakeClient client(frame_encode(R"("Quit")"));
  client.trusted = false;
  serve_client(h.state, client, h.hooks);
  EXPECT_FALSE(h.exited);
  EXPECT_TRUE(client.conn.out.empty());
  EXPECT_EQ(h.log, (std::vector<std::string>{"pid 7: request refused (untrusted client)"}));
}

// At the limit a newcomer takes the place of the connection idle the
// longest; one inside a request is never chosen; with every one inside a
// request the newcomer is not seated. Each seat counts as a live client until
// it is gone.
TEST(ClientTable, NewcomerTakesThePlaceOfTheLongestIdle) {
  ServerState state{Processor::create(Engine(), Settings{}), 0.0};
  ClientTable table(state, 3);
  FakeClient a(""), b(""), c(""), d(""), e("");
  a.pid = 1, b.pid = 2, c.pid = 3, d.pid = 4, e.pid = 5;
  auto sa = table.admit(a, 1, 10.0);
  auto sb = table.admit(b, 2, 11.0);
  auto sc = table.admit(c, 3, 12.0);
  ASSERT_TRUE(sa.seat && sb.seat && sc.seat);
  EXPECT_FALSE(sa.closed || sb.closed || sc.closed);
  EXPECT_EQ(state.live_clients.load(), 3);

  // a answers a request at 20: b is now the one idle longest.
  sa.seat->begin_request();
  sa.seat->end_request(20.0);
  auto sd = table.admit(d, 4, 30.0);
  ASSERT_TRUE(sd.seat);
  ASSERT_TRUE(sd.closed);
  EXPECT_EQ(sd.closed->first, 2u);
  EXPECT_DOUBLE_EQ(sd.closed->second, 19.0);
  EXPECT_EQ((std::vector<int>{a.interrupts, b.interrupts, c.interrupts, d.interrupts}), (std::vector<int>{0, 1, 0, 0}));
  // b's thread has not ended yet: it still counts, but its place is taken.
  EXPECT_EQ(state.live_clients.load(), 4);
  sb.seat.reset();
  EXPECT_EQ(state.live_clients.load(), 3);

  // c is inside a request: the next one idle longest, a, goes.
  sc.seat->begin_request();
  auto se = table.admit(e, 5, 31.0);
  ASSERT_TRUE(se.seat && se.closed);
  EXPECT_EQ(se.closed->first, 1u);
  EXPECT_EQ(c.interrupts, 0);
  EXPECT_EQ(a.interrupts, 1);
  sa.seat->leave();  // as the thread does before it closes its instance
  sa.seat.reset();

  // Every seat inside a request: nobody is closed, the newcomer not seated.
  sd.seat->begin_request();
  se.seat->begin_request();
  FakeClient f("");
  auto sf = table.admit(f, 6, 40.0);
  EXPECT_FALSE(sf.seat);
  EXPECT_FALSE(sf.closed);
  EXPECT_EQ(c.interrupts + d.interrupts + e.interrupts, 0);
  EXPECT_EQ(state.live_clients.load(), 3);

  // A seat that left makes room without closing anybody.
  sc.seat->leave();
  auto sg = table.admit(f, 6, 41.0);
  EXPECT_TRUE(sg.seat);
  EXPECT_FALSE(sg.closed);
  sc.seat.reset();
  sd.seat.reset();
  se.seat.reset();
  sg.seat.reset();
  EXPECT_EQ(state.live_clients.load(), 0);
}

// serve_client tells its seat when each request begins and when its answer
// is written: the table's choice follows the last answer.
TEST(ClientTable, ServedRequestsKeepAConnectionFromBeingChosen) {
  Harness h;
  ClientTable table(h.state, 2);
  FakeClient quiet(""), typing(frame_encode(kWants) + frame_encode(kProcess)), newcomer("");
  quiet.pid = 1, typing.pid = 2;
  auto sq = table.admit(quiet, 1, h.mono);
  auto st = table.admit(typing, 2, h.mono - 5);  // connected earlier, then typed
  serve_client(h.state, typing, h.hooks, st.seat.get());
  EXPECT_EQ(frame_payloads(typing.conn.out).size(), 2u);
  auto sn = table.admit(newcomer, 3, h.mono + 1);
  ASSERT_TRUE(sn.closed);
  EXPECT_EQ(sn.closed->first, 1u);
  EXPECT_EQ(quiet.interrupts, 1);
  EXPECT_EQ(typing.interrupts, 0);
}

// An application that sent a key lately keeps its place: clients coming and
// going take the place of one another instead, and when nobody else may make
// room the newcomer is not seated. A key long ago protects nothing. A
// connection closed while its request came in does not run it.
TEST(ClientTable, ApplicationTypingLatelyKeepsItsPlace) {
  Harness h;
  ClientTable table(h.state, 2);
  FakeClient app(""), b(""), c(""), d(""), e(""), f("");
  auto sa = table.admit(app, 1, 0.0);
  ASSERT_TRUE(sa.seat->begin_request());
  sa.seat->end_request(10.0, true);  // a key
  auto sb = table.admit(b, 2, 12.0);
  ASSERT_TRUE(sb.seat->begin_request());
  sb.seat->end_request(15.0);  // a question
  auto sc = table.admit(c, 3, 18.0);
  ASSERT_TRUE(sc.seat && sc.closed);
  EXPECT_EQ(sc.closed->first, 2u);
  EXPECT_FALSE(sb.seat->begin_request());  // its frame came too late: not run
  auto sd = table.admit(d, 4, 19.0);
  ASSERT_TRUE(sd.seat && sd.closed);
  EXPECT_EQ(sd.closed->first, 3u);
  ASSERT_TRUE(sd.seat->begin_request());
  auto se = table.admit(e, 5, 19.5);
  EXPECT_FALSE(se.seat);
  EXPECT_FALSE(se.closed);
  EXPECT_EQ(app.interrupts, 0);
  // Ten seconds after its key the application is idle like any other.
  auto sf = table.admit(f, 6, 20.5);
  ASSERT_TRUE(sf.seat && sf.closed);
  EXPECT_EQ(sf.closed->first, 1u);
  EXPECT_EQ(app.interrupts, 1);

  FakeClient late(frame_encode(kWants)), g("");
  auto sl = table.admit(late, 7, 30.0);
  ASSERT_TRUE(sl.seat && sl.closed);
  EXPECT_EQ(sl.closed->first, 6u);
  auto sg = table.admit(g, 8, 40.0);  // d is still inside its request
  ASSERT_TRUE(sg.closed);
  EXPECT_EQ(sg.closed->first, 7u);
  serve_client(h.state, late, h.hooks, sl.seat.get());
  EXPECT_TRUE(h.handled.empty());
  EXPECT_TRUE(late.conn.out.empty());
}

// The accept loop over a real pipe. A loop runs for ever: what it uses lives
// as long as the process. One of its read times is shortened for a test, the
// other one is the hang guard, so that no client of the test has to be quick.
struct Loop {
  std::string name;
  ServerState* state = nullptr;
  struct Log {
    std::mutex mu;
    std::vector<std::string> lines;
  }* log = nullptr;
  bool logged(const std::string& line) const {
    std::lock_guard lock(log->mu);
    return std::find(log->lines.begin(), log->lines.end(), line) != log->lines.end();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(log->mu);
    return log->lines;
  }
};
std::optional<Loop> start_loop(const std::string& tag, ReadLimits limits) {
  Loop loop;
#ifdef _WIN32
  loop.name = "\\\\.\\pipe\\tarnix-test-accept-" + tag + "-" + std::to_string(platform::process_id());
#else
  loop.name = (std::filesystem::temp_directory_path() /
               ("tarnix-test-accept-" + tag + "-" + std::to_string(platform::process_id())))
                  .string();
  std::filesystem::remove(loop.name);
#endif
  loop.state = new ServerState(Processor::create(Engine(), Settings{}), 0.0);
  auto* h = new ServeHooks;
  h->handle = [](Processor&, const ipc::Request&, double) -> ipc::Response { return ipc::RespWants{true}; };
  h->telemetry_preview = [] { return std::string(); };
  loop.log = new Loop::Log;
  h->log = [log = loop.log](const std::string& line) {
    std::lock_guard lock(log->mu);
    log->lines.push_back(line);
  };
  h->exit_process = [] {};
  h->now_unix = [] { return 1.7e9; };
  h->now_monotonic = [] { return platform::now_monotonic(); };
  h->limits = limits;
  auto first = ipc::pipe_create(loop.name, true);
  EXPECT_TRUE(first) << first.error().message;
  if (!first) return std::nullopt;
  // Held for the thread, which runs once and takes it.
  auto held = std::make_shared<std::unique_ptr<ipc::PipeInstance>>(std::move(*first));
  EXPECT_TRUE(spawn_detached(
      [name = loop.name, state = loop.state, h, held] { accept_loop(*state, std::move(*held), name, *h); }));
  return loop;
}

// A read ends at its deadline, not before; the system's waits count whole
// milliseconds in ticks of its timer, so up to a tick (15.6 ms) early by the
// monotonic clock.
constexpr double kClockSlack = 0.02;

// Clients that have typed may idle as long as they like: they take every
// slot and keep it until they go. Once they have gone a typing client is
// served; when it stops inside a frame it is closed after the rest's time,
// not before.
TEST(AcceptLoop, TypingClientsHoldEverySlotAndAFrameCutShortIsClosedAfterItsRest) {
  const double guard = testing::hang_guard_seconds();
  const auto loop = start_loop("slots", ReadLimits{guard, 0.5});
  ASSERT_TRUE(loop);
  auto clients = [&] { return loop->state->live_clients.load(); };
  const ipc::Request wants = ipc::ReqWants{EventBlur{}, 1};

  std::vector<ipc::PipeConnection> held;
  for (std::int64_t i = 0; i < kMaxClients; ++i) {
    auto c = ipc::pipe_connect(loop->name, guard);
    ASSERT_TRUE(c) << i << ": " << c.error().message;
    auto answer = ipc::pipe_call(*c, wants, guard);
    ASSERT_TRUE(answer) << i << ": " << answer.error().message;
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(clients(), kMaxClients);
  for (auto& c : held) c.close();
  EXPECT_TRUE(testing::wait_until([&] { return clients() == 0; })) << clients() << " clients still held";
  auto typing = ipc::pipe_connect(loop->name, guard);
  ASSERT_TRUE(typing) << typing.error().message;
  auto answer = ipc::pipe_call(*typing, wants, guard);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, ipc::Response(ipc::RespWants{true}));

  const double t0 = platform::now_monotonic();
  ASSERT_TRUE(ipc::write_all(*typing->transport(), std::string("\x20\x00", 2), t0 + guard));
  auto closed = ipc::frame_read(*typing->transport(), t0 + guard);
  ASSERT_FALSE(closed);
  EXPECT_NE(ipc::pipe_error_kind(closed.error()), ipc::PipeErrorKind::TimedOut) << closed.error().message;
  EXPECT_GE(platform::now_monotonic() - t0, 0.5 - kClockSlack);
}

// A client that connects and sends nothing is closed at its deadline, not
// before, and its slot is given back.
TEST(AcceptLoop, SilentClientIsClosedAtItsDeadline) {
  const double guard = testing::hang_guard_seconds();
  const auto loop = start_loop("silent", ReadLimits{0.5, guard});
  ASSERT_TRUE(loop);
  // Before the connection: the server's wait cannot have begun earlier.
  const double t0 = platform::now_monotonic();
  auto silent = ipc::pipe_connect(loop->name, guard);
  ASSERT_TRUE(silent) << silent.error().message;
  auto closed = ipc::frame_read(*silent->transport(), t0 + guard);
  ASSERT_FALSE(closed);
  EXPECT_NE(ipc::pipe_error_kind(closed.error()), ipc::PipeErrorKind::TimedOut) << closed.error().message;
  EXPECT_GE(platform::now_monotonic() - t0, 0.5 - kClockSlack);
  EXPECT_TRUE(testing::wait_until([&] { return loop->state->live_clients.load() == 0; }));
}

// At the normal limit, clients that sent a typing request and went quiet fill
// every place; each newcomer is served at once, and a quiet connection is
// closed in its place, never one that typed since. A closed client finds its
// request Unsent, connects again and is served. (Which quiet one goes is the
// server's view of idleness: it stamps a connection when its answer is out,
// and under load those stamps need not follow the order the answers came in.)
TEST(AcceptLoop, NewcomersPastTheLimitAreServedAndAnIdleOneIsClosed) {
  const double guard = testing::hang_guard_seconds();
  const auto loop = start_loop("evict", ReadLimits{guard, guard});
  ASSERT_TRUE(loop);
  auto clients = [&] { return loop->state->live_clients.load(); };
  const ipc::Request wants = ipc::ReqWants{EventBlur{}, 1};
  auto served = [&](ipc::PipeConnection& c) {
    auto r = ipc::pipe_call(c, wants, guard);
    return r && *r == ipc::Response(ipc::RespWants{true});
  };
  // Whether the server has closed a connection: its read ends at once with
  // anything but a time-out.
  auto closed_now = [](ipc::PipeConnection& c) {
    auto r = ipc::frame_read(*c.transport(), platform::now_monotonic() + 0.01);
    return !r && ipc::pipe_error_kind(r.error()) != ipc::PipeErrorKind::TimedOut;
  };
  const std::string me = std::to_string(platform::process_id());
  const std::string closed_line = "client limit (64) reached: closed pid " + me;

  std::vector<ipc::PipeConnection> quiet;
  for (std::int64_t i = 0; i < kMaxClients; ++i) {
    auto c = ipc::pipe_connect(loop->name, guard);
    ASSERT_TRUE(c) << i << ": " << c.error().message;
    ASSERT_TRUE(served(*c)) << i;
    quiet.push_back(std::move(*c));
  }
  ASSERT_TRUE(testing::wait_until([&] { return clients() == kMaxClients; })) << clients();
  std::vector<bool> gone(quiet.size(), false);
  // The quiet connection the server closed since the last call: exactly one.
  auto one_closed = [&]() -> std::optional<std::size_t> {
    std::vector<std::size_t> found;
    EXPECT_TRUE(testing::wait_until([&] {
      for (std::size_t i = 0; i < quiet.size(); ++i)
        if (!gone[i] && closed_now(quiet[i])) found.push_back(i);
      return !found.empty();
    })) << "no quiet connection was closed";
    EXPECT_LE(found.size(), 1u);
    for (std::size_t i : found) gone[i] = true;
    if (found.empty()) return std::nullopt;
    return found.front();
  };

  auto newcomer = ipc::pipe_connect(loop->name, guard);
  ASSERT_TRUE(newcomer) << newcomer.error().message;
  EXPECT_TRUE(served(*newcomer));
  const auto first = one_closed();
  ASSERT_TRUE(first);
  EXPECT_TRUE(testing::wait_until([&] { return clients() == kMaxClients; })) << clients();
  // The next newcomer closes another quiet one, not the newcomer that typed
  // since.
  auto second = ipc::pipe_connect(loop->name, guard);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(served(*second));
  EXPECT_TRUE(one_closed());
  EXPECT_TRUE(served(*newcomer));

  // The first one closed finds its request Unsent, connects again and is
  // served in another quiet one's place.
  auto unsent = ipc::pipe_call(quiet[*first], wants, guard);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(ipc::pipe_error_kind(unsent.error()), ipc::PipeErrorKind::Unsent) << unsent.error().message;
  auto again = ipc::pipe_connect(loop->name, guard);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(served(*again));
  EXPECT_TRUE(one_closed());
  EXPECT_TRUE(served(*newcomer));
  EXPECT_TRUE(served(*second));
  const std::vector<std::string> lines = loop->lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with(closed_line)) << line;
  EXPECT_FALSE(loop->logged("client limit (64) reached: every connection is typing or inside a request, pid " + me +
                            " not served"));
  for (auto& c : quiet) c.close();
  newcomer->close();
  second->close();
  again->close();
  EXPECT_TRUE(testing::wait_until([&] { return clients() == 0; })) << clients() << " clients still held";
}

TEST(ServeClient, WriteFailureEndsTheConnection) {
  Harness h;
  FakeClient client(frame_encode(kWants) + frame_encode(kWants));
  client.conn.fail_writes = true;
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(h.handled.size(), 1u);
}

}  // namespace
}  // namespace kovra::server
