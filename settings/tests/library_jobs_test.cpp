/*
 * Tests the library tools of AppModel without drawing anything. A page action asks the file
 * dialog, parses the chosen file into a pending import or a message, and a start call hands the
 * import to a job. After the job, poll_jobs turns its Outcome into a Message dialog. spawn starts
 * each job on a real thread at once and join waits for them all, so a result is polled only after
 * join. shown reduces the open dialog to "title: text" for a Message and to the variant index
 * otherwise. The tests also cover cancelled dialogs, binary tables, one import replacing another,
 * concurrent local adds, discovery, the manager and the word-book export.
 */
#include "settings/library_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fakes.h"
#include "kovra/lexicon/gloss.h"
#include "settings/model.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::read_or_missing;
using kovra::testing::ScratchFolder;
using testing::FakeServer;
using testing::FakeSystem;

// The window's core with the library tools wired to fakes: a scripted file
// dialog and job threads that the test joins.
class LibraryTools : public ::testing::Test {
 protected:
  ScratchFolder data{"library-tools"};
  FakeSystem system;
  FakeServer server;
  // Threads started by spawn, joined by join and again at teardown.
  std::vector<std::thread> threads;
  // Each file-dialog request is recorded, so the tests can check its filters, titles and folder
  // flag.
  std::vector<PickFilesRequest> asked;
  std::vector<platform::Path> chosen;  // what the next file dialog returns
  // The save dialog's answer; empty stands for a cancelled dialog.
  std::optional<platform::Path> save_to;

  void SetUp() override {
    std::filesystem::copy(TARNIX_SETTINGS_FIXTURES "/library", data.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { join(); }
  void join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  AppModel make() {
    Services s = testing::fake_services(server, system);
    // Unlike the dialogs test, each job starts running as soon as it is spawned.
    s.spawn = [this](std::function<void()> body) { threads.emplace_back(std::move(body)); };
    s.pickers.pick_files = [this](const PickFilesRequest& r) {
      asked.push_back(r);
      return chosen;
    };
    s.pickers.pick_save_file = [this](const SaveFileRequest&) { return save_to; };
    return AppModel(data.path(), Page::Library, std::move(s), false);
  }
  platform::Path file(std::string_view name, std::string_view bytes) {
    put_file(data / std::string(name), bytes);
    return data / std::string(name);
  }
  static std::string shown(const AppModel& app) {
    if (!app.dialog()) return "none";
    if (const auto* m = std::get_if<dialog::Message>(&*app.dialog())) return m->title + ": " + m->text;
    // Any dialog other than a Message is shown by its variant index, such as "#8".
    return "#" + std::to_string(app.dialog()->index());
  }
};

TEST_F(LibraryTools, AWordListImportFromTheButtonToTheMessage) {
  AppModel app = make();
  chosen = {file("words.txt", "天界\n世空\n你好\n")};
  app.page_action(PageAction::ImportWords);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].pattern, "*.scel;*.yaml;*.txt;*.dic;*.csv");
  EXPECT_EQ(shown(app), "#8");
  ASSERT_TRUE(app.word_import);
  // One line per chosen file, with its kind and word count.
  EXPECT_EQ(app.word_import->lines, (std::vector<std::string>{"words.txt（文本词表，3 个词）"}));

  app.word_import->keep_unique = false;
  ASSERT_TRUE(app.start_pending_word_import());
  // Starting moves the pending import into the job.
  EXPECT_FALSE(app.word_import) << "the job took it";
  EXPECT_TRUE(app.jobs_running());
  join();
  // poll_jobs collects the finished job and opens its message.
  app.poll_jobs();
  EXPECT_FALSE(app.jobs_running());
  // 你好 is already in the fixture dictionary, so of 3 words, 2 are added and 1 exists.
  EXPECT_EQ(shown(app), "已导入 2 个词: 已存在 1 个，含无法编码的字 0 个。导入的词可在「管理用户词库」里查看或清空。");
  const std::string dict = read_or_missing(data / "user_dict.tsv");
  EXPECT_NE(dict.find("天界"), std::string::npos) << dict;
  EXPECT_NE(dict.find("世空"), std::string::npos) << dict;

  // A cancelled file dialog changes nothing: no dialog, the old import kept.
  app.word_import = WordImport{{"旧的"}, {}, {}, true};
  // An unrelated open dialog, so a cancel that changed nothing leaves it showing.
  app.open_dialog(dialog::Feedback{});
  chosen.clear();
  app.page_action(PageAction::ImportWords);
  EXPECT_EQ(shown(app), "#4");
  EXPECT_EQ(app.word_import->words, std::vector<std::string>{"旧的"});
  // Nothing usable: the failures in a message.
  chosen = {file("none.txt", "abc\n")};
  app.page_action(PageAction::ImportWords);
  // A file with no Chinese word of two characters or more gives a message and no confirmation.
  EXPECT_EQ(shown(app), "没有可导入的词: 无法读取「none.txt」：文件里没有找到两个字以上的中文词。");
}

