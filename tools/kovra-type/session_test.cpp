// kovra-type end to end: request lines in, answer lines out.
#include "session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "kovra/base/platform.h"
#include "testing/scratch.h"

namespace kovra::type_tool {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch install whose models folder holds a four-row Wubi table, so 工 can
// be reached both by "a" and by "aaaa".
class TypeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows are code, text and weight. For the code "a", 工 (weight 100) is listed before 式 (weight
    // 90), which is the order the first test expects.
    testing::put_file(install_.models() / "wubi86.tsv", "a\t工\t100\naa\t式\t90\naaaa\t工\t80\nwqvb\t你好\t100\n");
  }
  // Each call opens a new Processor on the same folders. State carries from one call to the next
  // only through what a session saved into dir_/user.
  Processor open() {
    std::vector<platform::Path> models{dir_ / "models"};
    return Processor::open(models, dir_ / "user");
  }
  // Runs one whole session over the given input. run itself saves at the end, so the user files
  // exist once this returns.
  int run_lines(const std::string& input, std::string& out, std::string& err) {
    Processor p = open();
    std::istringstream in(input);
    std::ostringstream o, e;
    int rc = run(p, in, o, e);
    out = o.str();
    err = e.str();
    return rc;
  }

  // install_ is declared before dir_, so it is built first. dir_'s initializer reads
  // install_.path(), which depends on that order.
  testing::ScratchInstall install_{"type"};
  fs::path dir_ = install_.path();
};

// The plain "a" key with every modifier off, at a fixed Unix time. Several tests reuse it.
const char* kProcessA =
    R"({"Process":{"ev":{"Key":{"key":{"Char":"a"},"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":1700000000.0}})";

// One request line gives one answer line. That line holds the action list (the composition, then
// the panel) followed by the whole ui state.
TEST_F(TypeSession, ProcessTheLetterA) {
  std::string out, err;
  EXPECT_EQ(run_lines(std::string(kProcessA) + "\n", out, err), 0) << err;
  EXPECT_EQ(
      out,
      R"({"Output":{"out":{"handled":true,"actions":[{"Composition":"a"},{"ShowPanel":{"items":[{"text":"工","hint":null},{"text":"式","hint":"a"}],"page_offset":0,"total":2,"has_prev":false,"has_next":false,"associations":false,"no_first":false,"gloss":null}}]},"ui":{"vertical":false,"font_px":16,"chinese":true,"pinyin":false,"traditional":false,"punctuation":true,"full_width":false,"gloss":false,"verbose_perf":false,"word":{"chinese":true,"pinyin":false}}}})"
      "\n");
  EXPECT_EQ(err, "");
}

// Wants and TestKey are answered without acting on the key. The second line ends in CRLF, which
// run strips before decoding. The bad line is reported on err and sets status 1, but the loop goes
// on, so ToggleMode is still answered.
TEST_F(TypeSession, WantsTestKeyToggleModeAndABadLine) {
  std::string input =
      R"({"Wants":{"ev":{"Shift":{"left":true,"down":false,"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":5.0}})"
      "\n"
      R"({"TestKey":{"ev":{"Key":{"key":{"Char":"a"},"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":6.0}})"
      "\r\n"
      "not json\n"
      R"({"ToggleMode":{"now":7.0}})"
      "\n";
  std::string out, err;
  EXPECT_EQ(run_lines(input, out, err), 1);
  EXPECT_EQ(
      out,
      "{\"Wants\":true}\n{\"Wants\":true}\n"
      R"({"Output":{"out":{"handled":true,"actions":["HidePanel",{"Composition":""},{"Indicator":"英"}]},"ui":{"vertical":false,"font_px":16,"chinese":false,"pinyin":false,"traditional":false,"punctuation":true,"full_width":false,"gloss":false,"verbose_perf":false}}})"
      "\n");
  // This is the decoder's message for "not json". Only the refused line writes to err.
  EXPECT_EQ(err, "expected ident at line 1 column 2\n");
}

// A space after "a" commits the first candidate, 工. End of input then saves, which creates
// stats.json.
TEST_F(TypeSession, EndOfInputSaves) {
  std::string out, err;
  std::string input =
      std::string(kProcessA) + "\n" +
      R"({"Process":{"ev":{"Key":{"key":{"Char":" "},"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":1700000001.0}})" +
      "\n";
  EXPECT_EQ(run_lines(input, out, err), 0) << err;
  EXPECT_NE(out.find(R"({"Commit":"工"})"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir_ / "user" / "stats.json"));
}

// Quit stops the loop, so the final "a" line is never read. Only the first answer and the three Ok
// lines appear. The save at the end writes the reset statistics as "{}".
TEST_F(TypeSession, ResetStatsClearLearnedAndQuit) {
  std::string out, err;
  std::string input = std::string(kProcessA) + "\n\"ResetStats\"\n\"ClearLearned\"\n\"Quit\"\n" + kProcessA + "\n";
  EXPECT_EQ(run_lines(input, out, err), 0) << err;
  // Nothing is answered after Quit.
  EXPECT_EQ(out.substr(out.find('\n') + 1), "\"Ok\"\n\"Ok\"\n\"Ok\"\n");
  EXPECT_EQ(platform::read_file(dir_ / "user" / "stats.json").value_or("missing"), "{}");
}

// The second run_lines opens a fresh Processor. The last check therefore passes only if the added
// word was saved into the user folder.
TEST_F(TypeSession, LibraryAndUserWordsGoThroughTheRequestHandler) {
  // 工式 gets its phrase code from 工 (aaaa) and 式 (aa): a word the user adds
  // is listed, and the added word survives into the next session.
  std::string out, err;
  EXPECT_EQ(run_lines("{\"Library\":{\"op\":\"addWord\",\"text\":\"工式\"}}\n"
                      "{\"UserWords\":{\"query\":\"\"}}\n",
                      out, err),
            0)
      << err;
  auto lines = out.find('\n');
  ASSERT_NE(lines, std::string::npos);
  // The Library answer carries its result as a JSON string, so the quotes around ok appear
  // escaped.
  EXPECT_NE(out.find("\\\"ok\\\":true"), std::string::npos) << out;
  // The search starts after the first newline, so the match must come from the UserWords answer.
  EXPECT_NE(out.find("工式", lines), std::string::npos) << out;
  EXPECT_EQ(run_lines("{\"UserWords\":{\"query\":\"工\"}}\n", out, err), 0) << err;
  EXPECT_NE(out.find("工式"), std::string::npos) << out;
}

}  // namespace
}  // namespace kovra::type_tool
