// Fakes of what the settings window's core asks of the outside: the
// operating system and the engine server's pipe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/pipe.h"
#include "settings/model.h"
#include "settings/system.h"
#include "testing/fake_conn.h"

namespace kovra::settings::testing {

class FakeSystem final : public System {
 public:
  std::optional<platform::Path> dir;
  bool opens = true;
  std::vector<platform::Path> opened;
  std::vector<std::string> explorer;
  std::string clipboard;
  double now = 1760000000.5;

  std::optional<platform::Path> program_dir() override { return dir; }
  bool shell_open(const platform::Path& p) override {
    opened.push_back(p);
    return opens;
  }
  void start_explorer(const std::string& args) override { explorer.push_back(args); }
  void set_clipboard_text(std::string_view t) override { clipboard = std::string(t); }
  double now_unix() override { return now; }
};

// The engine server as the settings window meets it: not running, running
// and answering with a scripted response, or running and silent.
class FakeServer final : public ServerLink {
 public:
  enum class Mode { NotRunning, Busy, Answers, Silent } mode = Mode::NotRunning;
  std::optional<ipc::Response> answer;
  std::vector<std::string> requests;      // the request frames' payloads
  std::vector<std::uint32_t> read_waits;  // the client's waits for the answer, in ms

  // Jobs connect from their own threads: the records take turns.
  Result<ipc::PipeConnection> connect(double timeout_s) override {
    std::lock_guard<std::mutex> lock(records_mutex);
    connect_timeouts.push_back(timeout_s);
    if (mode == Mode::NotRunning) return ipc::pipe_error(ipc::PipeErrorKind::NotFound, "not found");
    if (mode == Mode::Busy) return ipc::pipe_error(ipc::PipeErrorKind::TimedOut, "all pipe instances are busy");
    auto t = std::make_unique<Recorder>(*this, mode == Mode::Answers && answer ? ipc::response_encode(*answer) : "");
    t->fake.silent = mode == Mode::Silent;
    return ipc::PipeConnection(std::move(t));
  }
  std::vector<double> connect_timeouts;
  std::mutex records_mutex;

 private:
  // Keeps what the client wrote when the connection closes.
  struct Recorder final : ipc::Transport {
    Recorder(FakeServer& s, std::string in) : fake(std::move(in), 64), server(s) {}
    ~Recorder() override {
      std::lock_guard<std::mutex> lock(server.records_mutex);
      for (auto& p : kovra::testing::frame_payloads(fake.out)) server.requests.push_back(p);
      server.read_waits.insert(server.read_waits.end(), fake.waits.begin(), fake.waits.end());
    }
    Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
      return fake.read_some(buf, n, wait_ms);
    }
    Result<std::size_t> write_some(const std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
      return fake.write_some(buf, n, wait_ms);
    }
    kovra::testing::FakeTransport fake;
    FakeServer& server;
  };
};

// Services over the two fakes; jobs are not available.
inline Services fake_services(FakeServer& server, FakeSystem& system) {
  Services s;
  s.server = &server;
  s.system = &system;
  return s;
}

}  // namespace kovra::settings::testing
