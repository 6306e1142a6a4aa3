#include "server/pinyin_loader.h"

#include <cmath>
#include <mutex>

namespace kovra::server {

PinyinModelPaths pinyin_model_paths(Processor& p) {
  // Marks the model as being taken care of: pinyin_model() will not open it
  // in place while the loader runs.
  p.pinyin_tried = true;
  return {p.paths.pinyin_lm, p.paths.pinyin_user};
}

void pinyin_model_loader(const PinyinModelPaths& paths, ServerState& state,
                         const std::function<void(const std::string&)>& log,
                         const std::function<double()>& now_monotonic) {
  const double start = now_monotonic();
  auto model = Processor::load_pinyin_model(paths.model, paths.user_words);
  const bool ready = model.has_value();
  {
    std::lock_guard lock(state.engine);
    state.processor.install_pinyin_model(std::move(model));
  }
  const double end = now_monotonic();
  const double ms = end > start ? (end - start) * 1000.0 : 0.0;
  log("pinyin model " + std::string(ready ? "ready" : "missing") + " in " +
      std::to_string(static_cast<long long>(std::llround(ms))) + " ms");
}

}  // namespace kovra::server
