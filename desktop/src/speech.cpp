/*
 * Runs speech requests on one detached worker thread, started at the first speak call. The service
 * and the worker share a Shared block through shared_ptr, so the block stays alive for the worker
 * after the service is gone. Requests pass through a mutex-guarded deque, and each carries a
 * promise that the worker fulfils. A caller waits at most the configured time and gets an error if
 * no answer arrives in time.
 */
#include "desktop/speech.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "kovra/base/threads.h"

namespace kovra::desktop {

struct SpeechService::Shared {
  std::mutex mu;
  std::condition_variable cv;
  struct Request {
    std::string text;
    bool english;
    std::shared_ptr<std::promise<Result<std::string>>> reply;
  };
  std::deque<Request> queue;
  bool started = false;
  bool closing = false;
  Factory factory;
};

SpeechService::SpeechService(Factory factory, std::chrono::milliseconds wait)
    : shared_(std::make_shared<Shared>()), wait_(wait) {
  shared_->factory = std::move(factory);
}

SpeechService::~SpeechService() {
  std::lock_guard lock(shared_->mu);
  shared_->closing = true;
  shared_->cv.notify_all();
}

namespace {
void worker(std::shared_ptr<SpeechService::Shared> s);
}

Result<std::string> SpeechService::speak(std::string_view text, bool english) {
  auto reply = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = reply->get_future();
  {
    std::lock_guard lock(shared_->mu);
    if (!shared_->started) {
      // If the thread cannot be spawned, started stays false, so the next call tries again.
      if (!spawn_detached([s = shared_] { worker(s); })) return Error{std::string(kSpeechUnavailable)};
      shared_->started = true;
    }
    shared_->queue.push_back({std::string(text), english, reply});
    shared_->cv.notify_one();
  }
  // On timeout the request stays queued or running. The worker still fulfils the promise later,
  // and the shared_ptr keeps it valid.
  if (answer.wait_for(wait_) != std::future_status::ready) return Error{std::string(kSpeechNoAnswer)};
  return answer.get();
}

namespace {
void worker(std::shared_ptr<SpeechService::Shared> s) {
  // The backend is built on the worker thread itself. With no factory, or a factory returning
  // null, every request gets the no-engine error.
  std::unique_ptr<SpeechBackend> backend = s->factory ? s->factory() : nullptr;
  for (;;) {
    SpeechService::Shared::Request r;
    {
      std::unique_lock lock(s->mu);
      s->cv.wait(lock, [&] { return s->closing || !s->queue.empty(); });
      // After closing is set, requests still in the queue are served first, because the loop exits
      // only on an empty queue.
      if (s->queue.empty()) break;
      r = std::move(s->queue.front());
      s->queue.pop_front();
    }
    Result<std::string> result =
        backend ? backend->speak(r.text, r.english) : Result<std::string>(Error{std::string(kSpeechNoEngine)});
    r.reply->set_value(std::move(result));  // a caller that stopped waiting never reads it
  }
}
}  // namespace

Result<std::string> speech_speak(std::string_view text, bool english) {
  // This service is never deleted, so its destructor never runs and the worker keeps waiting for
  // requests until the process ends.
  static SpeechService* service = new SpeechService(make_system_speech);  // lives as long as the process
  return service->speak(text, english);
}

}  // namespace kovra::desktop
