/*
 * Draws LookupView over a LookupModel in a headless window. The model starts with the query 继续 and
 * a two-row gloss table set directly under the shared mutex, and a hand-moved clock drives the
 * debounce. The test checks that the query box has focus from the first frame and that the results
 * appear once the clock passes 150 ms. The add button sends nothing until a row is selected. Two
 * quick clicks on a row copy its English and select it.
 */
#include "settings/view/lookup_view.h"

#include <gtest/gtest.h>

#include "headless.h"

namespace kovra::settings {
namespace {

using testing::Headless;

TEST(LookupView, ListsSelectsCopiesAndAdds) {
  Headless h(false, ImVec2(520, 460));
  double now = 0;
  std::string clipboard;
  std::vector<Op> sent;
  LookupServices s;
  s.now_ms = [&] { return now; };
  s.set_clipboard = [&](std::string_view t) { clipboard = std::string(t); };
  s.library = [&](const Op& op) {
    sent.push_back(op);
    Outcome o;
    o.added = 1;
    return o;
  };
  // Speech always succeeds, so reading never changes the status.
  s.speak = [](std::string_view, bool) -> Result<std::string> { return std::string("voice"); };
  LookupModel model("继续", std::nullopt, ReadChoice::None, s);
  {
    std::lock_guard lock(model.shared()->mutex);
    model.shared()->words.gloss =
        GlossTable::from_text("继续\tto continue\tkənˈtɪnjuː\t2\n继续教育\tcontinuing education\t\t3\n");
  }
  LookupView view;
  auto draw = [&](Ui& ui) { view.frame(ui, model); };
  h.frame(draw);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(h.find("query"));
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the query box has the focus from the first frame";
  // Past the debounce, the next frames run the search and list the rows.
  now += 150;
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(h.find("继续教育")) << "the results are listed";
  EXPECT_TRUE(h.find("2 条 · 双击复制英文"));

  h.click("加入生词本", draw);
  // With no row selected, nothing is sent.
  EXPECT_TRUE(sent.empty());
  h.frame(draw);
  EXPECT_TRUE(h.find(kLookupSelectFirst));

  h.click("继续教育", draw);
  EXPECT_EQ(model.selection(), 1u);
  h.click("加入生词本", draw);
  ASSERT_EQ(sent.size(), 1u);
  h.frame(draw);
  EXPECT_TRUE(h.find("已加入生词本：继续教育"));

  // A second click soon after the first is a double click: the English is copied.
  h.click("继续", draw);
  h.click("继续", draw);
  EXPECT_EQ(clipboard, "to continue");
  EXPECT_EQ(model.selection(), 0u);
}

}  // namespace
}  // namespace kovra::settings
