/*
 * Hands a loaded Pinyin model from a loader thread to its owner once: finish stores only the first
 * result, take blocks until then and moves it out, and waiting reports a blocked take.
 */
#include "kovra/input/pinyin_load.h"

#include <utility>

namespace kovra {

void PinyinModelLoad::finish(std::optional<PinyinLm> model) {
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    finished_ = true;
    model_ = std::move(model);
  }
  finished_cv_.notify_all();
}

bool PinyinModelLoad::finished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

std::optional<PinyinLm> PinyinModelLoad::take() {
  std::unique_lock lock(mu_);
  ++waiting_;
  finished_cv_.wait(lock, [this] { return finished_; });
  --waiting_;
  return std::exchange(model_, std::nullopt);
}

bool PinyinModelLoad::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_ > 0;
}

}  // namespace kovra
