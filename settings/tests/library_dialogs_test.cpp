/*
 * Drives the whole settings window headless through the library dialogs: the user dictionary
 * manager, its search and add box, a word-list import, a code-table import and document discovery.
 * The fixture builds an AppModel on the fixture library with fake services. Jobs given to spawn
 * are held, and files from the file dialog come from chosen. A test that starts a job therefore
 * sees the Busy dialog first, then calls join to run the job, then draws a frame so that the model
 * takes in the result and shows it. Clicks go through click, which draws the clicking frame and
 * one more so that the dialog reflects the click.
 */
#include "settings/view/library_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "fakes.h"
#include "headless.h"
#include "settings/view/app_view.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::read_or_missing;
using testing::FakeServer;
using testing::FakeSystem;
using testing::Headless;

// The whole window over the fixture library, with a scripted file dialog
// and jobs held until the test runs them: a job that ran at once could end
// before the frame that shows its busy dialog, and the window would go
// straight to the result.
class LibraryDialogs : public ::testing::Test {
 protected:
  // Filled in SetUp from the fixture library, so every test starts from the same user dictionary.
  kovra::testing::ScratchFolder data{"library-dialogs"};
  FakeSystem system;
  FakeServer server;
  AppView view;
  Headless h;
  std::vector<std::function<void()>> held;
  std::vector<platform::Path> chosen;
  // Optional because the model can only be built in SetUp, after spawn and the picker are
  // replaced.
  std::optional<AppModel> app;

  void SetUp() override {
    // Files already in the scratch folder are overwritten by the fixture's copies.
    std::filesystem::copy(TARNIX_SETTINGS_FIXTURES "/library", data.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    Services s = testing::fake_services(server, system);
    // The job is stored rather than started, so its Busy dialog can be seen before any result
    // exists.
    s.spawn = [this](std::function<void()> body) { held.push_back(std::move(body)); };
    // Every request gets the same answer, whatever its title or filters.
    s.pickers.pick_files = [this](const PickFilesRequest&) { return chosen; };
    app.emplace(data.path(), Page::Library, std::move(s), false);
  }
  // Any job still held is run and joined, so no thread outlives the model it works on.
  void TearDown() override { join(); }
  // Runs the held jobs, each on a thread of its own as the window's would,
  // and waits for them.
  void join() {
    std::vector<std::thread> threads;
    for (auto& body : held) threads.emplace_back(std::move(body));
    // The bodies were moved out above, so the list is cleared before the threads are waited on.
    held.clear();
    for (std::thread& t : threads) t.join();
  }
  std::function<void(Ui&)> draw() {
    // A fresh closure over the same view and model is built each time a frame is drawn.
    return [this](Ui& ui) { view.frame(ui, *app); };
  }
  void frame() { h.frame(draw()); }
  void click(std::string_view label) {
    h.click(label, draw());
    // The extra frame shows the state that the click produced.
    frame();
  }
  template <typename D>
  const D* open() const {
    // Null both when no dialog is open and when the open dialog is of another kind.
    return app->dialog() ? std::get_if<D>(&*app->dialog()) : nullptr;
  }
};

TEST_F(LibraryDialogs, TheUserDictionaryManager) {
  app->apply_open_mode("user-dict");
  frame();
  frame();
  ASSERT_TRUE(h.find("row 你好"));
  EXPECT_TRUE(h.find("5 个词 · 1 个后移 "));
  EXPECT_TRUE(h.find("删除 / 恢复所选（0）"));

  click("row 你好");
  // The selection holds row indexes, so 你好 is the second row.
  EXPECT_EQ(app->user_dict->selection, (std::set<std::size_t>{1}));
  click("删除 / 恢复所选（1）");
  EXPECT_EQ(app->user_dict->message, "已处理 1 个");
  // The deletion is written to user_dict.tsv by the time the click returns.
  EXPECT_EQ(read_or_missing(data / "user_dict.tsv").find("你好"), std::string::npos);

  click("清空导入的词…");
  // The confirmation counts only the 2 imported words.
  EXPECT_TRUE(h.find("删除全部导入的词（2 个）？自动造的词和手动添加的词不受影响。"));
  click("取消");
  // Cancelling clears the confirmation without deleting anything.
  EXPECT_FALSE(app->user_dict->confirm_clear);

  click("打开词库文件");
  // Opening the file goes through the fake system exactly once, with the dictionary's path.
  ASSERT_EQ(system.explorer.size(), 1u);
  EXPECT_NE(system.explorer[0].find("user_dict.tsv"), std::string::npos);

  click("完成");
  EXPECT_FALSE(app->dialog());
  EXPECT_FALSE(app->user_dict) << "the manager is dropped with its dialog";
}

TEST_F(LibraryDialogs, EachEditOfTheSearchAsksTheServerAgain) {
  server.mode = FakeServer::Mode::Answers;
  server.answer =
      ipc::RespText{R"({"rows":[["天空","gdpw","导入",1,false,0]],"status":"1 个词 · 0 个后移","total":1})"};
  app->apply_open_mode("user-dict");
  frame();
  frame();
  click("row 天空");
  ASSERT_EQ(app->user_dict->selection.size(), 1u);
  // The click focuses the search box so that typed characters go into it.
  click("##search");
  for (const char* typed : {"g", "d", "天"}) {
    // One frame per character, so each edit is seen and sent on its own.
    ImGui::GetIO().AddInputCharactersUTF8(typed);
    frame();
  }
  EXPECT_EQ(app->user_dict->query, "gd天");
  // Editing the query drops the selection made before.
  EXPECT_TRUE(app->user_dict->selection.empty());
  ASSERT_EQ(server.requests.size(), 4u) << "the opening and one per edit";
  EXPECT_NE(server.requests[3].find("gd天"), std::string::npos) << server.requests[3];

  // Enter in the add box adds.
  server.answer = ipc::RespText{to_json_text(Outcome{true, "已添加「天界」，编码 gdlw", 1, 0, 0, 0, 0, 0})};
  click("##new-word");
  ImGui::GetIO().AddInputCharactersUTF8("天界");
  frame();
  // Enter is mapped to key 13, held down for one frame and released on the next.
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
  ImGui::GetIO().KeysDown[13] = true;
  frame();
  ImGui::GetIO().KeysDown[13] = false;
  frame();
  // After the add, the box is emptied.
  EXPECT_EQ(app->user_dict->new_word, "");
  // At least one request follows the add, and the add itself is the fifth.
  ASSERT_GE(server.requests.size(), 6u);
  EXPECT_NE(server.requests[4].find(R"("op":"addWord","text":"天界")"), std::string::npos) << server.requests[4];
}

TEST_F(LibraryDialogs, AWordImportFromItsConfirmationToItsMessage) {
  put_file(data / "a.txt", "天界\n世空\n");
  chosen = {data / "a.txt"};
  app->page_action(PageAction::ImportWords);
  frame();
  frame();
  // Two frames pass before the confirmation is looked for.
  EXPECT_TRUE(h.find("导入 2 个词？"));
  EXPECT_TRUE(h.find("a.txt（文本词表，2 个词）"));

  // Escape closes the dialog but keeps the pending import; "取消" drops it.
  h.escape(draw());
  frame();
  EXPECT_FALSE(app->dialog());
  EXPECT_TRUE(app->word_import);
  // Reopening shows the import that Escape kept.
  app->open_dialog(dialog::ImportWords{});
  frame();
  click("取消");
  EXPECT_FALSE(app->dialog());
  EXPECT_FALSE(app->word_import);

  app->page_action(PageAction::ImportWords);
  frame();
  click("keep unique");
  // The click leaves keep_unique false for the import that follows.
  EXPECT_FALSE(app->word_import->keep_unique);
  click("导入");
  const auto* busy = open<dialog::Busy>();
  ASSERT_TRUE(busy);
  // The Busy dialog stays up while the job is held.
  EXPECT_EQ(busy->text, "正在导入…");
  join();
  // After join, this frame takes in the job's result and replaces Busy with the message.
  frame();
  const auto* done = open<dialog::Message>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->title, "已导入 2 个词");
}

