/*
 * Checks Windows-style quoting of single arguments and of whole command lines.
 */
#include "desktop/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra::desktop {
namespace {

TEST(CommandLine, QuotesTheProgramAndEachArgument) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  // Quotes are added only for empty arguments or ones containing a space or a quote. Backslashes
  // double only before a quote, including the closing one. For example, a trailing backslash in a
  // quoted argument becomes two, while an unquoted path keeps its single backslashes.
  const Case cases[] = {
      {"--page", "--page"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {"中文", "中文"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted) << c.arg;
  const std::vector<std::string> args{"--page", "词库 设置"};
  // The program path is always quoted, even without spaces. Arguments follow, separated by single
  // spaces.
  EXPECT_EQ(command_line(platform::path_from_utf8("/opt/Tarnix 2/tarnix-settings.exe"), args),
            "\"/opt/Tarnix 2/tarnix-settings.exe\" --page \"词库 设置\"");
  EXPECT_EQ(command_line(platform::path_from_utf8("/opt/tarnix-server.exe"), {}), "\"/opt/tarnix-server.exe\"");
  // A selected word that looks like options, quotes and backslashes stays one argument.
  const std::vector<std::string> lookup{"--dictionary", "--query", "a \"b\" c\\ d\\\\\"e\\"};
  EXPECT_EQ(command_line(platform::path_from_utf8("/opt/tarnix-settings.exe"), lookup),
            "\"/opt/tarnix-settings.exe\" --dictionary --query \"a \\\"b\\\" c\\ d\\\\\\\\\\\"e\\\\\"");
}

}  // namespace
}  // namespace kovra::desktop
