#include "tip/engine_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ipc/handler.h"
#include "testing/fake_conn.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"

namespace kovra::tip {
namespace {

using ipc::PipeErrorKind;
using scenario::key;
using scenario::processor_with;

constexpr std::string_view kTable = "a 工\naa 式\nwqvb 你好\n";

// Absolute paths on both systems ("C:\\..." under Windows).
platform::Path root() { return std::filesystem::temp_directory_path().root_path(); }
const platform::Path kFolder = root() / "opt" / "tarnix";
const platform::Path kData = root() / "data";
std::string text(const platform::Path& p) { return platform::path_to_utf8(p); }
// What each in-process processor was opened with.
std::string opened_with(bool with_folder) {
  return text(kData / "models") + " " + (with_folder ? text(kFolder) + " " : "") + "user " + text(kData);
}

// A processor of the test's Wubi table, with the small Pinyin model when
// asked.
Processor typing_processor(bool pinyin_model) {
  Processor p = processor_with(kTable);
  if (pinyin_model) p.install_pinyin_model(testing::fixture_model());
  return p;
}

// The system around one client: a clock, a pipe that a server may own, a
// program folder and the processes the client starts. The server answers from
// a Processor of its own, so its answers are real ones.
struct FakeSystem {
  double now = 1000.0;
  bool server_running = false;
  // The error of a connect when no server runs.
  PipeErrorKind absent_error = PipeErrorKind::NotFound;
  // Whether a started server owns the pipe by the time of the connect that
  // follows the start.
  bool start_brings_server = true;
  bool program_present = true;
  bool launch_fails = false;
  std::optional<platform::Path> folder = kFolder;
  std::optional<std::string> no_server_env;
  bool service = false;
  bool container = false;
  // When set, a pipe of the name exists but its server is refused for this.
  std::optional<std::string> refusal;

  // Answers to give instead of the server's, in order.
  std::deque<Result<ipc::Response>> scripted;

  std::vector<double> connects;  // the timeout of each connect
  std::vector<double> call_timeouts;
  std::vector<std::string> launches;
  std::vector<std::string> requests;
  std::vector<std::string> log;
  std::vector<std::string> opened;  // the folders of each in-process processor
  Processor server = processor_with(kTable);
  // The user's switch home, which the server follows as the real one does;
  // the client reaches it unless `client_home` is off (a sandboxed process).
  std::shared_ptr<ipc::SwitchHome> home = ipc::SwitchHome::of_this_process();
  bool client_home = true;
  // In-process processors type Pinyin from the small model too.
  bool pinyin_model = false;
  int home_opens = 0;
  std::uint64_t thread = 1;