TEST_F(LibraryTools, ACodeTableImportAndTheBinaryTable) {
  AppModel app = make();
  // The .mb file is refused with advice to export text, and no import is left pending.
  chosen = {file("old.mb", "binary")};
  app.page_action(PageAction::ImportCodeTable);
  EXPECT_EQ(shown(app),
            "暂不支持 .mb 码表: 请先用原输入法把码表导出成文本（每行「词语 编码」或「编码 词语」）再导入。");
  EXPECT_FALSE(app.code_table_import);

  // One line gives the word first and one gives the code first; one of the two entries is already
  // in the table.
  chosen = {file("table.txt", "天空 gdpw\nxyzw 林园\n")};
  app.page_action(PageAction::ImportCodeTable);
  EXPECT_EQ(shown(app), "#9");
  ASSERT_TRUE(app.start_pending_code_table_import());
  join();
  app.poll_jobs();
  EXPECT_EQ(shown(app), "已导入 1 条: 码表里已有 1 条。导入的条目可在「管理用户词库」里查看或清空。");
  // Starting clears the pending import, so a second start has nothing to send.
  EXPECT_FALSE(app.start_pending_code_table_import()) << "nothing pending any more";
}

TEST_F(LibraryTools, ASecondImportReplacesTheFirstWhoseResultIsLost) {
  server.mode = FakeServer::Mode::Answers;
  // Every request, from either import, is answered with 7 added.
  server.answer = ipc::RespText{to_json_text(Outcome{true, "", 7, 0, 0, 0, 0, 0})};
  AppModel app = make();
  app.word_import = WordImport{{"天界"}, {}, {}, true};
  app.start_pending_word_import();
  join();  // the first result waits in a channel that is about to be dropped
  app.code_table_import = CodeTableImport{{{"gdlw", "天界"}}, {}, 0};
  // Starting the second job replaces the first job's channel, so its result is never polled.
  app.start_pending_code_table_import();
  join();
  app.poll_jobs();
  // The code-table wording shows that the surviving result is the second import's.
  EXPECT_EQ(shown(app), "已导入 7 条: 码表里已有 0 条。导入的条目可在「管理用户词库」里查看或清空。");
  // A second poll finds nothing left and no job running.
  app.poll_jobs();
  EXPECT_FALSE(app.jobs_running());
  // Both imports still reached the server.
  EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(LibraryTools, LocalChangesFromSeveralThreadsAreAllKept) {
  // An import job and the window's manager, both without a server.
  AppModel app = make();
  // One access object is shared by reference by all four threads.
  const LibraryAccess access = app.library_access();
  const std::vector<std::string> words = {"天界", "世空", "林园", "溪区"};
  std::vector<std::thread> adders;
  // The four adds apply and save locally at the same time, and each must report ok.
  for (const std::string& w : words) adders.emplace_back([&access, w] { EXPECT_TRUE(access.send(OpAddWord{w}).ok); });
  for (std::thread& t : adders) t.join();
  const std::string dict = read_or_missing(data / "user_dict.tsv");
  // Every word is in the saved file, so no add overwrote another's change.
  for (const std::string& w : words) EXPECT_NE(dict.find(w), std::string::npos) << w << "\n" << dict;
}

TEST_F(LibraryTools, DiscoveryRunsOnTheJobAndReopensItsDialog) {
  AppModel app = make();
  app.page_action(PageAction::DiscoverWords);
  EXPECT_EQ(shown(app), "#11");
  ASSERT_TRUE(app.discovery);

  std::string text;
  for (int i = 0; i < 6; ++i) text += "今天去临溪园区看看。";
  chosen = {file("notes.txt", text)};
  // true asks for a folder, titled 选择文件夹.
  std::vector<platform::Path> paths = app.pick_documents(true);
  EXPECT_TRUE(asked.back().pick_folder);
  EXPECT_EQ(asked.back().title, "选择文件夹");
  paths = app.pick_documents(false);
  EXPECT_EQ(asked.back().title, "选择文档");
  // Picking documents uses two filters.
  EXPECT_EQ(asked.back().filters.size(), 2u);

  // Busy is opened first, as the dialog's button does before it starts the analysis.
  app.open_dialog(dialog::Busy{"正在分析文档…"});
  app.start_document_discovery(paths);
  join();
  app.poll_jobs();
  // When the result arrives, Busy is replaced by the discovery dialog again.
  EXPECT_EQ(shown(app), "#11");
  ASSERT_TRUE(app.discovery && app.discovery->result);
  EXPECT_EQ(app.discovery->result->documents, 1u);
}

TEST_F(LibraryTools, TheManagerAndTheWordBookExport) {
  AppModel app = make();
  app.apply_open_mode("user-dict");
  EXPECT_EQ(shown(app), "#7");
  ASSERT_TRUE(app.user_dict);
  // The manager's rows are loaded when it opens, not on a later frame.
  EXPECT_EQ(app.user_dict->rows.size(), 6u) << "filled at once";

  // An empty book asks for no file.
  app.page_action(PageAction::ExportAnki);
  EXPECT_EQ(shown(app), "导出生词本: 生词本还是空的：输入时按 Ctrl+B 把单词加进来。");
  {
    VocabBook book = VocabBook::load(data / "vocab.tsv");
    ASSERT_TRUE(book.add("苹果", GlossEntry{"apple", "", 1, ""}, 1700000000));
  }
  app.open_dialog(dialog::Feedback{});
  app.page_action(PageAction::ExportAnki);
  // A cancelled save dialog opens nothing, and the earlier dialog stays.
  EXPECT_EQ(shown(app), "#4") << "cancelled: nothing shown";
  save_to = data / "out.csv";
  app.page_action(PageAction::ExportAnki);
  // The CSV starts with the UTF-8 byte order mark.
  EXPECT_EQ(read_or_missing(data / "out.csv").substr(0, 3), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace kovra::settings
