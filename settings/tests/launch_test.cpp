/*
 * Checks how parse_launch_options turns a command line into a Launch, reading each result through
 * describe, which prints the chosen kind and the options it took as one line. Further tests check
 * that page names round trip, and when ScreenshotClock lets a picture be taken.
 */
#include "settings/launch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace kovra::settings {
namespace {

// Splits on whitespace behind a program path, which stands as the first argument the parser
// expects.
std::vector<std::string> line(std::string_view text) {
  std::vector<std::string> args{"tarnix-settings.exe"};
  std::istringstream in{std::string(text)};
  for (std::string a; in >> a;) args.push_back(a);
  return args;
}

std::string describe(const Launch& l) {
  const LaunchOptions& o = l.options;
  std::string s;
  switch (l.kind) {
    case LaunchKind::TestMode: {
      // Indexed by the test_mode value, so this array's order must match the enum's. The early
      // return also keeps any screenshot out of a test-mode line.
      const char* names[] = {"feedback-test", "library-test", "download-test"};
      return std::string(names[static_cast<int>(l.test_mode)]) + " > " + l.test_output;
    }
    case LaunchKind::Lookup:
      // The cases show reuse only when --screenshot is absent.
      s = l.reuse_open_lookup ? "lookup (reuse)" : "lookup";
      if (o.query) s += " query=" + *o.query;
      if (o.dict_log) s += " log=" + *o.dict_log;
      if (o.with_tarnix) s += " with-tarnix";
      // Any choice other than None or Chinese prints as en, so "--read en-us" gives read=en.
      if (o.read != ReadChoice::None) s += o.read == ReadChoice::Chinese ? " read=zh" : " read=en";
      break;
    case LaunchKind::Settings:
      s = "settings page=" + std::string(page_name(o.start_page));
      if (o.open_mode) s += " mode=" + *o.open_mode;
      if (o.fake_update) s += " fake=" + *o.fake_update;
      if (o.offer) s += " offer";
      if (o.sources) s += " sources";
      break;
  }
  if (o.screenshot) s += " shot=" + *o.screenshot;
  return s;
}

TEST(LaunchOptions, EveryCommandLineStartsWhatItNames) {
  struct Case {
    const char* args;
    const char* start;
  } cases[] = {
      {"", "settings page=general"},
      {"--page stats", "settings page=stats"},
      {"--page stats --update", "settings page=stats mode=update"},  // the open mode moves it to about later
      {"--update", "settings page=about mode=update"},
      {"--feedback", "settings page=about mode=feedback"},
      {"--user-dict", "settings page=general mode=user-dict"},
      {"--feedback --update", "settings page=about mode=update"},
      {"--user-dict --feedback", "settings page=about mode=feedback"},
      {"--page Stats", "settings page=general"},  // names are case-sensitive
      {"--page nowhere --feedback", "settings page=about mode=feedback"},
      {"--page", "settings page=general"},                  // a missing value counts as absent
      {"--page about --page wubi", "settings page=about"},  // the first occurrence counts
      {"--offer", "settings page=general offer"},           // without --fake-update no offer opens (SettingsApp)
      {"--fake-update 9.9.9 --offer --sources", "settings page=general fake=9.9.9 offer sources"},
      {"--screenshot --page", "settings page=general shot=--page"},  // a value may begin with "--"
      {"--screenshot out.png --page keys", "settings page=keys shot=out.png"},
      {"--feedback-test", "settings page=general"},  // last argument: ignored
      {"--feedback-test --library-test r.txt", "feedback-test > --library-test"},
      {"--library-test r.txt --feedback-test f.txt", "feedback-test > f.txt"},
      {"--download-test d.txt --dictionary", "download-test > d.txt"},
      {"--library-test", "settings page=general"},
      {"--dictionary", "lookup (reuse)"},
      {"--dictionary --screenshot s.png", "lookup shot=s.png"},
      {"--dictionary --query 苹果 --read zh --with-tarnix", "lookup (reuse) query=苹果 with-tarnix read=zh"},
      {"--dictionary --read en-us --dict-log l.txt", "lookup (reuse) log=l.txt read=en"},
      {"--dictionary --read", "lookup (reuse)"},
      {"--query x", "settings page=general"},  // lookup options without --dictionary do nothing
      // The looked-up word is never an option.
      {"--dictionary --query --screenshot x.png", "lookup (reuse) query=--screenshot"},
      {"--query --library-test r.txt --dictionary", "lookup (reuse) query=--library-test"},
      {"--query --dictionary", "settings page=general"},
      {"--unknown --update", "settings page=about mode=update"},
  };
  // Among the cases, test options beat --dictionary and everything else. --feedback-test wins over
  // --library-test in either order, and a test option given last, without its file, is ignored.
  for (const Case& c : cases) EXPECT_EQ(describe(parse_launch_options(line(c.args))), c.start) << c.args;
}

TEST(LaunchOptions, TheProgramPathIsNoOption) {
  // Without a program path, --update is taken as that path, so nothing is parsed and the defaults
  // remain.
  std::vector<std::string> args{"--update"};
  EXPECT_EQ(describe(parse_launch_options(args)), "settings page=general");
}

TEST(LaunchOptions, PageNamesRoundTrip) {
  for (int i = 0; i < kPageCount; ++i) {
    auto page = static_cast<Page>(i);
    // Every page from 0 to kPageCount - 1 survives page_name then parse_page_name; the empty name
    // and a trailing space are rejected.
    EXPECT_EQ(parse_page_name(page_name(page)), page);
  }
  EXPECT_FALSE(parse_page_name(""));
  EXPECT_FALSE(parse_page_name("general "));
}

}  // namespace
}  // namespace kovra::settings

#include "settings/capture.h"

namespace kovra::settings {
namespace {

TEST(ScreenshotClock, APictureAfterFiveQuietFramesOrAtTheLimit) {
  // frame(quiet, second value) returns true once, when the picture is due.
  ScreenshotClock settings = ScreenshotClock::settings_window();
  int taken_at = 0;
  // Frames 1 and 2 are busy; the picture comes on frame 7, after frames 3 to 7 are quiet.
  for (int i = 1; i <= 10 && !taken_at; ++i)
    if (settings.frame(i > 2, 0)) taken_at = i;
  EXPECT_EQ(taken_at, 7) << "frames 3 to 7 are quiet";
  EXPECT_FALSE(settings.frame(true, 0)) << "one picture";

  ScreenshotClock busy = ScreenshotClock::settings_window();
  int busy_at = 0;
  for (int i = 1; i <= 1000 && !busy_at; ++i)
    if (busy.frame(false, 0)) busy_at = i;
  // A window that never goes quiet is still photographed, on frame 901.
  EXPECT_EQ(busy_at, 901);

  ScreenshotClock lookup = ScreenshotClock::lookup_window();
  // The lookup clock needs no quiet frames: a second argument of 20.9 is refused and 21.0 is
  // accepted.
  EXPECT_FALSE(lookup.frame(false, 20.9));
  EXPECT_TRUE(lookup.frame(false, 21.0));
}

}  // namespace
}  // namespace kovra::settings