  EngineSeams seams() {
    EngineSeams s;
    s.pipe_name = [] { return std::string("pipe-of-test"); };
    s.connect = [this](const std::string& name, double timeout) -> Result<ipc::PipeConnection> {
      EXPECT_EQ(name, "pipe-of-test");
      connects.push_back(timeout);
      if (refusal) return ipc::pipe_error(PipeErrorKind::Untrusted, *refusal);
      if (!server_running) return ipc::pipe_error(absent_error, "pipe not found");
      return ipc::PipeConnection(std::make_unique<testing::FakeTransport>());
    };
    s.call = [this](ipc::PipeConnection& c, const ipc::Request& r, double timeout) -> Result<ipc::Response> {
      EXPECT_TRUE(c.is_open());
      call_timeouts.push_back(timeout);
      requests.push_back(ipc::to_json(r));
      if (!scripted.empty()) {
        auto a = std::move(scripted.front());
        scripted.pop_front();
        return a;
      }
      if (!server_running) return ipc::pipe_error(PipeErrorKind::BrokenPipe, "failed to fill whole buffer");
      return serve(r);
    };
    s.launch = [this](const platform::Path& program, const platform::Path& cwd) -> Result<std::uint32_t> {
      launches.push_back(platform::path_to_utf8(program) + " in " + platform::path_to_utf8(cwd));
      if (launch_fails) return Error{"access denied"};
      if (start_brings_server) server_running = true;
      return std::uint32_t{4242};
    };
    s.file_exists = [this](const platform::Path&) { return program_present; };
    s.module_folder = [this] { return folder; };
    s.data_dir = [] { return kData; };
    s.open_processor = [this](std::span<const platform::Path> dirs, const platform::Path& user) {
      std::string text;
      for (const auto& d : dirs) text += platform::path_to_utf8(d) + " ";
      opened.push_back(text + "user " + platform::path_to_utf8(user));
      return typing_processor(pinyin_model);
    };
    s.env = [this](std::string_view name) {
      platform::EnvValue v;
      if (name == "TARNIX_NO_SERVER" && no_server_env) {
        v.state = platform::EnvState::Set;
        v.utf8 = *no_server_env;
      }
      return v;
    };
    s.service_account = [this] { return service; };
    s.sandboxed = [this] { return container; };
    s.now = [this] { return now; };
    s.log = [this](std::string_view line) { log.emplace_back(line); };
    s.switch_home = [this] {
      ++home_opens;
      return client_home ? home : nullptr;
    };
    s.thread_id = [this] { return thread; };
    return s;
  }
  // A typing request as the server answers it: in the user's switches, and
  // handing its own choices to them.
  ipc::Response serve(const ipc::Request& r) {
    return ipc::answer_in_switches(server, home.get(), now, [&] { return ipc::handle_request(server, r, now); });
  }
};

struct EngineClientTest : ::testing::Test {
  FakeSystem sys;
  std::unique_ptr<EngineClient> client;
  EngineClient& c() {
    if (!client) client = std::make_unique<EngineClient>(sys.seams());
    return *client;
  }
  bool test_key(std::string_view ch) { return c().test_key(key(ch), sys.now); }
};

constexpr const char* kAnnouncement = R"({"Wants":{"ev":"Blur","now":1000.0}})";

TEST_F(EngineClientTest, RunningServerAnswersAndNothingIsStarted) {
  sys.server_running = true;
  c().warm_up();
  EXPECT_EQ(sys.connects, (std::vector<double>{0.0}));
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(c().path_label(), "server");
  // Activation announced the connection with a question that changes nothing.
  ASSERT_EQ(sys.requests.size(), 2u);
  EXPECT_EQ(sys.requests[0], kAnnouncement);
  EXPECT_EQ(sys.requests[1].rfind("{\"TestKey\":", 0), 0u) << sys.requests[1];
  EXPECT_EQ(sys.call_timeouts, (std::vector<double>{kRequestSeconds, kRequestSeconds}));
  EXPECT_TRUE(sys.launches.empty());
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_TRUE(sys.log.empty());
  EXPECT_EQ(sys.connects.size(), 1u);  // the connection is kept
  // The switch home is held from the first use on, while the server
  // answers: it must outlive a server that dies.
  EXPECT_EQ(sys.home_opens, 1);
}

TEST_F(EngineClientTest, MissingPipeStartsTheServerFromTheModuleFolder) {
  c().warm_up();
  EXPECT_EQ(sys.connects, (std::vector<double>{0.0, 1.5}));
  EXPECT_EQ(sys.launches, (std::vector<std::string>{text(kFolder / "tarnix-server.exe") + " in " + text(kFolder)}));
  EXPECT_EQ(sys.log, (std::vector<std::string>{"started tarnix-server (pid 4242)"}));
  // The new server may still be loading: its announcement waits as long as
  // a start may.
  EXPECT_EQ(sys.requests, (std::vector<std::string>{kAnnouncement}));
  EXPECT_EQ(sys.call_timeouts, (std::vector<double>{kConnectAfterStartSeconds}));
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(c().path_label(), "server");
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_EQ(sys.call_timeouts.back(), kRequestSeconds);
}

// The announcement goes once per connection, at the first activation that
// finds it without a request; it is no key, and the mode flags stay.
TEST_F(EngineClientTest, EachConnectionIsAnnouncedOnce) {
  sys.server_running = true;
  c().warm_up();
  c().warm_up();
  EXPECT_EQ(sys.requests, (std::vector<std::string>{kAnnouncement}));
  EXPECT_TRUE(c().flags()[UserSwitch::Chinese]);
  // A connection that a key opened carries that key (after the Blur that
  // ends what the server held while the key before was typed in-process):
  // nothing to announce.
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  sys.now += 1;
  EXPECT_TRUE(test_key("a"));  // failed, answered in-process
  sys.now += 2;
  EXPECT_TRUE(test_key("a"));
  c().warm_up();
  ASSERT_EQ(sys.requests.size(), 4u);
  EXPECT_EQ(sys.requests[2], R"({"Process":{"ev":"Blur","now":1003.0}})");
  EXPECT_EQ(sys.requests.back().rfind("{\"TestKey\":", 0), 0u) << sys.requests.back();
}

TEST_F(EngineClientTest, ServerStartsAtMostOnceInTenSeconds) {
  sys.start_brings_server = false;
  c().warm_up();
  EXPECT_EQ(sys.launches.size(), 1u);
  auto s = c().snapshot();
  EXPECT_EQ(s.next_attempt, 1002.0);
  EXPECT_EQ(s.last_spawn, 1000.0);

  // Inside the back-off: no attempt at all, answered in-process.
  sys.now = 1001.9;
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(sys.connects.size(), 2u);
  EXPECT_EQ(c().path_label(), "in-process");
  EXPECT_EQ(sys.opened, (std::vector<std::string>{opened_with(true)}));

  struct Step {
    double at;
    std::size_t launches;
  };
  // An attempt every 2 s; a start only strictly more than 10 s after the last.
  for (Step step :
       {Step{1002.0, 1}, Step{1004.0, 1}, Step{1010.0, 1}, Step{1011.0, 1}, Step{1012.0, 2}, Step{1014.0, 2}}) {
    sys.now = step.at;
    EXPECT_TRUE(test_key("a"));
    EXPECT_EQ(sys.launches.size(), step.launches) << "at " << step.at;
  }
  EXPECT_EQ(sys.opened.size(), 1u);  // one in-process processor throughout
}

TEST_F(EngineClientTest, WhatKeepsTheServerFromBeingStarted) {
  struct Case {
    const char* name;
    void (*setup)(FakeSystem&);
    std::size_t launches;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"app container", [](FakeSystem& s) { s.container = true; }, 0, {}},
      {"pipe busy, not absent", [](FakeSystem& s) { s.absent_error = PipeErrorKind::TimedOut; }, 0, {}},
      {"program missing", [](FakeSystem& s) { s.program_present = false; }, 0, {}},
      {"both starts fail", [](FakeSystem& s) { s.launch_fails = true; }, 1, {"could not start tarnix-server"}},
      {"folder unknown",
       [](FakeSystem& s) { s.folder.reset(); },
       0,
       {"module folder unknown: not starting tarnix-server"}},
      {"folder relative",
       [](FakeSystem& s) { s.folder = platform::Path("tarnix"); },
       0,
       {"module folder unknown: not starting tarnix-server"}},
  };
  for (const Case& k : cases) {
    FakeSystem sys;
    k.setup(sys);
    EngineClient client(sys.seams());
    client.warm_up();
    EXPECT_EQ(sys.launches.size(), k.launches) << k.name;
    EXPECT_EQ(sys.log, k.log) << k.name;
    EXPECT_EQ(client.snapshot().next_attempt, 1002.0) << k.name;
    // Twelve seconds later the same again, and a folder that is not known is
    // told only once.
    sys.now = 1012.0;
    EXPECT_TRUE(client.test_key(key("a"), sys.now)) << k.name;
    EXPECT_EQ(sys.launches.size(), k.launches * 2) << k.name;
  }
}

TEST_F(EngineClientTest, UnknownFolderIsNotSearchedForData) {
  sys.folder.reset();
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(sys.opened, (std::vector<std::string>{opened_with(false)}));
}

TEST_F(EngineClientTest, AppContainerStillConnectsToARunningServer) {
  sys.container = true;
  sys.server_running = true;
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(c().path_label(), "server");
}

TEST_F(EngineClientTest, FailedCallBacksOffAndAnInProcessCompositionStaysInProcess) {
  sys.server_running = true;
  c().warm_up();
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  // The failed Process is answered in-process: "a" starts a code there.
  EngineAnswer a = c().process(key("a"), sys.now);
  EXPECT_TRUE(a.out.handled);
  EXPECT_EQ(sys.log,
            (std::vector<std::string>{"server call failed: timed out",
                                      "server unreachable: typing with an in-process processor (learning not saved)"}));
  auto s = c().snapshot();
  EXPECT_FALSE(s.connected);
  EXPECT_TRUE(s.local);
  EXPECT_FALSE(s.local_saves);
  EXPECT_EQ(s.next_attempt, 1001.0);

  // Within the second no attempt; after it none either while the code is
  // pending in-process, Escape included.
  const std::size_t connects = sys.connects.size();
  sys.now = 1000.9;
  EXPECT_TRUE(test_key("a"));
  sys.now = 1001.5;
  c().process(key("a"), sys.now);
  sys.now = 1002.0;
  c().process(key(Key::Kind::Escape), sys.now);
  EXPECT_EQ(sys.connects.size(), connects);
  // With nothing pending the next question goes back to the server.
  sys.now = 1002.1;
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(sys.connects.size(), connects + 1);
  EXPECT_EQ(sys.log.back(), "server reachable again");
  EXPECT_FALSE(c().snapshot().local);
  EXPECT_EQ(c().path_label(), "server");
}

// The last composition text of an answer, or none when it has none.
std::optional<std::string> composed(const EngineAnswer& a) {
  std::optional<std::string> text;
  for (const Action& x : a.out.actions) {
    if (const auto* c = std::get_if<ActionComposition>(&x)) text = c->text;
  }
  return text;
}

TEST_F(EngineClientTest, ServerDyingMidCodeLosesNoKey) {
  sys.server_running = true;
  c().warm_up();
  EXPECT_EQ(composed(c().process(key("w"), sys.now)), "w");
  EXPECT_EQ(composed(c().process(key("q"), sys.now)), "wq");
  sys.server_running = false;
  sys.server = processor_with(kTable);  // a new server would start empty
  // The key test of the next key already finds the code in-process.
  sys.now += 0.1;
  EXPECT_TRUE(test_key("v"));
  EXPECT_EQ(sys.log.front(), "server call failed: failed to fill whole buffer");
  EXPECT_EQ(composed(c().process(key("v"), sys.now)), "wqv");
  // The only word of the full code commits at its last letter.
  EngineAnswer b = c().process(key("b"), sys.now);
  EXPECT_TRUE(std::find(b.out.actions.begin(), b.out.actions.end(), Action{ActionCommit{"你好"}}) !=
              b.out.actions.end());

  // A code the server finished is not typed again after a later failure.
  sys.server_running = true;
  sys.now += 5;
  EXPECT_EQ(composed(c().process(key("a"), sys.now)), "a");
  c().process(key(" "), sys.now);
  sys.server_running = false;
  sys.server = processor_with(kTable);
  sys.now += 0.1;
  EXPECT_EQ(composed(c().process(key("a"), sys.now)), "a");
}

// The server stalls in the middle of a code: the key that timed out is typed
// in-process with the code before it, and the word is committed there. Late,
// the server runs the key it had read. Back on the server, the client first
// ends what the server holds for it, so the next word comes out as typed; the
// keys of the word committed in-process are not sent again (the server does
// not learn it a second time).
TEST_F(EngineClientTest, BackOnTheServerWhatItHeldIsEndedFirst) {
  sys.server_running = true;
  c().warm_up();
  EXPECT_EQ(composed(c().process(key("w"), sys.now)), "w");
  EXPECT_EQ(composed(c().process(key("q"), sys.now)), "wq");
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  sys.now += 0.1;
  EXPECT_EQ(composed(c().process(key("v"), sys.now)), "wqv");
  (void)sys.serve(ipc::ReqProcess{key("v"), sys.now});
  EngineAnswer b = c().process(key("b"), sys.now);
  EXPECT_TRUE(std::find(b.out.actions.begin(), b.out.actions.end(), Action{ActionCommit{"你好"}}) !=
              b.out.actions.end());

  sys.now += 2;
  const std::size_t sent = sys.requests.size();
  EXPECT_EQ(composed(c().process(key("w"), sys.now)), "w");
  EXPECT_EQ(composed(c().process(key("q"), sys.now)), "wq");
  EXPECT_EQ(composed(c().process(key("v"), sys.now)), "wqv");
  b = c().process(key("b"), sys.now);
  EXPECT_TRUE(std::find(b.out.actions.begin(), b.out.actions.end(), Action{ActionCommit{"你好"}}) !=
              b.out.actions.end());
  ASSERT_EQ(sys.requests.size(), sent + 5);
  EXPECT_EQ(sys.requests[sent], R"({"Process":{"ev":"Blur","now":1002.1}})");
  EXPECT_EQ(sys.requests[sent + 1].rfind(R"({"Process":{"ev":{"Key":{"key":{"Char":"w"})", 0), 0u)
      << sys.requests[sent + 1];
  EXPECT_EQ(sys.log.back(), "server reachable again");
  EXPECT_EQ(c().path_label(), "server");
}

// The server answered a key with something else: the key was typed
// in-process while the connection stayed open. The next request goes to the
// server with that code typed there first, and the server holds it from then
// on (a later failure types it in-process again).
TEST_F(EngineClientTest, CodeBegunInProcessIsCarriedToTheServer) {
  sys.server_running = true;
  c().warm_up();
  sys.scripted.push_back(ipc::Response{ipc::RespWants{true}});
  EXPECT_EQ(composed(c().process(key("w"), sys.now)), "w");
  const std::size_t sent = sys.requests.size();
  EXPECT_EQ(composed(c().process(key("q"), sys.now)), "wq");
  ASSERT_EQ(sys.requests.size(), sent + 3);
  EXPECT_EQ(sys.requests[sent], R"({"Process":{"ev":"Blur","now":1000.0}})");
  EXPECT_EQ(sys.requests[sent + 1].rfind(R"({"Process":{"ev":{"Key":{"key":{"Char":"w"})", 0), 0u)
      << sys.requests[sent + 1];
  EXPECT_FALSE(c().snapshot().local);

  sys.server_running = false;
  sys.now += 0.1;
  EXPECT_EQ(composed(c().process(key("v"), sys.now)), "wqv");
}

TEST_F(EngineClientTest, AnswerOfAnotherKindIsReplacedButTheConnectionKept) {
  sys.server_running = true;
  sys.scripted.push_back(ipc::Response{ipc::RespWants{true}});
  EngineAnswer a = c().process(key("a"), sys.now);
  EXPECT_TRUE(a.out.handled);  // from the in-process processor
  auto s = c().snapshot();
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(s.local);
  EXPECT_EQ(s.next_attempt, 0.0);
  EXPECT_EQ(sys.log,
            (std::vector<std::string>{"server unreachable: typing with an in-process processor (learning not saved)"}));
}

constexpr const char* kCatchUpBlur = R"({"Process":{"ev":"Blur","now":1600.0}})";

// The server closed the connection while it was idle (to make room for
// another): the request it never read goes again over a new connection,
// after a Blur that ends whatever the server holds for this process. The
// same server, or a new one that another application started after this
// one's server ended, types it in the user's mode: the server follows the
// switch home; the client imposes no mode of its own.
TEST_F(EngineClientTest, ClosedConnectionIsOpenedAgainAndTheRequestSentAgain) {
  for (const bool new_server : {false, true}) {
    FakeSystem sys;
    sys.server_running = true;
    EngineClient client(sys.seams());
    client.warm_up();
    EXPECT_FALSE(client.toggle_mode(sys.now).ui.on(UserSwitch::Chinese));
    const std::size_t connects = sys.connects.size();
    const std::size_t sent = sys.requests.size();
    sys.now += 600;
    if (new_server) sys.server = processor_with(kTable);
    sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::Unsent, "failed to write whole buffer"));
    EXPECT_FALSE(client.test_key(key("v"), sys.now)) << new_server;  // English: the letter goes to the application
    EXPECT_EQ(sys.connects.size(), connects + 1);
    std::vector<std::string> again(sys.requests.begin() + static_cast<std::ptrdiff_t>(sent) + 1, sys.requests.end());
    EXPECT_EQ(again, (std::vector<std::string>{kCatchUpBlur, sys.requests[sent]})) << new_server;
    EXPECT_EQ(sys.server.mode, Mode::English);
    EXPECT_FALSE(client.take_code_lost());
    EXPECT_EQ(sys.log, (std::vector<std::string>{"connected again: the server had closed the connection"}));
    EXPECT_TRUE(sys.opened.empty());
    EXPECT_TRUE(sys.launches.empty());
  }
}

