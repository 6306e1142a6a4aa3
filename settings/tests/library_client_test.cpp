/*
 * Tests send_library_op, which hands a library operation to the input-method server or, when none
 * is running, applies it to the files in the data folder. Each test sets FakeServer's mode and
 * answer, then calls send. The checks cover three cases. With no server, the change lands in
 * user_dict.tsv and the next call reads the files again. With a server, its answer is returned as
 * is and nothing is written here. Silence, a busy server or an answer that cannot be parsed all
 * become failures. Import operations are also given a longer read limit than a single added word.
 */
#include "settings/library_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fakes.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::read_or_missing;
using kovra::testing::ScratchFolder;
using testing::FakeServer;

// A fixed clock value, passed to every send so that each run sees the same time.
constexpr double kNow = 1760000000.0;

class LibraryClient : public ::testing::Test {
 protected:
  ScratchFolder data{"library-client"};
  FakeServer server;

  void SetUp() override {
    // Enough of a Wubi table to encode 你好 (wqvb).
    std::filesystem::create_directories(data / "models");
    // Rows are code, word and a number, separated by tabs; the lookup loader test reads the same
    // third column as the table weight.
    put_file(data / "models" / "wubi86.tsv", "wqiy\t你\t100\nvbg\t好\t100\n");
  }
  // Every test goes through here with the same scratch folder, an empty optional and kNow, so only
  // the op and the fake's mode differ between calls.
  Outcome send(Op op) { return send_library_op(server, data.path(), std::nullopt, std::move(op), kNow); }
  // A file that was never written reads as "<missing>", which the server tests compare against.
  std::string user_dict() { return read_or_missing(data / "user_dict.tsv"); }
};

TEST_F(LibraryClient, WithoutAServerTheOperationIsAppliedAndSavedHere) {
  // NotRunning is the only mode that sends the client down the local apply-and-save path.
  server.mode = FakeServer::Mode::NotRunning;
  Outcome o = send(OpAddWord{"你好"});
  EXPECT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.added, 1u);
  EXPECT_NE(user_dict().find("你好"), std::string::npos) << user_dict();

  // The next call reads the files again: the word is there to remove.
  Outcome removed = send(OpRemove{{Item{"你好", "wqvb", false}}});
  EXPECT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(removed.removed, 1u);
  EXPECT_EQ(user_dict().find("你好"), std::string::npos) << user_dict();
}

TEST_F(LibraryClient, AFailedLocalSaveIsAFailure) {
  server.mode = FakeServer::Mode::NotRunning;
  // A folder where the file should be: the save cannot replace it.
  std::filesystem::create_directories(data / "user_dict.tsv");
  Outcome o = send(OpAddWord{"你好"});
  EXPECT_FALSE(o.ok);
  // The failure carries the save-failed text rather than a generic message.
  EXPECT_NE(o.message.find("保存失败"), std::string::npos) << o.message;
  // The folder is left in place, so the failed save did not clear the way first.
  EXPECT_TRUE(std::filesystem::is_directory(data / "user_dict.tsv"));
}

TEST_F(LibraryClient, TheServersOutcomeIsFinalAndNothingIsAppliedHere) {
  server.mode = FakeServer::Mode::Answers;
  // The third and fourth numbers are added and existing, as the array answer below shows.
  const Outcome refused{false, "无法添加「你好」：这个词已经在码表或用户词库里了。", 0, 0, 0, 0, 0, 0};
  server.answer = ipc::RespText{to_json_text(refused)};
  // The whole Outcome is compared, so the server's refusal comes back field for field.
  EXPECT_EQ(send(OpAddWord{"你好"}), refused);
  ASSERT_EQ(server.requests.size(), 1u);
  // The request is JSON text naming the op and its word.
  EXPECT_NE(server.requests[0].find(R"({"op":"addWord","text":"你好"})"), std::string::npos) << server.requests[0];

  // An array answer without "conflicting" reads as well.
  server.answer = ipc::RespText{R"([true,"已导入",3,1,0,0,0])"};
  Outcome imported = send(OpImportCodeTable{{{"wqvb", "你好"}}});
  EXPECT_TRUE(imported.ok);
  EXPECT_EQ(imported.added, 3u);
  EXPECT_EQ(imported.existing, 1u);
  // The imported counts come only from the answer; no local file was created.
  EXPECT_EQ(user_dict(), "<missing>");
}

TEST_F(LibraryClient, ARunningServerWithoutAUsableAnswerIsAFailureNeverALocalApply) {
  struct Case {
    FakeServer::Mode mode;
    std::optional<ipc::Response> answer;
    std::string message_start;
  };
  // Each row must fail: silence, a busy server, non-JSON text, a count written as 1.0 instead of
  // an integer, and a RespOk reply that carries no text.
  const Case cases[] = {
      {FakeServer::Mode::Silent, std::nullopt, "输入法没有响应，这次的改动可能没有完成，请稍后再试（"},
      {FakeServer::Mode::Busy, std::nullopt, "输入法没有响应，这次的改动可能没有完成，请稍后再试（"},
      {FakeServer::Mode::Answers, ipc::RespText{"oops"}, "输入法的回答无法识别，这次的改动可能没有完成。"},
      {FakeServer::Mode::Answers, ipc::RespText{R"({"ok":true,"message":"x","added":1.0})"},
       "输入法的回答无法识别，这次的改动可能没有完成。"},
      {FakeServer::Mode::Answers, ipc::RespOk{}, "输入法的回答无法识别，这次的改动可能没有完成。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_start);
    server.mode = c.mode;
    server.answer = c.answer;
    Outcome o = send(OpAddWord{"你好"});
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.message.starts_with(c.message_start)) << o.message;
    // The silent and busy prefixes end in an open parenthesis, so this also checks that the
    // appended detail is closed off with a full stop.
    EXPECT_TRUE(o.message.ends_with("。")) << o.message;
    EXPECT_EQ(o.added, 0u);
    EXPECT_EQ(user_dict(), "<missing>") << "a running server stays the only writer";
  }
}

TEST_F(LibraryClient, ImportsGetALongerAnswerLimit) {
  // A silent server makes each read wait out its whole limit, and the fake records that limit in
  // read_waits.
  server.mode = FakeServer::Mode::Silent;
  auto longest_wait = [&](Op op) {
    server.read_waits.clear();
    (void)send(std::move(op));
    // No recorded read gives 0, so a send that never reached the read step fails both bounds
    // below.
    return server.read_waits.empty() ? 0u : *std::max_element(server.read_waits.begin(), server.read_waits.end());
  };
  EXPECT_LE(longest_wait(OpAddWord{"你好"}), 10000u);
  // A single added word waits more than 9000 and at most 10000 units.
  EXPECT_GT(longest_wait(OpAddWord{"你好"}), 9000u);
  for (Op op :
       {Op(OpImport{{"你好"}, false}), Op(OpImportCodeTable{{{"wqvb", "你好"}}}), Op(OpAddDiscovered{{"你好"}})}) {
    SCOPED_TRACE(op_name(op));
    // Word imports, code-table imports and discovered-word adds each wait more than 50000.
    EXPECT_GT(longest_wait(op), 50000u);
  }
  // Only the read limit changes; the connect limit stays at kConnectSeconds.
  EXPECT_EQ(server.connect_timeouts.back(), kConnectSeconds);
}

}  // namespace
}  // namespace kovra::settings
