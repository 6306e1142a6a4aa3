#include "server/pinyin_loader.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(s.processor.pinyin_tried);  // the typing path leaves the model to the loader
  ASSERT_TRUE(paths.model);
  std::vector<std::string> log;
  double t = 1.0;
  pinyin_model_loader(
      paths, s, [&](const std::string& l) { log.push_back(l); }, [&] { return t += 0.0004; });
  EXPECT_EQ(log, (std::vector<std::string>{"pinyin model missing in 0 ms"}));
  EXPECT_FALSE(s.processor.pinyin_lm);
}

}  // namespace
}  // namespace kovra::server
