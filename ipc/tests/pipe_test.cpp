#include "ipc/pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

#include "kovra/base/bytes.h"
#include "testing/child.h"

namespace kovra::ipc {
namespace {

// A scripted byte source: hands out at most `chunk` bytes per call, counts
// what it was asked for, and reports a time-out once its bytes are gone.
class FakeTransport final : public Transport {
 public:
  std::string in;
  std::size_t pos = 0;
  std::size_t chunk = 7;
  bool closed = false;  // the other end closed after `in`
  std::string out;
  std::size_t reads = 0;
  std::uint32_t last_wait = 0;

  Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    ++reads;
    last_wait = wait_ms;
    if (pos == in.size()) {
      if (closed) return std::size_t{0};
      return pipe_error(PipeErrorKind::TimedOut, "timed out");
    }
    std::size_t k = std::min({n, chunk, in.size() - pos});
    std::memcpy(buf, in.data() + pos, k);
    pos += k;
    return k;
  }
  Result<std::size_t> write_some(const std::uint8_t* buf, std::size_t n, std::uint32_t) override {
    std::size_t k = std::min(n, chunk);
    out.append(reinterpret_cast<const char*>(buf), k);
    return k;
  }
};

std::string le32(std::uint32_t n) {
  return std::string{char(n & 255), char(n >> 8 & 255), char(n >> 16 & 255), char(n >> 24 & 255)};
}

double far() { return platform::now_monotonic() + 30; }

TEST(Frame, LengthPrefixIsLittleEndian) {
  EXPECT_EQ(frame_encode("ab"), std::string("\x02\x00\x00\x00"
                                            "ab",
                                            6));
  EXPECT_EQ(frame_encode(""), std::string(4, '\0'));
}

TEST(Frame, LimitIsExactlyOneMebibyte) {
  FakeTransport t;
  t.chunk = 65536;
  t.in = le32(kMaxFrame) + std::string(kMaxFrame, 'x');
  auto ok = frame_read(t, far());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->size(), kMaxFrame);

  FakeTransport big;
  big.in = le32(kMaxFrame + 1) + std::string(16, 'x');
  auto refused = frame_read(big, far());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "frame too large");
  EXPECT_EQ(pipe_error_kind(refused.error()), PipeErrorKind::InvalidData);
  EXPECT_EQ(big.pos, 4u) << "no payload byte may be read";
}

TEST(Frame, ChunkedReadsAndWritesMoveEveryByte) {
  FakeTransport t;
  t.chunk = 3;
  std::string payload = "{\"Text\":\"一二三\"}";
  t.in = frame_encode(payload);
  auto got = frame_read(t, far());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, payload);
  ASSERT_TRUE(frame_write(t, payload, far()));
  EXPECT_EQ(t.out, frame_encode(payload));
}

TEST(Frame, TransferFailures) {
  FakeTransport closed;
  closed.in = le32(10) + "abc";
  closed.closed = true;
  auto r = frame_read(closed, far());
  ASSERT_FALSE(r);
  EXPECT_EQ(pipe_error_kind(r.error()), PipeErrorKind::BrokenPipe);

  FakeTransport silent;
  auto s = frame_read(silent, far());
  ASSERT_FALSE(s);
  EXPECT_EQ(pipe_error_kind(s.error()), PipeErrorKind::TimedOut);
  EXPECT_GT(silent.last_wait, 0u);
  EXPECT_LE(silent.last_wait, 30000u);

  FakeTransport late;
  late.in = le32(0);
  auto p = frame_read(late, platform::now_monotonic() - 1);
  ASSERT_FALSE(p);
  EXPECT_EQ(pipe_error_kind(p.error()), PipeErrorKind::TimedOut);
  EXPECT_EQ(late.reads, 0u) << "a passed deadline issues no read";
}

TEST(Frame, RemainingTimeIsFiniteAndRoundedDown) {
  EXPECT_EQ(remaining_ms(10.0, 10.0), 0u);
  EXPECT_EQ(remaining_ms(10.0, 11.0), 0u);
  EXPECT_EQ(remaining_ms(10.0015, 10.0), 1u);
  EXPECT_EQ(remaining_ms(1e12, 0), kWaitCap);
  EXPECT_NE(remaining_ms(1e300, 0), 0xFFFFFFFFu);
}

TEST(PipeCall, EmptyAndDamagedAnswersAreInvalidData) {
  for (std::string answer : {le32(0), frame_encode("{\"Text\":1}"), frame_encode("[")}) {
    auto t = std::make_unique<FakeTransport>();
    t->in = answer;
    PipeConnection c(std::move(t));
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
            "D:P(A;;GA;;;SY)(A;;GA;;;S-1-5-21-7)(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)S:(ML;;NW;;;LW)");
}

