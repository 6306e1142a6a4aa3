// Reading a text aloud. One worker thread per process owns the speech
// objects and serves requests in arrival order; callers wait a bounded time.
// The answer is the speaking voice's name, or a Chinese message to show.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kovra/base/result.h"

namespace kovra::desktop {

inline constexpr std::string_view kSpeechNoAnswer = "朗读没有响应";
inline constexpr std::string_view kSpeechUnavailable = "朗读不可用";
inline constexpr std::string_view kSpeechNoEngine = "系统没有语音朗读组件";
inline constexpr std::string_view kSpeechNoEnglishVoice = "没有英文语音，可在 Windows 设置 → 语音 里添加";
inline constexpr std::string_view kSpeechNoChineseVoice = "没有中文语音，可在 Windows 设置 → 语音 里添加";

// What speaks, made and used only on the worker thread.
class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;
  // Chooses the voice for the language and starts speaking the text as plain
  // text (never markup); the voice's name, or the message of the failure.
  virtual Result<std::string> speak(const std::string& text, bool english) = 0;
};
// The system's speech voices; null when the voice object cannot be made.
std::unique_ptr<SpeechBackend> make_system_speech();

// One worker and its queue. The worker thread starts with the first request.
class SpeechService {
 public:
  using Factory = std::function<std::unique_ptr<SpeechBackend>()>;
  explicit SpeechService(Factory factory, std::chrono::milliseconds wait = std::chrono::seconds(5));
  ~SpeechService();
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;
  // Blocks at most the wait; an unanswered request says kSpeechNoAnswer.
  Result<std::string> speak(std::string_view text, bool english);

  // The queue, shared with the worker thread, which outlives the service.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds wait_;
};

// The process-wide service over the system's voices.
Result<std::string> speech_speak(std::string_view text, bool english);

}  // namespace kovra::desktop
