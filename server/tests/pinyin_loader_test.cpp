#include "server/pinyin_loader.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/hang_guard.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"
#include "testing/scratch.h"

namespace kovra::server {
namespace {

TEST(PinyinLoader, MissingModelIsLoggedAndTypingGoesOn) {
  ServerState s(Processor::create(Engine(), Settings{}), 0.0);
  s.processor.paths.pinyin_lm = platform::Path("no-such-folder/pinyin-lm.bin");
  PinyinModelPaths paths;
  {
    std::lock_guard lock(s.engine);
    paths = pinyin_model_paths(s.processor);
  }
  EXPECT_EQ(s.processor.pinyin_load, paths.load);  // the typing path leaves the model to the loader
  ASSERT_TRUE(paths.model);
  std::vector<std::string> log;
  double t = 1.0;
  pinyin_model_loader(
      paths, s, [&](const std::string& l) { log.push_back(l); }, [&] { return t += 0.0004; });
  EXPECT_EQ(log, (std::vector<std::string>{"pinyin model missing in 0 ms"}));
  EXPECT_FALSE(s.processor.pinyin_lm);
  EXPECT_FALSE(s.processor.pinyin_load);
}

// A Pinyin key served while the loader runs holds the engine lock and waits
// for the model; the loader hands it over without that lock, then installs
// nothing more under it. The key is answered from the model.
TEST(PinyinLoader, KeyDuringTheLoadIsAnsweredFromTheModel) {
  testing::ScratchInstall install("pinyin-loader");
  testing::put_file(install.path() / "models" / "pinyin-lm.bin", testing::fixture_image());
  const std::vector<platform::Path> dirs{install.path() / "models"};
  Processor opened = Processor::open(dirs, install.path() / "user");
  opened.settings.input_scheme = InputScheme::Pinyin;
  ServerState s(std::move(opened), 0.0);
  PinyinModelPaths paths;
  {
    std::lock_guard lock(s.engine);
    paths = pinyin_model_paths(s.processor);
  }
  std::string answer;
  std::thread key([&] {
    std::lock_guard lock(s.engine);
    answer = scenario::output_text(s.processor.process(scenario::key("g"), 1000.0));
  });
  const bool waited = testing::wait_until([&] { return paths.load->waiting(); });
  std::vector<std::string> log;
  pinyin_model_loader(
      paths, s, [&](const std::string& l) { log.push_back(l); }, [] { return 1.0; });
  key.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(answer, "M:g | P:1.国");
  EXPECT_EQ(log, (std::vector<std::string>{"pinyin model ready in 0 ms"}));
  EXPECT_TRUE(s.processor.pinyin_lm);
}

// The delay of the load that a test may ask for is read in the test profile
// only.
TEST(PinyinLoader, TestDelayOnlyInTheTestProfile) {
  struct Case {
    const char* value;
    bool test_profile;
    double seconds;
  };
  for (const Case& c : {Case{"250", true, 0.25}, Case{"250", false, 0.0}, Case{"", true, 0.0}, Case{"-5", true, 0.0},
                        Case{"1s", true, 0.0}, Case{"60001", true, 0.0}}) {
    testing::ScopedEnv env("TARNIX_TEST_PINYIN_DELAY_MS", c.value);
    EXPECT_EQ(pinyin_load_test_delay(c.test_profile), c.seconds) << c.value << " " << c.test_profile;
  }
  testing::ScopedEnv unset("TARNIX_TEST_PINYIN_DELAY_MS", std::nullopt);
  EXPECT_EQ(pinyin_load_test_delay(true), 0.0);
}

}  // namespace
}  // namespace kovra::server
