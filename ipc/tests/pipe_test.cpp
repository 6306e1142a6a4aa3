#include "ipc/pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kovra/base/bytes.h"
#include "testing/child.h"
#include "testing/fake_conn.h"
#include "testing/hang_guard.h"
#include "testing/scratch.h"

namespace kovra::ipc {
namespace {

using testing::FakeTransport;
using testing::frame_len;

// A deadline no working exchange reaches: the hang guard.
double far() { return platform::now_monotonic() + testing::hang_guard_seconds(); }

// A wait ends at its deadline, not before; but the system's waits count
// whole milliseconds in ticks of its timer, so "at" may come up to a tick
// (15.6 ms) before the monotonic clock says.
constexpr double kClockSlack = 0.02;

TEST(Frame, LengthPrefixIsLittleEndian) {
  EXPECT_EQ(frame_encode("ab"), std::string("\x02\x00\x00\x00"
                                            "ab",
                                            6));
  EXPECT_EQ(frame_encode(""), std::string(4, '\0'));
}

TEST(Frame, ReadsFramesArrivingInPieces) {
  std::string wide = "{\"Text\":\"一二三\"}";
  FakeTransport t(frame_encode(R"("Quit")") + frame_encode("") + frame_encode(wide), 1);
  for (std::string want : {std::string(R"("Quit")"), std::string(), wide}) {
    auto got = frame_read(t, far());
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want);  // a zero length is a frame with an empty payload
  }
  auto end = frame_read(t, far());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "failed to fill whole buffer");
  EXPECT_EQ(pipe_error_kind(end.error()), PipeErrorKind::BrokenPipe);
}

TEST(Frame, LimitIsExactlyOneMebibyte) {
  FakeTransport t(frame_len(kMaxFrame) + std::string(kMaxFrame, 'x'), 65536);
  auto ok = frame_read(t, far());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->size(), kMaxFrame);

  FakeTransport big(frame_len(kMaxFrame + 1) + std::string(16, 'x'));
  auto refused = frame_read(big, far());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "frame too large");
  EXPECT_EQ(pipe_error_kind(refused.error()), PipeErrorKind::InvalidData);
  EXPECT_EQ(big.pos, 4u) << "no payload byte may be read";
}

TEST(Frame, BufferGrowsWithArrivingBytesNotTheAnnouncedLength) {
  // A peer announcing the largest frame and sending a few bytes never gets a
  // megabyte-sized buffer handed to the transport.
  FakeTransport t(frame_len(kMaxFrame) + "abc", 1 << 20);
  EXPECT_FALSE(frame_read(t, far()));
  EXPECT_LE(t.max_buf, 64u * 1024u);
}

TEST(Frame, EndFailureOrTimeOutInsideAFrame) {
  struct Case {
    std::string in;
    bool silent;
    std::optional<std::size_t> fail_at;
    PipeErrorKind kind;
    std::string message;
  };
  for (const Case& c : {
           Case{std::string("\x05\x00", 2), false, {}, PipeErrorKind::BrokenPipe, "failed to fill whole buffer"},
           Case{frame_len(10) + "abc", false, {}, PipeErrorKind::BrokenPipe, "failed to fill whole buffer"},
           Case{frame_encode("hello"), false, 6, PipeErrorKind::System, "read failed"},
           Case{frame_len(10) + "abc", true, {}, PipeErrorKind::TimedOut, "timed out"},
           Case{"", true, {}, PipeErrorKind::TimedOut, "timed out"},
       }) {
    FakeTransport t(c.in);
    t.silent = c.silent;
    t.fail_at = c.fail_at;
    auto r = frame_read(t, far());
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(pipe_error_kind(r.error()), c.kind) << c.message;
    EXPECT_GT(t.waits.back(), 0u) << c.message;
    EXPECT_LE(t.waits.back(), testing::hang_guard_seconds() * 1000) << c.message;
  }

  FakeTransport late(frame_len(0));
  auto p = frame_read(late, platform::now_monotonic() - 1);
  ASSERT_FALSE(p);
  EXPECT_EQ(pipe_error_kind(p.error()), PipeErrorKind::TimedOut);
  EXPECT_TRUE(late.waits.empty()) << "a passed deadline issues no read";
}

