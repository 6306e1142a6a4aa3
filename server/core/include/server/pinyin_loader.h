// Loading the Pinyin model off the engine lock: the processor is told a load
// is coming (so it does not open the model itself on the typing path), the
// model is opened and warmed without the lock, and installed under it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "server/state.h"

namespace kovra::server {

struct PinyinModelPaths {
  std::optional<platform::Path> model;
  std::optional<platform::Path> user_words;
};

// Call with the engine lock held, before any request is served.
PinyinModelPaths pinyin_model_paths(Processor& p);

// Loads, installs and logs "pinyin model ready|missing in N ms".
void pinyin_model_loader(const PinyinModelPaths& paths, ServerState& state,
                         const std::function<void(const std::string&)>& log,
                         const std::function<double()>& now_monotonic);

}  // namespace kovra::server