// The server never closes the connection of the application whose code it
// holds: a connection closed while a code was open means the code is not
// there (another application's key ended it, or this is a new server). The
// client gives it back, its keys typed again, and the key meant for it goes
// on with it: nothing is lost and nothing reaches the application.
TEST_F(EngineClientTest, ConnectionClosedMidCodeGivesTheCodeBack) {
  for (const bool new_server : {false, true}) {
    FakeSystem sys;
    sys.server_running = true;
    EngineClient client(sys.seams());
    client.warm_up();
    EXPECT_EQ(composed(client.process(key("w"), sys.now)), "w");
    EXPECT_EQ(composed(client.process(key("q"), sys.now)), "wq");
    sys.now += 600;
    if (new_server)
      sys.server = processor_with(kTable);
    else
      (void)sys.server.process(scenario::blur(), sys.now);  // another application's key ended it
    sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::Unsent, "failed to write whole buffer"));
    EXPECT_TRUE(client.test_key(key(" "), sys.now)) << new_server;
    EXPECT_FALSE(client.take_code_lost());
    EXPECT_EQ(sys.server.composition.code, "wq");
    const EngineAnswer space = client.process(key(" "), sys.now);
    EXPECT_TRUE(std::find(space.out.actions.begin(), space.out.actions.end(), Action{ActionCommit{"你好"}}) !=
                space.out.actions.end())
        << new_server;
    EXPECT_EQ(sys.log, (std::vector<std::string>{"connected again: the server had closed the connection",
                                                 "the open code goes to the server (2 keys typed again)"}));
  }
}