TEST(Frame, WritesMoveEveryByteInPieces) {
  FakeTransport t;
  std::string frame = frame_encode("{\"Text\":\"一二三\"}");
  ASSERT_TRUE(write_all(t, frame, far()));
  EXPECT_EQ(t.out, frame);
}

TEST(Frame, RemainingTimeIsFiniteAndRoundedDown) {
  EXPECT_EQ(remaining_ms(10.0, 10.0), 0u);
  EXPECT_EQ(remaining_ms(10.0, 11.0), 0u);
  EXPECT_EQ(remaining_ms(10.0015, 10.0), 1u);
  EXPECT_EQ(remaining_ms(1e12, 0), kWaitCap);
  EXPECT_NE(remaining_ms(1e300, 0), 0xFFFFFFFFu);
}

TEST(PipeCall, EmptyAndDamagedAnswersAreInvalidData) {
  for (std::string answer : {frame_len(0), frame_encode("{\"Text\":1}"), frame_encode("[")}) {
    PipeConnection c(std::make_unique<FakeTransport>(answer));
    auto r = pipe_call(c, ReqQuit{}, 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(pipe_error_kind(r.error()), PipeErrorKind::InvalidData);
  }
}

TEST(PipeName, FixedIdentityAndDataFolders) {
  EXPECT_EQ(pipe_name_for("S-1-5-21-1-2-3-1001", 1, std::nullopt), "\\\\.\\pipe\\Tarnix-v2-S-1-5-21-1-2-3-1001-1");
  std::string a = pipe_name_for("S-1-5-21-9", 2, std::string("C:\\data\\one"));
  std::string b = pipe_name_for("S-1-5-21-9", 2, std::string("C:\\data\\two"));
  EXPECT_EQ(a.substr(0, a.size() - 16), b.substr(0, b.size() - 16));
  EXPECT_NE(a, b);
  EXPECT_EQ(pipe_name_for("S", 0, std::string("")), "\\\\.\\pipe\\Tarnix-v2-S-0-cbf29ce484222325");
  EXPECT_EQ(pipe_name_for("S", 0, std::string("a")), "\\\\.\\pipe\\Tarnix-v2-S-0-af63dc4c8601ec8c");
}

TEST(PipeName, ServiceAccountsAndSecurityDescriptor) {
  for (const char* sid : {"S-1-5-18", "S-1-5-19", "S-1-5-20"}) EXPECT_TRUE(is_service_account_sid(sid)) << sid;
  for (const char* sid : {"", "S-1-5-21-1-2-3-1001", "S-1-5-180"}) EXPECT_FALSE(is_service_account_sid(sid)) << sid;
  EXPECT_EQ(pipe_sddl("S-1-5-21-7"),
            "O:S-1-5-21-7D:P(A;;GA;;;SY)(A;;GA;;;S-1-5-21-7)(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)S:(ML;;;;;ME)");
}

// What a client reads of a pipe's server through its handle decides whether
// it may have the keystrokes: each failing fact is named.
TEST(PipeTrust, ServerIsRefusedUnlessThisUsersAtMediumOrAbove) {
  struct Case {
    PipeServerFacts facts;
    std::string own_sid;
    std::string refusal;  // "" when accepted
  };
  const std::string me = "S-1-5-21-7-1001";
  const Case cases[] = {
      {{me, 1u, 0x2000u}, me, ""},
      {{me, 1u, std::nullopt}, me, ""},  // no label: the system's default, medium
      {{me, 1u, 0x3000u}, me, ""},
      {{me, 1u, 0x1000u}, me, "pipe server below medium integrity (label 0x1000)"},
      {{me, 1u, 0x0u}, me, "pipe server below medium integrity (label 0x0)"},
      {{me, 1u, 0x1FFFu}, me, "pipe server below medium integrity (label 0x1FFF)"},
      {{"S-1-5-32-544", 1u, 0x2000u}, me, "pipe server of another account (S-1-5-32-544)"},
      {{"S-1-5-21-7-1002", 1u, 0x2000u}, me, "pipe server of another account (S-1-5-21-7-1002)"},
      {{me, 2u, 0x2000u}, me, "pipe server in another session (2)"},
      {{"", 1u, 0x2000u}, me, "pipe server unverifiable: its owner or session cannot be read"},
      {{me, std::nullopt, 0x2000u}, me, "pipe server unverifiable: its owner or session cannot be read"},
      {{me, 1u, 0x2000u}, "", "pipe server of another account (" + me + ")"},  // our own SID unknown
  };
  for (const Case& c : cases) {
    auto refused = pipe_server_refusal(c.facts, c.own_sid, 1);
    const std::string what = c.facts.owner_sid + " session " + std::to_string(c.facts.session.value_or(99)) +
                             " label " + std::to_string(c.facts.label_rid.value_or(99999));
    if (c.refusal.empty()) {
      EXPECT_FALSE(refused) << what << ": " << refused->message;
    } else {
      ASSERT_TRUE(refused) << what;
      EXPECT_EQ(refused->message, c.refusal) << what;
      EXPECT_EQ(pipe_error_kind(*refused), PipeErrorKind::Untrusted) << what;
    }
  }
}

TEST(PipeName, DataFolderFromEnvironment) {
  testing::ScratchFolder tmp("data-dir");
  {
    testing::ScopedEnv data("TARNIX_DATA", platform::path_to_utf8(tmp / "mine"));
    EXPECT_EQ(data_dir(), tmp / "mine");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "mine"));
    std::string with = pipe_name();
    EXPECT_EQ(with.substr(with.size() - 17), "-" + hex16(fnv1a64(platform::path_to_utf8(tmp / "mine"))));
  }
  testing::ScopedEnv no_data("TARNIX_DATA", std::nullopt);
  {
    testing::ScopedEnv app("APPDATA", platform::path_to_utf8(tmp / "roaming"));
    EXPECT_EQ(data_dir(), tmp / "roaming" / "Tarnix");
    EXPECT_TRUE(pipe_name().ends_with("-" + std::to_string(session_id())));
  }
  testing::ScopedEnv no_app("APPDATA", std::nullopt);
  EXPECT_EQ(data_dir(), std::filesystem::temp_directory_path() / "Tarnix");
}

