#include "desktop/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/hang_guard.h"

namespace kovra::desktop {
namespace {

struct Log {
  std::mutex mu;
  std::vector<std::string> spoken;
  std::thread::id thread;
};

// Holds every request until opened, as a voice that does not answer would.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void pass() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
};

class FakeSpeech final : public SpeechBackend {
 public:
  FakeSpeech(Log& log, Gate* gate = nullptr) : log_(log), gate_(gate) {}
  Result<std::string> speak(const std::string& text, bool english) override {
    if (gate_) gate_->pass();
    std::lock_guard lock(log_.mu);
    log_.spoken.push_back(text);
    if (log_.thread == std::thread::id()) log_.thread = std::this_thread::get_id();
    EXPECT_EQ(log_.thread, std::this_thread::get_id()) << "one worker serves every request";
    if (english && text.empty()) return Error{std::string(kSpeechNoEnglishVoice)};
    return std::string(english ? "Zira" : "Huihui");
  }

 private:
  Log& log_;
  Gate* gate_;
};

TEST(Speech, OneWorkerAnswersInArrivalOrder) {
  Log log;
  SpeechService s([&] { return std::make_unique<FakeSpeech>(log); });
  EXPECT_EQ(s.speak("hello", true).value(), "Zira");
  EXPECT_EQ(s.speak("你好", false).value(), "Huihui");
  EXPECT_EQ(s.speak("", true).error().message, kSpeechNoEnglishVoice);
  EXPECT_EQ(log.spoken, (std::vector<std::string>{"hello", "你好", ""}));
  EXPECT_NE(log.thread, std::this_thread::get_id());
}

// A voice that does not answer: the caller gets "no response" once its wait
// has passed, not before, and the late answer is dropped quietly.
TEST(Speech, SilentWorkerAnswersNoResponseAfterTheWait) {
  Log log;
  Gate gate;
  const auto wait = std::chrono::milliseconds(50);
  auto s = std::make_unique<SpeechService>([&] { return std::make_unique<FakeSpeech>(log, &gate); }, wait);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = s->speak("slow", true);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, wait);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kSpeechNoAnswer);
  s.reset();
  gate.release();
  // The worker outlives the service: it finishes the request, answering no one.
  EXPECT_TRUE(testing::wait_until([&] {
    std::lock_guard lock(log.mu);
    return log.spoken == std::vector<std::string>{"slow"};
  }));
}

TEST(Speech, NoVoiceObjectAnswersAtOnce) {
  SpeechService s([] { return std::unique_ptr<SpeechBackend>(); });
  auto r = s.speak("x", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kSpeechNoEngine);
}

}  // namespace
}  // namespace kovra::desktop

namespace kovra::desktop {
namespace {

// The system's voices answer, whatever is installed: a voice, or why not.
TEST(Speech, SystemSpeechAnswers) {
  auto r = speech_speak("<silence msec=\"1\"/>", true);
  if (!r) {
    EXPECT_FALSE(r.error().message.empty());
  }
}

}  // namespace
}  // namespace kovra::desktop
