// Loading the Pinyin model off the engine lock: the processor is told a load
// is coming (so that a key that needs the model waits for it rather than
// finding it missing), the model is opened and warmed without the lock, and
// installed under it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "server/state.h"

namespace kovra::server {

struct PinyinModelPaths {
  std::optional<platform::Path> model;
  std::optional<platform::Path> user_words;
  std::shared_ptr<PinyinModelLoad> load;  // the announcement the loader finishes
};

// Call with the engine lock held, before any request is served.
PinyinModelPaths pinyin_model_paths(Processor& p);

// Loads, hands the model to a key waiting for it, installs it and logs
// "pinyin model ready|missing in N ms" (after the lines of model files
// refused meanwhile). `delay_seconds` holds the load back (a test seam).
void pinyin_model_loader(const PinyinModelPaths& paths, ServerState& state,
                         const std::function<void(const std::string&)>& log,
                         const std::function<double()>& now_monotonic, double delay_seconds = 0.0);

// The test profile's delay of the model load (TARNIX_TEST_PINYIN_DELAY_MS,
// whole milliseconds up to a minute), so that a test can type while the model
// loads; 0 outside the test profile or when unset or malformed.
double pinyin_load_test_delay(bool test_profile);

}  // namespace kovra::server