// Application A comes back to a server that lost its connection: the same
// server (another application's key ended A's state and the server closed
// A's idle connection) or a new one started beside it; the user may have
// switched to English in application B meanwhile; A may show an open code.
// A's code (when open) is given back and goes on in the mode it was begun
// in; a new word is typed in the user's latest mode. A's catch-up is no key
// of the user's: it sends no switch, so that B's choice holds (from the
// next word on) and a Shift tap right after still switches.
TEST_F(EngineClientTest, ComingBackFollowsTheUserAndKeepsTheCode) {
  for (const bool new_server : {false, true}) {
    for (const bool switched : {false, true}) {
      for (const bool code_open : {false, true}) {
        const std::string what = std::string(new_server ? "new server" : "same server") +
                                 (switched ? ", switched in B" : "") + (code_open ? ", code open" : "");
        FakeSystem sys;
        sys.server_running = true;
        EngineClient a(sys.seams());
        EngineClient b(sys.seams());
        a.warm_up();
        b.warm_up();
        if (code_open) {
          EXPECT_EQ(composed(a.process(key("w"), sys.now)), "w") << what;
          EXPECT_EQ(composed(a.process(key("q"), sys.now)), "wq") << what;
        }
        sys.now += 5;
        if (new_server)
          sys.server = processor_with(kTable);
        else
          (void)sys.server.process(scenario::blur(), sys.now);  // what B's key does to A's state
        if (switched) {
          EXPECT_FALSE(b.toggle_mode(sys.now).ui.on(UserSwitch::Chinese)) << what;
        }
        const std::size_t sent = sys.requests.size();
        sys.now += 1;
        sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::Unsent, "failed to write whole buffer"));
        const bool wanted = a.test_key(key("v"), sys.now);
        const EngineAnswer v = a.process(key("v"), sys.now);
        // The answer shows the user's mode; the word's own while one is typed.
        EXPECT_EQ(v.ui.on(UserSwitch::Chinese), !switched) << what;
        EXPECT_EQ(v.ui.word, composed(v) ? std::optional<WordMode>(WordMode{true, false}) : std::nullopt) << what;
        EXPECT_FALSE(a.take_code_lost()) << what;
        EXPECT_EQ(wanted, code_open || !switched) << what;
        EXPECT_EQ(composed(v), code_open  ? std::optional<std::string>("wqv")
                               : switched ? std::nullopt
                                          : std::optional<std::string>("v"))
            << what;
        EXPECT_EQ(std::count_if(sys.requests.begin() + static_cast<std::ptrdiff_t>(sent), sys.requests.end(),
                                [](const std::string& r) {
                                  return r.starts_with(R"({"ToggleMode")") || r.starts_with(R"({"Switches")");
                                }),
                  0)
            << what;
        EXPECT_EQ(sys.server.choice(UserSwitch::Chinese).on, !switched) << what;
        (void)a.process(key(Key::Kind::Escape), sys.now);
        EXPECT_EQ(sys.server.mode, switched ? Mode::English : Mode::Chinese) << what;
        (void)a.process(scenario::shift_down(), sys.now + 0.01);
        EXPECT_EQ(a.process(scenario::shift_up(), sys.now + 0.02).ui.on(UserSwitch::Chinese), switched) << what;
      }
    }
  }
}