TEST(PipeTrust, DataRequestsNeedATrustedClient) {
  EXPECT_FALSE(request_needs_trust(ReqProcess{}));
  EXPECT_FALSE(request_needs_trust(ReqWants{}));
  EXPECT_FALSE(request_needs_trust(ReqTestKey{}));
  EXPECT_FALSE(request_needs_trust(ReqToggleMode{}));
  EXPECT_TRUE(request_needs_trust(ReqQuit{}));
  EXPECT_TRUE(request_needs_trust(ReqClearLearned{}));
  EXPECT_TRUE(request_needs_trust(ReqResetStats{}));
  EXPECT_TRUE(request_needs_trust(ReqTelemetryPreview{}));
  EXPECT_TRUE(request_needs_trust(ReqLibrary{}));
  EXPECT_TRUE(request_needs_trust(ReqUserWords{}));
}

std::string test_pipe(const char* what) {
#ifdef _WIN32
  return std::string("\\\\.\\pipe\\tarnix-test-") + what + "-" + std::to_string(platform::process_id());
#else
  return (std::filesystem::temp_directory_path() /
          (std::string("tarnix-test-") + what + "-" + std::to_string(platform::process_id())))
      .string();
#endif
}

void remove_socket(const std::string& name) {
#ifndef _WIN32
  std::error_code ec;
  std::filesystem::remove(name, ec);
#endif
}

// Both ends of one pipe, connected and accepted in this process; closed and
// the name freed at the end. `failure` says what did not work.
struct LinkedPipe {
  explicit LinkedPipe(const char* what) : name(test_pipe(what)) {
    remove_socket(name);
    auto inst = pipe_create(name, true);
    if (!inst) {
      failure = inst.error().message;
      return;
    }
    server = std::move(*inst);
    auto c = pipe_connect(name, testing::hang_guard_seconds());
    if (!c) {
      failure = c.error().message;
      return;
    }
    client.emplace(std::move(*c));
    if (auto accepted = pipe_accept(*server); !accepted) failure = accepted.error().message;
  }
  ~LinkedPipe() {
    if (client) client->close();
    server.reset();
    remove_socket(name);
  }
  std::string name;
  std::string failure;
  std::unique_ptr<PipeInstance> server;
  std::optional<PipeConnection> client;
};

TEST(PipeLink, ConnectWithoutServerIsNotFound) {
  std::string name = test_pipe("absent");
  auto c = pipe_connect(name, 0);
  ASSERT_FALSE(c);
  EXPECT_EQ(pipe_error_kind(c.error()), PipeErrorKind::NotFound);
}

