#include "desktop/speech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kovra::desktop {
namespace {

struct Log {
  std::mutex mu;
  std::vector<std::string> spoken;
  std::thread::id thread;
};

class FakeSpeech final : public SpeechBackend {
 public:
  FakeSpeech(Log& log, int delay_ms) : log_(log), delay_ms_(delay_ms) {}
  Result<std::string> speak(const std::string& text, bool english) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    std::lock_guard lock(log_.mu);
    log_.spoken.push_back(text);
    if (log_.thread == std::thread::id()) log_.thread = std::this_thread::get_id();
    EXPECT_EQ(log_.thread, std::this_thread::get_id()) << "one worker serves every request";
    if (english && text.empty()) return Error{std::string(kSpeechNoEnglishVoice)};
    return std::string(english ? "Zira" : "Huihui");
  }

 private:
  Log& log_;
  int delay_ms_;
};

TEST(Speech, OneWorkerAnswersInArrivalOrder) {
  Log log;
  SpeechService s([&] { return std::make_unique<FakeSpeech>(log, 1); });
  EXPECT_EQ(s.speak("hello", true).value(), "Zira");
  EXPECT_EQ(s.speak("你好", false).value(), "Huihui");
  EXPECT_EQ(s.speak("", true).error().message, kSpeechNoEnglishVoice);
  EXPECT_EQ(log.spoken, (std::vector<std::string>{"hello", "你好", ""}));
  EXPECT_NE(log.thread, std::this_thread::get_id());
}

TEST(Speech, SlowWorkerAnswersNoResponseWithinTheWait) {
  Log log;
  auto s = std::make_unique<SpeechService>([&] { return std::make_unique<FakeSpeech>(log, 400); },
                                           std::chrono::milliseconds(50));
  auto t0 = std::chrono::steady_clock::now();
  auto r = s->speak("slow", true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(350));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kSpeechNoAnswer);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the late answer is dropped quietly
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

// The system's voices answer within the wait, whatever is installed.
TEST(Speech, SystemSpeechAnswersWithinTheWait) {
  auto t0 = std::chrono::steady_clock::now();
  auto r = speech_speak("<silence msec=\"1\"/>", true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(6000));
  if (!r) {
    EXPECT_FALSE(r.error().message.empty());
  }
}

}  // namespace
}  // namespace kovra::desktop
