#include "settings/user_dict.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::read_or_missing;
using kovra::testing::ScratchFolder;
using testing::FakeServer;

// A copy of the fixture library: a small Wubi table and a user dictionary
// with imported, hand-added, learned and code-table phrases and one
// moved-back table word.
class UserDict : public ::testing::Test {
 protected:
  ScratchFolder data{"user-dict"};
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  UserDictManager m;

  void SetUp() override {
    std::filesystem::copy(TARNIX_SETTINGS_FIXTURES "/library", data.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  LibraryAccess access() {
    LibraryAccess a;
    a.server = server;
    a.data_dir = data.path();
    a.now = [] { return 1760001000.0; };
    return a;
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const Row& r : m.rows) out.push_back(r.text + " " + r.code + " " + r.kind + " " + row_count_text(r));
    return out;
  }
  std::string file() { return read_or_missing(data / "user_dict.tsv"); }
};

TEST_F(UserDict, WithoutAServerTheWordsAreListedAndChangedHere) {
  m.refresh(access());
  EXPECT_EQ(listed(), (std::vector<std::string>{"你 wqiy 已后移 ", "你好 wqvb 导入 5", "世界 anlw 手动添加 2",
                                                "天空 gdpw 导入 1", "林溪 sgix 自动造词 3", "园区 lfah 码表 4"}));
  EXPECT_EQ(m.total, 6u);
  EXPECT_EQ(m.status, "5 个词 · 1 个后移");
  EXPECT_EQ(m.footer(), "5 个词 · 1 个后移 ");
  EXPECT_EQ(m.clear_question(), "删除全部导入的词（3 个）？自动造的词和手动添加的词不受影响。");

  // Restoring the moved-back word and deleting a phrase in one go.
  m.toggle(0);
  m.toggle(2);
  m.toggle(4);
  m.toggle(4);   // a second click deselects
  m.toggle(99);  // beyond the rows: no item
  EXPECT_EQ(m.remove_label(), "删除 / 恢复所选（3）");
  EXPECT_EQ(m.selected_items(), (std::vector<Item>{{"你", "wqiy", true}, {"世界", "anlw", false}}));
  m.remove_selected(access());
  EXPECT_EQ(m.message, "已处理 2 个");
  EXPECT_TRUE(m.selection.empty());
  EXPECT_EQ(file().find("世界"), std::string::npos) << file();
  EXPECT_EQ(file().find("demote"), std::string::npos) << file();
  EXPECT_EQ(m.status, "4 个词 · 0 个后移");

  // The search: by code prefix or by text.
  m.query = "gd";
  m.refresh(access());
  EXPECT_EQ(listed(), (std::vector<std::string>{"天空 gdpw 导入 1"}));
  m.query = "林";
  m.refresh(access());
  EXPECT_EQ(listed(), (std::vector<std::string>{"林溪 sgix 自动造词 3"}));
  m.query.clear();
  m.refresh(access());

  // Clearing the imported words (word lists and code tables) leaves the
  // others; the question counted what it removes.
  EXPECT_EQ(m.clear_question(), "删除全部导入的词（3 个）？自动造的词和手动添加的词不受影响。");
  m.confirm_clear = true;
  m.clear_imported(access());
  EXPECT_FALSE(m.confirm_clear);
  EXPECT_EQ(m.message, "已删除 3 个导入的词");
  EXPECT_EQ(listed(), (std::vector<std::string>{"林溪 sgix 自动造词 3"}));
  EXPECT_EQ(m.footer(), "1 个词 · 0 个后移 已删除 3 个导入的词");
}

TEST_F(UserDict, AddingAWord) {
  m.new_word = "  \t ";
  m.add(access());
  EXPECT_EQ(m.message, "");
  EXPECT_TRUE(m.rows.empty()) << "nothing sent, nothing listed again";

  m.new_word = " 天界 ";
  m.add(access());
  EXPECT_EQ(m.message, "已添加「天界」，编码 gdlw");
  EXPECT_EQ(m.new_word, "");
  EXPECT_NE(file().find("天界"), std::string::npos);
  EXPECT_EQ(m.rows.size(), 7u);

  // Refused: the word stays in the box and the reason in the footer.
  server->mode = FakeServer::Mode::Answers;
  server->answer = ipc::RespText{to_json_text(Outcome{false, "无法添加「天界」：这个词已经在码表或用户词库里了。"})};
  m.new_word = "天界";
  m.add(access());
  EXPECT_EQ(m.new_word, "天界");
  EXPECT_EQ(m.footer(), " 无法添加「天界」：这个词已经在码表或用户词库里了。")
      << "the Outcome is not a listing: empty rows, total and status";
}

TEST_F(UserDict, TheServersListing) {
  server->mode = FakeServer::Mode::Answers;
  std::string rows;
  for (int i = 0; i < 2000; ++i)
    rows += std::string(i ? "," : "") + to_json_text(Row{"词" + std::to_string(i), "abcd", "导入", i, false, 0});
  server->answer = ipc::RespText{R"({"rows":[)" + rows + R"(],"status":"2500 个词 · 0 个后移","total":2500})"};

  // Each edit of the search asks again and empties the selection.
  for (std::string q : {"a", "ab", "abc"}) {
    m.toggle(1);
    m.query = q;
    m.refresh(access());
    EXPECT_TRUE(m.selection.empty());
  }
  ASSERT_EQ(server->requests.size(), 3u);
  EXPECT_NE(server->requests[2].find(R"("abc")"), std::string::npos) << server->requests[2];
  EXPECT_EQ(m.rows.size(), 2000u);
  EXPECT_EQ(m.footer(), "2500 个词 · 0 个后移（显示前 2000 个） ");
  EXPECT_EQ(m.clear_question(), "删除全部导入的词？自动造的词和手动添加的词不受影响。")
      << "not every match is listed: no count";

  // A removal the server could not finish says so instead of a count.
  server->answer = ipc::RespText{"not json"};
  m.toggle(0);
  server->mode = FakeServer::Mode::Silent;
  m.remove_selected(access());
  EXPECT_NE(m.message.find("输入法没有响应"), std::string::npos) << m.message;
}

}  // namespace
}  // namespace kovra::settings