TEST(PipeLink, ThreadServerAnswersAndClientConnectsBeforeAccept) {
  std::string name = test_pipe("thread");
  remove_socket(name);
  auto inst = pipe_create(name, true);
  ASSERT_TRUE(inst) << inst.error().message;
  // The client connects before the server accepts.
  auto c = pipe_connect(name, testing::hang_guard_seconds());
  ASSERT_TRUE(c) << c.error().message;
  std::thread server([&] {
    ASSERT_TRUE(pipe_accept(**inst));
    EXPECT_EQ(pipe_client_process_id(**inst), platform::process_id());
    EXPECT_TRUE((*inst)->client_trusted());
    EXPECT_TRUE(request_allowed(**inst, ReqQuit{}));
    auto payload = frame_read((*inst)->transport(), far());
    ASSERT_TRUE(payload);
    auto req = request_decode(*payload);
    ASSERT_TRUE(req);
    ASSERT_TRUE(
        write_all((*inst)->transport(), response_encode(RespText{std::get<ReqUserWords>(*req).query + "!"}), far()));
  });
  auto r = pipe_call(*c, ReqUserWords{std::string(200000, 'q')}, testing::hang_guard_seconds());
  server.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(std::get<RespText>(*r).text, std::string(200000, 'q') + "!");
  c->close();
  inst->reset();
  remove_socket(name);
}

// Frames that arrive together are read one by one, whole, whatever the
// transport reads ahead: a small one, one larger than any read-ahead, an
// empty one, and a small one again.
TEST(PipeLink, FramesSentTogetherAreReadOneByOne) {
  LinkedPipe pipe("together");
  ASSERT_EQ(pipe.failure, "");
  const std::vector<std::string> sent = {"你好", std::string(70000, 'w'), "", "q"};
  std::string all;
  for (const auto& s : sent) all += frame_encode(s);
  std::thread writer([&] { ASSERT_TRUE(write_all(pipe.server->transport(), all, far())); });
  for (const auto& s : sent) {
    auto got = frame_read(*pipe.client->transport(), far());
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, s);
  }
  writer.join();
}

// Another process serves the pipe.
TEST(PipeLink, TwoProcessesExchangeFrames) {
  std::string name = test_pipe("echo");
  remove_socket(name);
  auto child = testing::start_child("ipc_test_child", {"serve", name, "echo"});
  ASSERT_TRUE(child);
  auto c = pipe_connect(name, testing::hang_guard_seconds());
  ASSERT_TRUE(c) << c.error().message;
  for (int i = 0; i < 20; ++i) {
    std::string q = "词" + std::to_string(i);
    auto r = pipe_call(*c, ReqUserWords{q}, testing::hang_guard_seconds());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(std::get<RespText>(*r).text, q);
  }
  c->close();
  EXPECT_EQ(child->wait(), 0);
  remove_socket(name);
}

// The server reads the request and never answers (it waits until killed):
// the call ends timed out, and not before its deadline.
TEST(PipeLink, StuckServerTimesOutTheClientAtItsDeadline) {
  std::string name = test_pipe("stuck");
  remove_socket(name);
  auto child = testing::start_child("ipc_test_child", {"serve", name, "stuck"});
  ASSERT_TRUE(child);
  auto c = pipe_connect(name, testing::hang_guard_seconds());
  ASSERT_TRUE(c) << c.error().message;
  double t0 = platform::now_monotonic();
  auto r = pipe_call(*c, ReqUserWords{"x"}, 0.8);
  double took = platform::now_monotonic() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(pipe_error_kind(r.error()), PipeErrorKind::TimedOut) << r.error().message;
  EXPECT_GE(took, 0.8 - kClockSlack);
  c->close();
  child->kill();
  child->wait();
  remove_socket(name);
}

