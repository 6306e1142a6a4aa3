/*
 * Drives the document-discovery dialog headlessly. A fixture draws it in a fixed window and
 * records the outcome and the last document pick. A fake server callback logs every op sent and
 * answers success or failure on demand. The tests cover the choose buttons before an analysis,
 * ticking and adding found words, and an empty result.
 */
#include "settings/view/discovery_dialog.h"

#include <gtest/gtest.h>

#include "headless.h"

namespace kovra::settings {
namespace {

using testing::Headless;

struct DialogFixture {
  Headless h{false, ImVec2(880, 680)};
  DiscoveryState state;
  DiscoveryDialogOutcome last;
  DocumentPick picked = DocumentPick::None;  // the last choose button clicked
  std::vector<Op> sent;
  bool server_ok = true;

  std::function<void(Ui&)> draw() {
    return [this](Ui& ui) {
      ImGui::SetNextWindowPos(ImVec2(200, 60));
      ImGui::SetNextWindowSize(ImVec2(470, 560));
      ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration);
      ui.region_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      // The callback stands in for the server; `server_ok` chooses between a success adding 2
      // words and a failure message.
      last = render_discovery_dialog(ui, state, [this](const Op& op) {
        sent.push_back(op);
        Outcome o;
        o.ok = server_ok;
        o.message = server_ok ? "已添加 2 个新词" : "输入法没有响应";
        o.added = server_ok ? 2 : 0;
        return o;
      });
      ImGui::End();
      // Frames that click nothing return None, so `picked` keeps the most recent choose button.
      if (last.pick != DocumentPick::None) picked = last.pick;
    };
  }
  void frame() { h.frame(draw()); }
  // The extra frame draws the state that the click produced, so finds see updated labels.
  void click(std::string_view label) {
    h.click(label, draw());
    frame();
  }
};

// The row 星澜 has no code, so it can be ticked but never added.
DiscoveryResult three_rows() {
  DiscoveryResult r;
  r.documents = 2;
  r.characters = 1234;
  r.rows = {{"临溪园区", "去临溪园区", "jiil", 4, true},
            {"星澜", "星澜系统", std::nullopt, 3, true},
            {"沐阳", "秦沐阳", "ibbj", 3, true}};
  return r;
}

TEST(DiscoveryDialog, ChooseButtonsBeforeAnAnalysis) {
  DialogFixture f;
  f.frame();
  EXPECT_EQ(f.picked, DocumentPick::None);
  f.click("选择文件夹…");
  EXPECT_EQ(f.picked, DocumentPick::Folder);
  f.click("选择文件…");
  EXPECT_EQ(f.picked, DocumentPick::Files);
  EXPECT_TRUE(f.last.keep_open);
  EXPECT_FALSE(f.h.find("全选"));
}

TEST(DiscoveryDialog, ListTicksAndAdds) {
  DialogFixture f;
  f.state.result = three_rows();
  f.frame();
  EXPECT_TRUE(f.h.find("2 个文件，1234 字 · 找到 3 个新词"));
  EXPECT_TRUE(f.h.find("无法编码"));
  // 星澜 is ticked but has no code, so only the two coded rows are counted.
  EXPECT_TRUE(f.h.find("添加所选（2）"));

  f.click("全不选");
  EXPECT_TRUE(f.h.find("添加所选（0）"));
  f.click("添加所选（0）");
  EXPECT_TRUE(f.sent.empty()) << "disabled at 0";
  f.click("全选");
  f.click("tick 沐阳");
  EXPECT_TRUE(f.h.find("添加所选（1）"));
  f.click("tick 沐阳");

  // A failed add keeps every row.
  f.server_ok = false;
  f.click("添加所选（2）");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.state.result->rows.size(), 3u);
  EXPECT_TRUE(f.h.find("输入法没有响应"));

  f.server_ok = true;
  f.click("添加所选（2）");
  ASSERT_EQ(f.sent.size(), 2u);
  // Only the ticked rows with codes are sent, in row order.
  EXPECT_EQ(f.sent[1], (Op{OpAddDiscovered{{"临溪园区", "沐阳"}}}));
  ASSERT_EQ(f.state.result->rows.size(), 1u);
  EXPECT_EQ(f.state.result->rows[0].word, "星澜");  // no code: never sent, stays
  EXPECT_TRUE(f.h.find("已添加 2 个新词"));
  EXPECT_TRUE(f.h.find("2 个文件，1234 字 · 找到 1 个新词"));
  EXPECT_TRUE(f.h.find("添加所选（0）"));

  EXPECT_TRUE(f.last.keep_open);
  // There is no extra frame here, so `last` is the outcome of the frame that took the click.
  f.h.click("完成", f.draw());
  EXPECT_FALSE(f.last.keep_open);
}

TEST(DiscoveryDialog, NothingFound) {
  DialogFixture f;
  f.state.result = DiscoveryResult{{}, 1, 20};
  f.frame();
  EXPECT_TRUE(f.h.find("1 个文件，20 字 · 找到 0 个新词"));
  EXPECT_TRUE(f.h.find("没有找到新词：词要在文档里出现 3 次以上。"));
  EXPECT_FALSE(f.h.find("选择文件…")) << "one analysis per opening";
}

}  // namespace
}  // namespace kovra::settings
