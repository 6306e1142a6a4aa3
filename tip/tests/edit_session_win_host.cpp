// The session that ends a composition the text service let go of, against
// the framework tools/tsfhost plays: it writes what was typed and ends the
// composition when the document grants it, keeps it when the document
// refuses or fails the session, and ends one that a session still pending
// starts.
#include <gtest/gtest.h>
#include <textstor.h>

#include <memory>
#include <string>

#include "edit_session_win.h"
#include "framework.h"
#include "kovra/base/text.h"

namespace kovra::tip {
namespace {

using tsfhost::Context;
using tsfhost::SessionMode;
using tsfhost::ThreadMgr;

struct EndingTest : ::testing::Test {
  win::ComPtr<ThreadMgr> tm = win::ComPtr<ThreadMgr>::adopt(new ThreadMgr());
  Context& ctx = tm->document().context();
  std::shared_ptr<CompositionCell> cell = std::make_shared<CompositionCell>();
  std::shared_ptr<Rect> caret = std::make_shared<Rect>();

  // A key's session that sets the composition, as the text service asks
  // for it.
  HRESULT compose(const std::string& text) {
    EditClosure closure;
    closure.edits = {ActionComposition{text}};
    closure.context = win::ComPtr<ITfContext>::share(&ctx);
    closure.composition = cell;
    closure.caret = caret;
    return request_edit_session(&ctx, 1, std::move(closure));
  }
  // The code left, with what was typed for it.
  std::shared_ptr<LeftComposition> leave(std::optional<std::string> typed) {
    auto left = std::make_shared<LeftComposition>();
    left->cell = std::exchange(cell, std::make_shared<CompositionCell>());
    left->context = win::ComPtr<ITfContext>::share(&ctx);
    left->typed = std::move(typed);
    return left;
  }
  std::string doc() {
    std::string out = utf16_to_utf8_lossy(ctx.text());
    out += " [" + std::to_string(ctx.sel_start()) + "," + std::to_string(ctx.sel_end()) + "]";
    if (tsfhost::Composition* c = ctx.composition())
      out += " comp " + std::to_string(c->start()) + "," + std::to_string(c->end());
    return out;
  }
};

TEST_F(EndingTest, WritesWhatWasTypedOrKeepsWhatWasShown) {
  ASSERT_EQ(compose("ni'hao"), S_OK);
  EXPECT_EQ(doc(), "ni'hao [6,6] comp 0,6");
  auto pinyin = leave("nihao");
  EXPECT_EQ(end_left_composition(1, pinyin), S_OK);
  EXPECT_EQ(doc(), "nihao [5,5]");
  EXPECT_TRUE(pinyin->done());

  ASSERT_EQ(compose("wq"), S_OK);
  auto wubi = leave(std::nullopt);
  EXPECT_EQ(end_left_composition(1, wubi), S_OK);
  EXPECT_EQ(doc(), "nihaowq [7,7]");
  EXPECT_TRUE(wubi->done());
}

TEST_F(EndingTest, ARefusedOrFailedSessionLeavesItToEndLater) {
  ASSERT_EQ(compose("ni'hao"), S_OK);
  auto left = leave("nihao");
  for (SessionMode mode : {SessionMode::Refused, SessionMode::Failing}) {
    ctx.mode = mode;
    EXPECT_TRUE(FAILED(end_left_composition(1, left)));
    EXPECT_EQ(doc(), "ni'hao [6,6] comp 0,6");
    EXPECT_FALSE(left->done());
    EXPECT_FALSE(left->ending);
  }
  ctx.mode = SessionMode::Sync;
  EXPECT_EQ(end_left_composition(1, left), S_OK);
  EXPECT_EQ(doc(), "nihao [5,5]");
  EXPECT_TRUE(left->done());
}

// The application holds every session: the code's letters start its
// composition only after the code was left, and the session that ends it
// runs after them. The next code's composition is a new one.
TEST_F(EndingTest, EndsWhatASessionStillPendingStarts) {
  ctx.mode = SessionMode::Held;
  ASSERT_EQ(compose("w"), S_OK);
  ASSERT_EQ(compose("wq"), S_OK);
  auto left = leave(std::nullopt);
  EXPECT_FALSE(left->done());
  EXPECT_EQ(end_left_composition(1, left), S_OK);
  EXPECT_TRUE(left->ending);
  ASSERT_EQ(compose("a"), S_OK);
  EXPECT_EQ(doc(), " [0,0]");
  ctx.run_sessions(ctx.held);
  EXPECT_EQ(doc(), "wqa [3,3] comp 2,3");
  EXPECT_TRUE(left->done());
}

TEST_F(EndingTest, OneEndedElsewhereIsForgotten) {
  ASSERT_EQ(compose("wq"), S_OK);
  auto left = leave("wq?");
  ctx.reset(ctx.text(), 2, 2);  // the application rewrote its control
  EXPECT_EQ(end_left_composition(1, left), S_OK);
  EXPECT_TRUE(left->done());
  EXPECT_EQ(doc(), "wq [2,2]");
}

}  // namespace
}  // namespace kovra::tip