// A word is typed to its end in the scheme it was begun in, whichever
// processor holds it: begun in Pinyin on the server, the user chose Wubi in
// B meanwhile, and A's next keys go to another processor (in-process while
// the server does not answer, a new server, or the same server after B's key
// closed A's connection). A's word comes out as typed, nothing is lost or
// told lost, and the next word is typed in Wubi.
TEST_F(EngineClientTest, WordGoesOnInTheSchemeItWasBegunInWhoeverHoldsIt) {
  for (const char* then : {"in-process", "new server", "same server"}) {
    FakeSystem sys;
    sys.pinyin_model = true;
    sys.server = typing_processor(true);
    sys.server_running = true;
    EngineClient a(sys.seams());
    EngineClient b(sys.seams());
    a.warm_up();
    b.warm_up();
    EXPECT_TRUE(a.process(scenario::ctrl_shift("P"), sys.now).ui.on(UserSwitch::Pinyin)) << then;
    sys.now += 1;
    EXPECT_EQ(composed(a.process(key("n"), sys.now)), "n") << then;
    EXPECT_EQ(composed(a.process(key("i"), sys.now)), "ni") << then;
    sys.now += 1;
    if (std::string_view(then) == "in-process") sys.server_running = false;
    if (std::string_view(then) == "new server") sys.server = typing_processor(true);
    if (std::string_view(then) == "same server") (void)sys.server.process(scenario::blur(), sys.now);
    EXPECT_FALSE(b.process(scenario::ctrl_shift("P"), sys.now).ui.on(UserSwitch::Pinyin)) << then;
    sys.now += 1;
    if (sys.server_running) sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::Unsent, "failed to write"));
    std::string committed;
    for (const char* k : {"h", "a", "o", " ", "w", "q", "v", "b"}) {
      for (const Action& x : a.process(key(k), sys.now).out.actions)
        if (const auto* commit = std::get_if<ActionCommit>(&x)) committed += commit->text;
    }
    EXPECT_EQ(committed, "你好你好") << then;
    EXPECT_FALSE(a.take_code_lost()) << then;
    EXPECT_EQ(std::count(sys.log.begin(), sys.log.end(),
                         std::string(sys.server_running ? "the open code goes to the server (2 keys typed again)"
                                                        : "the open code goes on in-process (2 keys typed again)")),
              1)
        << then;
  }
}