TEST(PipeName, DataFolderFromEnvironment) {
  auto tmp = std::filesystem::temp_directory_path() / ("tarnix-dd-" + std::to_string(platform::process_id()));
  auto saved_data = platform::env_get("TARNIX_DATA");
  auto saved_app = platform::env_get("APPDATA");
  platform::env_set("TARNIX_DATA", platform::path_to_utf8(tmp / "mine"));
  EXPECT_EQ(data_dir(), tmp / "mine");
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "mine"));
  std::string with = pipe_name();
  EXPECT_EQ(with.substr(with.size() - 17), "-" + hex16(fnv1a64(platform::path_to_utf8(tmp / "mine"))));
  platform::env_set("TARNIX_DATA", std::nullopt);
  platform::env_set("APPDATA", platform::path_to_utf8(tmp / "roaming"));
  EXPECT_EQ(data_dir(), tmp / "roaming" / "Tarnix");
  EXPECT_TRUE(pipe_name().ends_with("-" + std::to_string(session_id())));
  platform::env_set("APPDATA", std::nullopt);
  EXPECT_EQ(data_dir(), std::filesystem::temp_directory_path() / "Tarnix");
  platform::env_set("TARNIX_DATA", saved_data.state == platform::EnvState::Set
                                       ? std::optional<std::string_view>(saved_data.utf8)
                                       : std::nullopt);
  platform::env_set("APPDATA", saved_app.state == platform::EnvState::Set
                                   ? std::optional<std::string_view>(saved_app.utf8)
                                   : std::nullopt);
  std::filesystem::remove_all(tmp);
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

TEST(PipeLink, ConnectWithoutServerIsNotFoundAtOnce) {
  std::string name = test_pipe("absent");
  double t0 = platform::now_monotonic();
  auto c = pipe_connect(name, 0);
  ASSERT_FALSE(c);
  EXPECT_EQ(pipe_error_kind(c.error()), PipeErrorKind::NotFound);
  EXPECT_LT(platform::now_monotonic() - t0, 0.5);
}

TEST(PipeLink, ThreadServerAnswersAndClientConnectsBeforeAccept) {
  std::string name = test_pipe("thread");
  remove_socket(name);
  auto inst = pipe_create(name, true);
  ASSERT_TRUE(inst) << inst.error().message;
  // The client connects before the server accepts.
  auto c = pipe_connect(name, 5);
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
    std::string frame = response_encode(RespText{std::get<ReqUserWords>(*req).query + "!"});
    ASSERT_TRUE(frame_write((*inst)->transport(), std::string_view(frame).substr(4), far()));
  });
  auto r = pipe_call(*c, ReqUserWords{std::string(200000, 'q')}, 5);
  server.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(std::get<RespText>(*r).text, std::string(200000, 'q') + "!");
  c->close();
  inst->reset();
  remove_socket(name);
}

// Another process serves the pipe.
TEST(PipeLink, TwoProcessesExchangeFramesWithinDeadlines) {
  std::string name = test_pipe("echo");
  remove_socket(name);
  auto child = testing::start_child("ipc_test_child", {"serve", name, "echo"});
  ASSERT_TRUE(child);
  auto c = pipe_connect(name, 20);
  ASSERT_TRUE(c) << c.error().message;
  for (int i = 0; i < 20; ++i) {
    std::string q = "词" + std::to_string(i);
    auto r = pipe_call(*c, ReqUserWords{q}, 5);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(std::get<RespText>(*r).text, q);
  }
  c->close();
  EXPECT_EQ(child->wait(), 0);
  remove_socket(name);
}

TEST(PipeLink, StuckServerTimesOutTheClientAtItsDeadline) {
  std::string name = test_pipe("stuck");
  remove_socket(name);
  auto child = testing::start_child("ipc_test_child", {"serve", name, "stuck"});
  ASSERT_TRUE(child);
  auto c = pipe_connect(name, 20);
  ASSERT_TRUE(c) << c.error().message;
  double t0 = platform::now_monotonic();
  auto r = pipe_call(*c, ReqUserWords{"x"}, 0.8);
  double took = platform::now_monotonic() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(pipe_error_kind(r.error()), PipeErrorKind::TimedOut) << r.error().message;
  EXPECT_GE(took, 0.7);
  EXPECT_LT(took, 3.0);
  c->close();
  child->kill();
  child->wait();
  remove_socket(name);
}

TEST(PipeLink, ServerClosingMidCallFailsAtOnce) {
  std::string name = test_pipe("closing");
  remove_socket(name);
  auto inst = pipe_create(name, true);
  ASSERT_TRUE(inst);
  std::thread server([&] {
    ASSERT_TRUE(pipe_accept(**inst));
    (void)frame_read((*inst)->transport(), far());
    inst->reset();  // close without answering
  });
  auto c = pipe_connect(name, 5);
  ASSERT_TRUE(c);
  double t0 = platform::now_monotonic();
  auto r = pipe_call(*c, ReqQuit{}, 10);
  server.join();
  ASSERT_FALSE(r);
  EXPECT_NE(pipe_error_kind(r.error()), PipeErrorKind::TimedOut) << r.error().message;
  EXPECT_LT(platform::now_monotonic() - t0, 5.0);
  remove_socket(name);
}

}  // namespace
}  // namespace kovra::ipc