// The server's end of a real pipe waits as long as it is told, then gives up:
// for a client that sends nothing, and for one that stops inside a frame.
// Should a read hang past the guard, the client is closed to end it.
TEST(PipeLink, ServerReadsEndAtTheirDeadline) {
  LinkedPipe pipe("silent");
  ASSERT_EQ(pipe.failure, "");
  Transport& server = pipe.server->transport();
  auto& c = pipe.client;
  auto timed_read = [&](double deadline, double rest_seconds) {
    const double t0 = platform::now_monotonic();
    auto read = std::async(std::launch::async, [&] { return frame_read(server, deadline, rest_seconds); });
    if (read.wait_for(testing::hang_guard()) != std::future_status::ready) c->close();
    auto got = read.get();
    return std::make_pair(std::move(got), platform::now_monotonic() - t0);
  };
  constexpr double kInfinity = std::numeric_limits<double>::infinity();

  auto [silent, silent_took] = timed_read(platform::now_monotonic() + 0.3, kInfinity);
  ASSERT_FALSE(silent);
  EXPECT_EQ(pipe_error_kind(silent.error()), PipeErrorKind::TimedOut) << silent.error().message;
  EXPECT_GE(silent_took, 0.3 - kClockSlack);
  ASSERT_TRUE(c->is_open()) << "the read hung past its deadline";

  // Two bytes of a length: the rest must follow within its own time, however
  // long the wait for a frame may be.
  ASSERT_TRUE(write_all(*c->transport(), std::string("\x05\x00", 2), far()));
  auto [half, half_took] = timed_read(kInfinity, 0.3);
  ASSERT_FALSE(half);
  EXPECT_EQ(pipe_error_kind(half.error()), PipeErrorKind::TimedOut) << half.error().message;
  EXPECT_GE(half_took, 0.3 - kClockSlack);
}

// A server that closed the connection before the request was written read
// none of it: the call says so (Unsent), so the request may go again. One
// that closes after reading it does not.
TEST(PipeLink, RequestToAClosedConnectionIsUnsent) {
  LinkedPipe pipe("unsent");
  ASSERT_EQ(pipe.failure, "");
  pipe.server.reset();
  auto r = pipe_call(*pipe.client, ReqWants{EventBlur{}, 1}, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(pipe_error_kind(r.error()), PipeErrorKind::Unsent) << r.error().message;
  EXPECT_EQ(r.error().message, "failed to write whole buffer");
}

// Another thread ends a server's wait for a frame that may never come; the
// instance then reads as closed, and the client's next request is Unsent
// once the instance is closed.
TEST(PipeLink, InterruptEndsTheServersWaitAndLaterReads) {
  LinkedPipe pipe("interrupt");
  ASSERT_EQ(pipe.failure, "");
  Transport& server = pipe.server->transport();
  auto read =
      std::async(std::launch::async, [&] { return frame_read(server, std::numeric_limits<double>::infinity()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most often inside the wait by now
  pipe.server->interrupt();
  if (read.wait_for(kovra::testing::hang_guard()) != std::future_status::ready) {
    pipe.client->close();  // ends the read, so that the test can fail
    FAIL() << "the interrupted read went on waiting";
  }
  auto got = read.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(pipe_error_kind(got.error()), PipeErrorKind::BrokenPipe) << got.error().message;
  auto again = frame_read(server, std::numeric_limits<double>::infinity());
  ASSERT_FALSE(again);
  EXPECT_EQ(pipe_error_kind(again.error()), PipeErrorKind::BrokenPipe) << again.error().message;
  pipe.server.reset();
  auto r = pipe_call(*pipe.client, ReqWants{EventBlur{}, 1}, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(pipe_error_kind(r.error()), PipeErrorKind::Unsent) << r.error().message;
}

TEST(PipeLink, ServerClosingMidCallBreaksTheCall) {
  std::string name = test_pipe("closing");
  remove_socket(name);
  auto inst = pipe_create(name, true);
  ASSERT_TRUE(inst);
  std::thread server([&] {
    ASSERT_TRUE(pipe_accept(**inst));
    (void)frame_read((*inst)->transport(), far());
    inst->reset();  // close without answering
  });
  auto c = pipe_connect(name, testing::hang_guard_seconds());
  ASSERT_TRUE(c);
  // Broken, not timed out: the call ends with the server's close.
  auto r = pipe_call(*c, ReqQuit{}, testing::hang_guard_seconds());
  server.join();
  ASSERT_FALSE(r);
  EXPECT_NE(pipe_error_kind(r.error()), PipeErrorKind::TimedOut) << r.error().message;
  EXPECT_NE(pipe_error_kind(r.error()), PipeErrorKind::Unsent) << "the server had read the request";
  remove_socket(name);
}

}  // namespace
}  // namespace kovra::ipc