// Every switch is the user's across the in-process fallback: switched on
// the server before it stops, the in-process processor types in it (and
// goes on with the code typed there); switched in-process, the server has
// it when it answers again; switched in another application on the server
// meanwhile, the in-process processor follows before its next key.
TEST_F(EngineClientTest, EverySwitchFollowsTheUserAcrossTheFallback) {
  sys.server_running = true;
  EngineClient b(sys.seams());
  c().warm_up();
  b.warm_up();
  EXPECT_TRUE(c().process(scenario::ctrl_shift("F"), sys.now).ui.on(UserSwitch::Traditional));
  EXPECT_TRUE(c().process(scenario::ctrl_shift("P"), sys.now).ui.on(UserSwitch::Pinyin));
  EXPECT_EQ(composed(c().process(key("n"), sys.now)), "n");
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  sys.now += 1;
  EXPECT_EQ(composed(c().process(key("i"), sys.now)), "ni");  // in-process, still Pinyin
  EXPECT_TRUE(c().snapshot().local);
  EXPECT_FALSE(c().take_code_lost());
  const EngineAnswer dot = c().process(key(Key::Kind::Escape), sys.now);
  EXPECT_TRUE(dot.ui.on(UserSwitch::Pinyin) && dot.ui.on(UserSwitch::Traditional));
  EXPECT_FALSE(c().process(scenario::ctrl("."), sys.now).ui.on(UserSwitch::Punctuation));
  sys.now += 0.1;
  EXPECT_FALSE(b.toggle_mode(sys.now).ui.on(UserSwitch::Chinese));  // B, on the server
  sys.now += 0.1;
  const EngineAnswer w = c().process(key("w"), sys.now);  // A, still in-process: English now
  EXPECT_TRUE(c().snapshot().local);
  EXPECT_FALSE(w.ui.on(UserSwitch::Chinese));
  EXPECT_EQ(composed(w), std::nullopt);
  sys.now += 2;
  const EngineAnswer back = c().process(key(Key::Kind::Escape), sys.now);
  EXPECT_FALSE(c().snapshot().local);
  EXPECT_EQ(back.ui, ipc::ui_of(sys.server));
  EXPECT_TRUE(back.ui.on(UserSwitch::Pinyin) && back.ui.on(UserSwitch::Traditional) &&
              !back.ui.on(UserSwitch::Punctuation) && !back.ui.on(UserSwitch::Chinese));
}

// A code too long to type again ends where it stands when it must change
// hands, and only the thread whose document shows it is told.
TEST_F(EngineClientTest, CodeTooLongToGiveIsToldToItsThreadOnly) {
  sys.server_running = true;
  c().warm_up();
  (void)c().process(key("a"), sys.now);
  for (std::size_t i = 0; i <= kMaxReplayedEvents; ++i) (void)c().process(key(Key::Kind::Down), sys.now);
  EXPECT_FALSE(c().take_code_lost());
  sys.server_running = false;
  sys.thread = 2;  // another thread of the application asks first
  EXPECT_TRUE(c().test_key(scenario::key("a"), sys.now));
  EXPECT_FALSE(c().take_code_lost());
  sys.thread = 1;
  EXPECT_TRUE(c().take_code_lost());
  EXPECT_FALSE(c().take_code_lost());
  EXPECT_EQ(composed(c().process(key("a"), sys.now)), "a");  // a code of its own
}

// The mode is the user's, not the answering process's. The release of a
// Shift tap times out: the in-process processor, in the mode the user was in,
// switches. The server may run that release late, or never; back on it, the
// server is in the user's mode either way, and the client never toggles it:
// the switch home tells the server; without one (a sandboxed application)
// the client hands it the choice made in-process, which it takes only when
// newer than its own. Both ways, from Chinese and from English.
TEST_F(EngineClientTest, ShiftTapGivenUpOnSwitchesOnceWhateverTheServerRan) {
  for (const bool home : {true, false}) {
    for (const bool english : {false, true}) {
      for (const bool late : {false, true}) {
        const std::string what = std::string(english ? "from English" : "from Chinese") + (late ? ", run late" : "") +
                                 (home ? "" : ", no home");
        FakeSystem sys;
        sys.server_running = true;
        sys.client_home = home;
        EngineClient client(sys.seams());
        client.warm_up();
        if (english) {
          EXPECT_FALSE(client.toggle_mode(sys.now).ui.on(UserSwitch::Chinese)) << what;
        }
        EXPECT_EQ(client.process(scenario::shift_down(), sys.now).ui.on(UserSwitch::Chinese), !english) << what;
        sys.now += 0.1;
        sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
        const EngineAnswer tap = client.process(scenario::shift_up(), sys.now);
        EXPECT_EQ(tap.ui.on(UserSwitch::Chinese), english) << what;
        EXPECT_EQ(client.flags()[UserSwitch::Chinese], english) << what;
        EXPECT_TRUE(std::find(tap.out.actions.begin(), tap.out.actions.end(),
                              Action{ActionIndicator{english ? "中" : "英"}}) != tap.out.actions.end())
            << what;
        if (late) (void)sys.serve(ipc::ReqProcess{scenario::shift_up(), sys.now});
        sys.now += 2;
        const std::size_t sent = sys.requests.size();
        const EngineAnswer next = client.process(key("w"), sys.now);
        EXPECT_EQ(next.ui.on(UserSwitch::Chinese), english) << what;
        EXPECT_EQ(composed(next), english ? std::optional<std::string>("w") : std::nullopt) << what;
        EXPECT_EQ(sys.server.mode, english ? Mode::Chinese : Mode::English) << what;
        const auto sent_kind = [&](std::string_view kind) {
          return std::count_if(sys.requests.begin() + static_cast<std::ptrdiff_t>(sent), sys.requests.end(),
                               [&](const std::string& r) { return r.starts_with(kind); });
        };
        EXPECT_EQ(sent_kind(R"({"ToggleMode")"), 0) << what;
        EXPECT_EQ(sent_kind(R"({"Switches":{"chinese":{"on":)"), home ? 0 : 1) << what;
        EXPECT_EQ(client.snapshot().local, false) << what;
        // The next tap switches at once: nothing the catch-up sent counts as
        // a switch that a tap soon after would be taken for a bounce of.
        (void)client.process(scenario::shift_down(), sys.now + 0.01);
        EXPECT_EQ(client.process(scenario::shift_up(), sys.now + 0.02).ui.on(UserSwitch::Chinese), !english) << what;
      }
    }
  }
}

