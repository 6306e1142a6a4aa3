#include "shot/text.h"

#include <gtest/gtest.h>

namespace shot {
namespace {

// Blank is Unicode white space, not only the ASCII blanks: a text of
// ideographic spaces shows nothing either.
TEST(Blank, UnicodeWhiteSpace) {
  struct Case {
    const char* text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\u3000\u3000", true},                    // ideographic spaces
      {"\u00A0\u2003\u202F\u205F\u1680", true},  // no-break and typographic spaces
      {"\u0085\u2028\u2029", true},              // NEL, line and paragraph separators
      {"\u3000字", false},
      {" a ", false},
      {"\xE3\x80", false},  // a cut ideographic space is a replacement mark
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
}

}  // namespace
}  // namespace shot
