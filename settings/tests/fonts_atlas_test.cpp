// The deferred start of the font atlas: the common characters come from the
// worker's atlas, and nothing baked or noted meanwhile is lost in the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "headless.h"
#include "testing/hang_guard.h"

namespace kovra::settings {
namespace {

// The worker's atlas, waited for (null only after the hang guard).
std::unique_ptr<ImFontAtlas> wait_for_deferred(FontSet& fonts) {
  std::unique_ptr<ImFontAtlas> fresh;
  kovra::testing::wait_until([&] { return (fresh = fonts.take_deferred()) != nullptr; });
  return fresh;
}

TEST(DeferredAtlas, CommonCharactersArriveAndWhatWasBakedMeanwhileStays) {
  FontSet fonts(plan_fonts(testing::Headless::test_fonts_folder()), FontSet::Start::Deferred);
  ImFontAtlas first;
  fonts.build(first, 1.0f);
  EXPECT_TRUE(fonts.deferring());
  EXPECT_FALSE(fonts.coverage().baked().contains(U'腾')) << "a common character waits for the worker";
  EXPECT_TRUE(fonts.coverage().baked().contains(U'A'));

  fonts.start_deferred();
  // A rare character of a user word, baked into the first atlas while the
  // worker runs, and another one noted after that.
  fonts.note("龘", Family::Regular, 14);
  EXPECT_TRUE(fonts.rebuild_if_needed(first, 1.0f));
  fonts.note("靐", Family::Regular, 14);

  std::unique_ptr<ImFontAtlas> fresh = wait_for_deferred(fonts);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fonts.deferring());
  EXPECT_TRUE(fonts.coverage().baked().contains(U'腾'));
  std::vector<char32_t> missing = fonts.coverage().missing();
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(missing, (std::vector<char32_t>{U'靐', U'龘'}))
      << "both are asked for again: the worker's atlas was planned before them";
  ImFont* body = fonts.get(Family::Regular, 14);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->ContainerAtlas, fresh.get()) << "the fonts are the new atlas's";

  EXPECT_TRUE(fonts.rebuild_if_needed(*fresh, 1.0f));
  EXPECT_TRUE(fonts.coverage().baked().contains(U'龘'));
  EXPECT_TRUE(fonts.coverage().baked().contains(U'腾'));
  EXPECT_FALSE(fonts.has_missing());
  EXPECT_EQ(fonts.take_deferred(), nullptr) << "nothing more deferred";
}

TEST(DeferredAtlas, AScaleChangeDuringTheBakeBakesAgainAtTheNewScale) {
  FontSet fonts(plan_fonts(testing::Headless::test_fonts_folder()), FontSet::Start::Deferred);
  ImFontAtlas first;
  fonts.build(first, 1.0f);
  fonts.start_deferred();
  EXPECT_TRUE(fonts.rebuild_if_needed(first, 1.5f));  // the window moved to another monitor
  std::unique_ptr<ImFontAtlas> fresh = wait_for_deferred(fonts);
  ASSERT_TRUE(fresh);
  ImFont* body = fonts.get(Family::Regular, 14);
  ASSERT_TRUE(body);
  EXPECT_FLOAT_EQ(body->FontSize, 21.0f);
  EXPECT_TRUE(fonts.coverage().baked().contains(U'腾'));
}

}  // namespace
}  // namespace kovra::settings