// The server is killed while the user types English after a Chinese word:
// the in-process processor types English too, spacing the word from the
// Chinese before the caret as the server would have; the server the client
// starts again starts in the user's switches (the home's), and is told the
// character before the caret before the next key.
TEST_F(EngineClientTest, KilledServerInEnglishComesBackInEnglish) {
  sys.server_running = true;
  c().warm_up();
  EXPECT_FALSE(c().toggle_mode(sys.now).ui.on(UserSwitch::Chinese));
  (void)c().process(scenario::before(U'中'), sys.now);
  sys.server_running = false;
  sys.now += 0.1;
  EXPECT_TRUE(test_key("w"));  // the automatic space after Han text
  const EngineAnswer in_process = c().process(key("w"), sys.now);
  EXPECT_FALSE(in_process.ui.on(UserSwitch::Chinese));
  EXPECT_TRUE(std::find(in_process.out.actions.begin(), in_process.out.actions.end(), Action{ActionCommit{" w"}}) !=
              in_process.out.actions.end());
  sys.server = processor_with(kTable);
  sys.now += 11;
  const std::size_t sent = sys.requests.size();
  EXPECT_TRUE(test_key("w"));  // still after Han text, as far as it was told
  EXPECT_EQ(sys.launches.size(), 1u);
  EXPECT_EQ(sys.server.mode, Mode::English);
  ASSERT_EQ(sys.requests.size(), sent + 3);
  EXPECT_EQ(sys.requests[sent + 1], R"({"Process":{"ev":{"Before":"中"},"now":1000.0}})");
  EXPECT_FALSE(c().process(key("w"), sys.now).ui.on(UserSwitch::Chinese));
}

// Without the switch home, an in-process processor starts in the switches
// of the last answer (its own before any), and only what the user chose
// in-process reaches the server.
TEST_F(EngineClientTest, WithoutTheHomeOnlyChoicesMadeInProcessReachTheServer) {
  sys.client_home = false;
  sys.server_running = true;
  Settings english;
  english.start_mode = StartMode::English;
  sys.server = processor_with(kTable, english);
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  EXPECT_TRUE(c().process(key("w"), sys.now).ui.on(UserSwitch::Chinese));
  (void)c().process(key(Key::Kind::Escape), sys.now);
  sys.now += 2;
  EXPECT_FALSE(c().process(key("w"), sys.now).ui.on(UserSwitch::Chinese));
  EXPECT_EQ(sys.server.mode, Mode::English);

  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  sys.now += 1;
  EXPECT_TRUE(c().toggle_mode(sys.now).ui.on(UserSwitch::Chinese));  // in-process, from English
  sys.now += 2;
  EXPECT_TRUE(c().process(key("w"), sys.now).ui.on(UserSwitch::Chinese));
  EXPECT_EQ(sys.server.mode, Mode::Chinese);
}

// When the server is gone, the request that could not be written is
// answered in-process with the code typed again there, as after any failed
// call; no server is started on the key.
TEST_F(EngineClientTest, ClosedConnectionWithoutAServerFallsBackInProcess) {
  sys.server_running = true;
  c().warm_up();
  EXPECT_EQ(composed(c().process(key("w"), sys.now)), "w");
  sys.server_running = false;
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::Unsent, "failed to write whole buffer"));
  sys.now += 0.1;
  EXPECT_EQ(composed(c().process(key("q"), sys.now)), "wq");
  EXPECT_EQ(sys.log,
            (std::vector<std::string>{"server call failed: failed to write whole buffer",
                                      "server unreachable: typing with an in-process processor (learning not saved)",
                                      "the open code goes on in-process (1 key typed again)"}));
  EXPECT_TRUE(sys.launches.empty());
  EXPECT_EQ(c().snapshot().next_attempt, sys.now + kRetryAfterCallSeconds);
}

// A pipe whose server is not ours is told once in the log, as what it is;
// nobody starts a server for it, however long it stays.
TEST_F(EngineClientTest, RefusedServerIsLoggedOnceAndStartsNothing) {
  sys.refusal = "pipe server below medium integrity (label 0x1000)";
  c().warm_up();
  EXPECT_EQ(c().snapshot().next_attempt, sys.now + kRetryAfterConnectSeconds);
  for (int i = 0; i < 20; ++i) {
    sys.now += 2.5;
    EXPECT_TRUE(test_key("a"));
  }
  EXPECT_TRUE(sys.launches.empty());
  EXPECT_EQ(sys.connects.size(), 21u);
  EXPECT_EQ(sys.log,
            (std::vector<std::string>{"server refused: pipe server below medium integrity (label 0x1000)",
                                      "server unreachable: typing with an in-process processor (learning not saved)"}));
  // Another reason is told too; once our server has the name the client
  // connects, and a later refusal is told again.
  sys.refusal = "pipe server of another account (S-1-5-18)";
  sys.now += 2.5;
  c().warm_up();
  sys.refusal.reset();
  sys.server_running = true;
  sys.now += 2.5;
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(c().path_label(), "server");
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::BrokenPipe, "failed to fill whole buffer"));
  sys.refusal = "pipe server below medium integrity (label 0x1000)";
  sys.now += 2.5;
  EXPECT_TRUE(test_key("a"));
  sys.now += 2.5;
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(std::count(sys.log.begin(), sys.log.end(),
                       std::string("server refused: pipe server below medium integrity (label 0x1000)")),
            2);
  EXPECT_EQ(std::count(sys.log.begin(), sys.log.end(),
                       std::string("server refused: pipe server of another account (S-1-5-18)")),
            1);
  EXPECT_TRUE(sys.launches.empty());
}

// In-process after a failure, the client keeps its processor until the
// server answers: a server that takes the connection and closes it again
// costs no new processor.
TEST_F(EngineClientTest, InProcessProcessorStaysUntilTheServerAnswers) {
  sys.server_running = true;
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::TimedOut, "timed out"));
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(sys.opened.size(), 1u);
  sys.now += 1.5;
  sys.scripted.push_back(ipc::pipe_error(PipeErrorKind::BrokenPipe, "failed to fill whole buffer"));
  EXPECT_TRUE(test_key("a"));
  EXPECT_EQ(sys.opened.size(), 1u);
  EXPECT_TRUE(c().snapshot().local);
  sys.now += 1.5;
  EXPECT_TRUE(test_key("a"));
  EXPECT_FALSE(c().snapshot().local);
  EXPECT_EQ(sys.log.back(), "server reachable again");
  EXPECT_EQ(std::count(sys.log.begin(), sys.log.end(), std::string("server reachable again")), 1);
}

