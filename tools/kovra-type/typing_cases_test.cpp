// Typing cases of the input processor driven through kovra-type: timed
// request lines in, and the action lists of the answers compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "session.h"
#include "testing/pinyin_fixture.h"
#include "testing/scratch.h"

namespace kovra::type_tool {
namespace {

namespace fs = std::filesystem;

// Only the shift flag varies; ctrl, alt and meta are always false.
std::string mods_json(bool shift) {
  return std::string(R"({"shift":)") + (shift ? "true" : "false") + R"(,"ctrl":false,"alt":false,"meta":false})";
}
// ch is pasted into the JSON unescaped. Callers here pass only letters and a space, which need no
// escaping.
std::string key_line(std::string_view ch, double now, bool shift = false) {
  return R"({"Process":{"ev":{"Key":{"key":{"Char":")" + std::string(ch) + R"("},"mods":)" + mods_json(shift) +
         R"(}},"now":)" + std::to_string(now) + "}}";
}
// A left Shift press (down true) or release (down false) at time `now`.
std::string shift_line(bool down, double now) {
  return std::string(R"({"Process":{"ev":{"Shift":{"left":true,"down":)") + (down ? "true" : "false") + R"(,"mods":)" +
         mods_json(false) + R"(}},"now":)" + std::to_string(now) + "}}";
}

// "handled" and "actions" of an Output answer line.
std::string out_part(const std::string& line) {
  const std::size_t start = line.find(R"({"handled")");
  const std::size_t end = line.find(R"(,"ui":)");
  if (start == std::string::npos || end == std::string::npos) return line;
  return line.substr(start, end - start);
}

// The table has a single row, so "wqvb" is the only complete code.
class TypingCases : public ::testing::Test {
 protected:
  void SetUp() override { testing::put_file(install_.models() / "wubi86.tsv", "wqvb\t你好\t100\n"); }
  // The "out" part of each answer line.
  std::vector<std::string> type(const std::vector<std::string>& lines) {
    std::vector<platform::Path> models{dir_ / "models"};
    Processor p = Processor::open(models, dir_ / "user");
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    std::istringstream in(input);
    std::ostringstream out, err;
    EXPECT_EQ(run(p, in, out, err), 0) << err.str();
    std::vector<std::string> parts;
    std::istringstream answers(out.str());
    for (std::string line; std::getline(answers, line);) parts.push_back(out_part(line));
    return parts;
  }

  testing::ScratchInstall install_{"type-cases"};
  fs::path dir_ = install_.path();
};

// After "w" the panel shows 你好 with "qvb" as its hint. The fourth letter completes the only code,
// so that answer shows the composition "wqvb", then hides the panel, clears it and commits 你好.
TEST_F(TypingCases, FourthLetterOfAOneRowTableCommits) {
  const auto out = type({key_line("w", 10.0), key_line("q", 10.1), key_line("v", 10.2), key_line("b", 10.3)});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0],
            R"({"handled":true,"actions":[{"Composition":"w"},{"ShowPanel":{"items":[{"text":"你好","hint":"qvb"}],)"
            R"("page_offset":0,"total":1,"has_prev":false,"has_next":false,"associations":false,"no_first":false,)"
            R"("gloss":null}}]})");
  EXPECT_EQ(out[3],
            R"({"handled":true,"actions":[{"Composition":"wqvb"},"HidePanel",{"Composition":""},{"Commit":"你好"}]})");
}

// The press lengths are 0.3 s, 1.2 s and 6 s. The presses (out[0], out[2], out[4]) are not acted
// on; only out[0] is checked here. The 0.3 s tap switches to English, the 1.2 s hold does nothing,
// and the 6 s hold switches back to 中.
TEST_F(TypingCases, ShiftTapTimings) {
  const auto out = type({shift_line(true, 10.0), shift_line(false, 10.3), shift_line(true, 20.0),
                         shift_line(false, 21.2), shift_line(true, 30.0), shift_line(false, 36.0)});
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], R"({"handled":false,"actions":[]})");
  EXPECT_EQ(out[1], R"({"handled":true,"actions":["HidePanel",{"Composition":""},{"Indicator":"英"}]})");
  EXPECT_EQ(out[3], R"({"handled":false,"actions":[]})");                   // held 1.2 s
  EXPECT_EQ(out[5], R"({"handled":true,"actions":[{"Indicator":"中"}]})");  // held 6 s
}

// Shift+Space switches to full width. The test expects the next shifted key, 0.2 s later, to
// commit the space as typed and then "A".
TEST_F(TypingCases, WidthSwitchAndItsUndo) {
  const auto out = type({key_line(" ", 10.0, true), key_line("A", 10.2, true)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"handled":true,"actions":[{"Indicator":"全角"}]})");
  EXPECT_EQ(out[1], R"({"handled":true,"actions":[{"Commit":" "},{"Commit":"A"}]})");
}

// A Pinyin answer carries the letters typed beside the syllables it shows,
// and only when the two differ.
TEST_F(TypingCases, PinyinAnswersCarryTheLettersTyped) {
  // The fixture language model image plus settings.json select the Pinyin scheme for this user
  // folder.
  testing::put_file(install_.models() / "pinyin-lm.bin", testing::fixture_image());
  testing::put_file(dir_ / "user" / "settings.json", R"({"inputScheme":"pinyin"})");
  const auto out =
      type({key_line("n", 10.0), key_line("i", 10.1), key_line("h", 10.2), key_line("a", 10.3), key_line("o", 10.4)});
  ASSERT_EQ(out.size(), 5u);
  // rfind(prefix, 0) == 0 is a starts-with test. The answer for "n" has no "typed" field, since it
  // ends in "]}".
  EXPECT_EQ(out[0].rfind(R"({"handled":true,"actions":[{"Composition":"n"},)", 0), 0u) << out[0];
  EXPECT_EQ(out[0].substr(out[0].size() - 2), "]}") << out[0];
  EXPECT_EQ(out[4].rfind(R"({"handled":true,"actions":[{"Composition":"ni'hao"},)", 0), 0u) << out[4];
  // The last 18 characters are exactly ],"typed":"nihao"}. The shown "ni'hao" differs from the
  // letters typed, so they are carried.
  EXPECT_EQ(out[4].substr(out[4].size() - 18), R"(],"typed":"nihao"})") << out[4];
}

}  // namespace
}  // namespace kovra::type_tool
