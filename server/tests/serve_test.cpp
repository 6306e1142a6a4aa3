#include "serve.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fake_conn.h"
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

TEST(ServeClient, OversizedFrameClosesWithoutALogLine) {
  Harness h;
  FakeClient client(testing::frame_len(ipc::kMaxFrame + 1) + frame_encode(kWants));
  serve_client(h.state, client, h.hooks);
  EXPECT_TRUE(h.log.empty());
  EXPECT_TRUE(client.conn.out.empty());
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

TEST(ServeClient, QuitLogsAFailedSave) {
  Harness h;
  testing::ScratchFolder dir{"server-quit"};
  // A folder where the statistics file belongs: the last save fails.
  std::filesystem::create_directories(dir / "stats.json");
  h.state.processor.stats.set_path(dir / "stats.json");
  h.state.processor.stats.record_key(1.7e9);
  FakeClient client(frame_encode(R"("Quit")"));
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(frame_payloads(client.conn.out), (std::vector<std::string>{R"("Ok")"}));
  ASSERT_EQ(h.log.size(), 2u);
  EXPECT_TRUE(h.log[0].starts_with("save failed: ")) << h.log[0];
  EXPECT_EQ(h.log[1], "quit (asked by pid 7)");
}

TEST(ServeClient, ReadDeadlineUntilTheFirstTypingRequest) {
  Harness h;
  // Whole pieces: each frame takes one read for its length, one for its JSON.
  FakeClient client(frame_encode(R"({"UserWords":{"query":"a"}})") + frame_encode(kWants) + frame_encode(kWants),
                    1 << 20);
  serve_client(h.state, client, h.hooks);
  const auto& waits = client.conn.waits;
  ASSERT_EQ(waits.size(), 7u);  // three frames and the end of the stream
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GT(waits[i], 50'000u) << i;
    EXPECT_LE(waits[i], 60'000u) << i;
  }
  for (std::size_t i = 4; i < waits.size(); ++i) EXPECT_EQ(waits[i], ipc::kWaitCap) << i;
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

TEST(ServeClient, WriteFailureEndsTheConnection) {
  Harness h;
  FakeClient client(frame_encode(kWants) + frame_encode(kWants));
  client.conn.fail_writes = true;
  serve_client(h.state, client, h.hooks);
  EXPECT_EQ(h.handled.size(), 1u);
}

}  // namespace
}  // namespace kovra::server
