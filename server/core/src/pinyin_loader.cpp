/*
 * Loads the pinyin model off the engine lock and hands it over. pinyin_model_paths takes the
 * processor's file paths and the load handle it announces. pinyin_model_loader sleeps for an
 * optional delay, then reads the model. It passes the model to that handle, or installs it under
 * the engine lock when there is none, then logs whether it is ready and how long it took.
 * pinyin_load_test_delay supplies the delay, and only in the test profile.
 */
#include "server/pinyin_loader.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kovra::server {

PinyinModelPaths pinyin_model_paths(Processor& p) {
  return {p.paths.pinyin_lm, p.paths.pinyin_user, p.announce_pinyin_load()};
}

void pinyin_model_loader(const PinyinModelPaths& paths, ServerState& state,
                         const std::function<void(const std::string&)>& log,
                         const std::function<double()>& now_monotonic, double delay_seconds) {
  // However the load ends: a key waiting for it must not wait for ever.
  struct Finished {
    PinyinModelLoad* load;
    ~Finished() {
      if (load) load->finish(std::nullopt);
    }
  } finished{paths.load.get()};
  const double start = now_monotonic();
  if (delay_seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay_seconds));
  auto model = Processor::load_pinyin_model(paths.model, paths.user_words);
  const bool ready = model.has_value();
  for (const std::string& line : Processor::take_load_notes()) log(line);
  if (paths.load) {
    // Without the engine lock: a key may be waiting for it under that lock.
    paths.load->finish(std::move(model));
  }
  {
    std::lock_guard lock(state.engine);
    // With a handle, the model already went through finish above. Without one, it is installed
    // here.
    if (paths.load) {
      state.processor.take_pinyin_load();
    } else {
      state.processor.install_pinyin_model(std::move(model));
    }
  }
  const double end = now_monotonic();
  const double ms = end > start ? (end - start) * 1000.0 : 0.0;
  log("pinyin model " + std::string(ready ? "ready" : "missing") + " in " +
      std::to_string(static_cast<long long>(std::llround(ms))) + " ms");
}

double pinyin_load_test_delay(bool test_profile) {
  if (!test_profile) return 0.0;
  const platform::EnvValue v = platform::env_get("TARNIX_TEST_PINYIN_DELAY_MS");
  if (v.state != platform::EnvState::Set) return 0.0;
  std::int64_t ms = 0;
  const char* end = v.utf8.data() + v.utf8.size();
  // Anything but a whole number from 0 to 60000, such as "1.5" or "-3", means no delay. For
  // example, "250" gives 0.25 s.
  if (std::from_chars(v.utf8.data(), end, ms).ptr != end || ms < 0 || ms > 60000) return 0.0;
  return static_cast<double>(ms) / 1000.0;
}

}  // namespace kovra::server