TEST_F(LibraryDialogs, ACodeTableConfirmation) {
  // The third line has no code, so 2 entries are counted and one line is skipped.
  put_file(data / "t.txt", "天界 gdlw\n世空 anpw\n坏行\n");
  chosen = {data / "t.txt"};
  app->page_action(PageAction::ImportCodeTable);
  frame();
  frame();
  EXPECT_TRUE(h.find("按文件里的编码导入 2 条？"));
  EXPECT_TRUE(h.find("例如：天界 gdlw、世空 anpw。另有 1 行不是「词语 编码」格式，会跳过。"));
  click("导入");
  ASSERT_TRUE(open<dialog::Busy>());
  join();
  frame();
  ASSERT_TRUE(open<dialog::Message>());
  EXPECT_EQ(open<dialog::Message>()->title, "已导入 2 条");
}

TEST_F(LibraryDialogs, TheDiscoverDialogsChoiceStartsTheAnalysis) {
  app->page_action(PageAction::DiscoverWords);
  frame();
  frame();
  click("选择文件…");
  EXPECT_TRUE(open<dialog::Discover>()) << "nothing chosen: the dialog stays and nothing starts";
  EXPECT_FALSE(app->jobs_running());

  std::filesystem::create_directories(data / "docs");
  std::string text;
  // The same sentence six times, so the analysed text repeats its words.
  for (int i = 0; i < 6; ++i) text += "今天去临溪园区看看。";
  put_file(data / "docs" / "a.txt", text);
  // The chosen path is a folder and goes through the folder button.
  chosen = {data / "docs"};
  click("选择文件夹…");
  ASSERT_TRUE(open<dialog::Busy>());
  EXPECT_EQ(open<dialog::Busy>()->text, "正在分析文档…");
  join();
  frame();
  // A second frame after the result, before the reopened dialog's contents are searched.
  frame();
  ASSERT_TRUE(open<dialog::Discover>());
  ASSERT_TRUE(app->discovery && app->discovery->result);
  EXPECT_TRUE(h.find("完成"));
  EXPECT_FALSE(h.find("选择文件…")) << "one analysis per opening";
  click("完成");
  // Closing the dialog also drops the discovery state.
  EXPECT_FALSE(app->discovery);
}

}  // namespace
}  // namespace kovra::settings