TEST_F(EngineClientTest, NoServerValuesAndServiceAccounts) {
  struct Case {
    std::optional<std::string> env;
    bool service;
    bool in_process_only;
    bool saves;
  };
  const Case cases[] = {
      {std::nullopt, false, false, false},
      {"0", false, false, false},
      {"", false, true, true},
      {"1", false, true, true},
      {"00", false, true, true},
      {"false", false, true, true},
      {std::nullopt, true, true, false},
      {"1", true, true, false},
  };
  for (const Case& k : cases) {
    FakeSystem sys;
    sys.no_server_env = k.env;
    sys.service = k.service;
    sys.server_running = true;
    EngineClient client(sys.seams());
    client.warm_up();
    EXPECT_TRUE(client.test_key(key("a"), sys.now));
    const std::string what = "env " + k.env.value_or("(unset)") + (k.service ? " service" : "");
    EXPECT_EQ(sys.connects.empty(), k.in_process_only) << what;
    EXPECT_TRUE(sys.launches.empty()) << what;
    auto s = client.snapshot();
    EXPECT_EQ(s.local, k.in_process_only) << what;
    if (k.in_process_only) {
      EXPECT_EQ(s.next_attempt, std::numeric_limits<double>::infinity()) << what;
      EXPECT_EQ(s.local_saves, k.saves) << what;
      EXPECT_EQ(sys.log, (std::vector<std::string>{k.saves ? "TARNIX_NO_SERVER: in-process processor"
                                                           : "server unreachable: typing with an in-process "
                                                             "processor (learning not saved)"}))
          << what;
    }
  }
}

TEST_F(EngineClientTest, ModeFlagsFollowOutputAnswersOnly) {
  const ModeFlags& f = c().flags();
  EXPECT_TRUE(f[UserSwitch::Chinese]);
  EXPECT_TRUE(f[UserSwitch::Punctuation]);
  EXPECT_FALSE(f[UserSwitch::Gloss] || f[UserSwitch::Pinyin] || f.verbose_perf || f[UserSwitch::Traditional]);

  sys.server_running = true;
  ipc::Ui ui;
  ui.on(UserSwitch::Chinese) = false;
  ui.on(UserSwitch::Gloss) = true;
  ui.on(UserSwitch::Punctuation) = false;
  ui.on(UserSwitch::Pinyin) = true;
  ui.verbose_perf = true;
  ui.on(UserSwitch::Traditional) = true;
  sys.scripted.push_back(ipc::Response{ipc::RespWants{false}});
  EXPECT_FALSE(test_key("a"));
  EXPECT_TRUE(f[UserSwitch::Chinese]);  // a key test leaves them
  sys.scripted.push_back(ipc::Response{ipc::RespOutput{Output{}, ui}});
  c().toggle_mode(sys.now);
  EXPECT_FALSE(f[UserSwitch::Chinese]);
  EXPECT_TRUE(f[UserSwitch::Gloss] && f[UserSwitch::Pinyin] && f.verbose_perf && f[UserSwitch::Traditional]);
  EXPECT_FALSE(f[UserSwitch::Punctuation]);
}

// The button of an application shows what its next key is typed in: the
// flags follow a switch made in another application without an answer.
TEST_F(EngineClientTest, FlagsFollowTheHomeWhenRefreshed) {
  sys.server_running = true;
  EngineClient b(sys.seams());
  c().warm_up();
  EXPECT_TRUE(b.process(scenario::ctrl_shift("P"), sys.now).ui.on(UserSwitch::Pinyin));
  EXPECT_FALSE(b.toggle_mode(sys.now).ui.on(UserSwitch::Chinese));
  EXPECT_TRUE(c().flags()[UserSwitch::Chinese]);
  c().refresh_flags();
  EXPECT_FALSE(c().flags()[UserSwitch::Chinese]);
  EXPECT_TRUE(c().flags()[UserSwitch::Pinyin]);
  EXPECT_TRUE(c().flags()[UserSwitch::Punctuation]);  // nobody chose it: as it was
}

// The clock set back an hour: the switches chosen before it are stamped
// later than now and count as older than any. The button and the keys read
// the home alike: the button shows what the next key is typed in.
TEST_F(EngineClientTest, ButtonAndKeysReadTheHomeAlike) {
  sys.server_running = true;
  c().warm_up();
  const double before = sys.now + 3600;
  ASSERT_TRUE(sys.home->offer(UserSwitch::Pinyin, {true, before}, before));
  ASSERT_TRUE(sys.home->offer(UserSwitch::Chinese, {false, before}, before));
  c().refresh_flags();
  const bool chinese = c().flags()[UserSwitch::Chinese];
  const bool pinyin = c().flags()[UserSwitch::Pinyin];
  const EngineAnswer w = c().process(key("w"), sys.now);
  EXPECT_EQ(composed(w), "w");
  EXPECT_EQ(chinese, w.ui.on(UserSwitch::Chinese));
  EXPECT_EQ(pinyin, w.ui.on(UserSwitch::Pinyin));
  EXPECT_TRUE(chinese && !pinyin);
}

TEST_F(EngineClientTest, ToggleAndWantsFallBackInProcess) {
  sys.program_present = false;
  EngineAnswer a = c().toggle_mode(sys.now);
  EXPECT_FALSE(a.ui.on(UserSwitch::Chinese));
  EXPECT_FALSE(c().flags()[UserSwitch::Chinese]);
  EXPECT_FALSE(c().wants(scenario::blur(), sys.now));
}

}  // namespace
}  // namespace kovra::tip
