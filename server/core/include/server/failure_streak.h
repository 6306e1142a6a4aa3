// Background work that retries on a timer (the web work every hour, the
// screenshot resident and the mouse hook every 2 s) may fail for days: a
// failure is logged when a streak of them begins, not at every pass.
#pragma once

namespace kovra::server {

class FailureStreak {
 public:
  // Answers whether this failure begins a streak (and so is worth a line).
  bool failed() {
    const bool first = !failing_;
    failing_ = true;
    return first;
  }
  void succeeded() { failing_ = false; }
  bool failing() const { return failing_; }

 private:
  bool failing_ = false;
};

}  // namespace kovra::server
