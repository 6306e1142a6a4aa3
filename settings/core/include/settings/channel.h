// The channel of a background job: the job's thread owns the sending end, the
// window's frame looks at the receiving end without waiting. Dropping the
// sender without a message is what the frame sees as a job that ended
// without a result.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kovra::settings {

template <typename T>
struct ChannelState {
  std::mutex mu;
  std::deque<T> queue;
  bool sender_gone = false;
};

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) {}
  Sender(Sender&&) = default;
  Sender& operator=(Sender&& o) {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { close(); }

  void send(T value) {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->queue.push_back(std::move(value));
  }

 private:
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->sender_gone = true;
  }
  std::shared_ptr<ChannelState<T>> s_;
};

enum class Poll { Message, Empty, Closed };

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) {}

  // A waiting message, else Empty while the sender lives, else Closed.
  Poll poll(T& out) {
    if (!s_) return Poll::Closed;
    std::lock_guard lock(s_->mu);
    if (!s_->queue.empty()) {
      out = std::move(s_->queue.front());
      s_->queue.pop_front();
      return Poll::Message;
    }
    return s_->sender_gone ? Poll::Closed : Poll::Empty;
  }

 private:
  std::shared_ptr<ChannelState<T>> s_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace kovra::settings
