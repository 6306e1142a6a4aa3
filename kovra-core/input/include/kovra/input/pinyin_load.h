// A Pinyin model loaded off the lock of the processor's owner (the server's
// model loader). It is announced to the processor before any key can reach
// it; the loader finishes it once, with the model or with none; the
// processor takes the result when a key first needs the model, waiting for
// the loader if it must, so that no key is answered from a model that is
// not there yet.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "kovra/pinyin/pinyin_lm.h"

namespace kovra {

class PinyinModelLoad {
 public:
  // The loader's result; a second call is ignored. Never waits for the
  // processor's owner, so a key waiting in take() under its lock is let go.
  void finish(std::optional<PinyinLm> model);
  bool finished() const;
  // Waits until finished; the model the first time, none after.
  std::optional<PinyinLm> take();
  // Whether a take() waits now.
  bool waiting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  int waiting_ = 0;
  std::optional<PinyinLm> model_;
};

}  // namespace kovra
