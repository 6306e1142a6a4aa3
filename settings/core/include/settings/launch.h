// The command line of tarnix-settings: which of its four starts a run makes
// (a test mode, bringing an open word-lookup window forward, the word-lookup
// window, the settings window) and the options each window takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovra::settings {

// The pages of the settings window, in navigation order; what each one is
// (its name, title, icon and sections) is its row of page_specs().
enum class Page { General, Wubi, Pinyin, Library, Vocab, Appearance, Keys, Stats, About };
inline constexpr int kPageCount = 9;

// Exact, case-sensitive: "general", "wubi", ... "about".
std::optional<Page> parse_page_name(std::string_view name);
std::string_view page_name(Page page);

enum class ReadChoice { None, Chinese, English };
enum class TestMode { Feedback, Library, Download };

struct LaunchOptions {
  // Settings window.
  Page start_page = Page::General;
  std::optional<std::string> open_mode;  // "update", "feedback" or "user-dict"
  std::optional<std::string> fake_update;
  bool offer = false;
  bool sources = false;  // the about page shows its details from the start
  // Both windows.
  std::optional<std::string> screenshot;
  // Word-lookup window.
  std::optional<std::string> query;
  std::optional<std::string> dict_log;
  bool with_tarnix = false;
  ReadChoice read = ReadChoice::None;
};

enum class LaunchKind { TestMode, Lookup, Settings };

struct Launch {
  LaunchKind kind = LaunchKind::Settings;
  TestMode test_mode = TestMode::Feedback;  // with LaunchKind::TestMode
  std::string test_output;                  // the file that receives the result
  // Lookup without --screenshot: an open "中英查词" window is brought to the
  // front instead, when there is one.
  bool reuse_open_lookup = false;
  LaunchOptions options;
};

// `args` holds the program path first. Every option is one whole argument,
// matched exactly; only its first occurrence counts. A value is the argument
// after the option, taken as it is even when it starts with "--"; an option
// whose value is missing (it is the last argument) counts as absent.
Launch parse_launch_options(std::span<const std::string> args);

}  // namespace kovra::settings
