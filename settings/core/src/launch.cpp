/*
 * Turns the command-line arguments into a Launch: the kind of window to open (settings, lookup or
 * a test mode), its start page and the options it opens with. Args matches options exactly. It
 * skips the program path and the word that follows --query, so a looked-up word can never be
 * mistaken for an option.
 */
#include "settings/launch.h"

#include <array>

#include "settings/pages.h"

namespace kovra::settings {
namespace {

class Args {
 public:
  // The word after "--query" is the looked-up text (a selection passed on by
  // the engine server) and never an option, whatever it looks like.
  explicit Args(std::span<const std::string> args) : args_(args) { word_ = find("--query") + 1; }

  bool has(std::string_view option) const { return find(option) < args_.size(); }
  std::optional<std::string> value(std::string_view option) const {
    std::size_t at = find(option);
    // Returns none when the option is absent or is the last argument. For example, {"prog",
    // "--page"} gives at = 1, and 2 >= 2 gives none.
    if (at + 1 >= args_.size()) return std::nullopt;
    return args_[at + 1];
  }

 private:
  // The first occurrence; the program path at 0 is not an argument.
  std::size_t find(std::string_view option) const {
    for (std::size_t i = 1; i < args_.size(); ++i)
      if (args_[i] == option && i != word_) return i;
    return args_.size();
  }
  std::span<const std::string> args_;
  std::size_t word_ = 0;
};

}  // namespace

// An unknown name gives none, and the start page then falls back to the default.
std::optional<Page> parse_page_name(std::string_view name) {
  for (const PageSpec& p : page_specs())
    if (p.name == name) return p.page;
  return std::nullopt;
}

std::string_view page_name(Page page) { return page_spec(page).name; }

Launch parse_launch_options(std::span<const std::string> args) {
  const Args a(args);
  Launch l;
  LaunchOptions& o = l.options;

  std::optional<Page> page;
  if (auto name = a.value("--page")) page = parse_page_name(*name);
  // A valid --page wins. Otherwise --update or --feedback opens About, and anything else opens
  // General. For example, "--page nosuch --update" starts on About.
  o.start_page = page ? *page : (a.has("--update") || a.has("--feedback")) ? Page::About : Page::General;
  o.screenshot = a.value("--screenshot");
  o.fake_update = a.value("--fake-update");
  // Only one open mode is set, with update taking precedence over feedback, then user-dict.
  if (a.has("--update"))
    o.open_mode = "update";
  else if (a.has("--feedback"))
    o.open_mode = "feedback";
  else if (a.has("--user-dict"))
    o.open_mode = "user-dict";
  o.offer = a.has("--offer");
  o.sources = a.has("--sources");

  constexpr std::array<std::pair<std::string_view, TestMode>, 3> kTests{{
      {"--feedback-test", TestMode::Feedback},
      {"--library-test", TestMode::Library},
      {"--download-test", TestMode::Download},
  }};
  // The first test option in table order that has a value wins and returns before any lookup
  // options are read. A test option given without a value is ignored.
  for (const auto& [option, mode] : kTests) {
    if (auto out = a.value(option)) {
      l.kind = LaunchKind::TestMode;
      l.test_mode = mode;
      l.test_output = *out;
      return l;
    }
  }

  if (a.has("--dictionary")) {
    l.kind = LaunchKind::Lookup;
    // A screenshot run always gets a window of its own rather than reusing an open lookup window.
    l.reuse_open_lookup = !o.screenshot.has_value();
    o.query = a.value("--query");
    o.dict_log = a.value("--dict-log");
    o.with_tarnix = a.has("--with-tarnix");
    // Any --read value other than "zh" means English.
    if (auto read = a.value("--read")) o.read = *read == "zh" ? ReadChoice::Chinese : ReadChoice::English;
    return l;
  }
  l.kind = LaunchKind::Settings;
  return l;
}

}  // namespace kovra::settings
