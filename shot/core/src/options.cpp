/*
 * Parses the command line. parse_options looks for each option name after the program path, and
 * the first mode found wins; parse_unsigned checks the --resident PID.
 */
#include "shot/options.h"

namespace shot {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    // Overflow is tested before multiplying: with max 255, "255" passes (v 25, d 5, (255-5)/10 =
    // 25), while "256" is refused because (255-6)/10 = 24 is less than 25.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Options parse_options(const std::vector<std::string>& args) {
  // The value right after the first argument equal to the option's name;
  // an option without a following argument counts as absent.
  auto value_of = [&](std::string_view name) -> std::optional<std::string> {
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == name) {
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
      }
    }
    return std::nullopt;
  };
  Options o;
  // A folder value is taken as given, even when empty; an invalid --resident value leaves the mode
  // Plain.
  if (auto f = value_of("--ui-test")) {
    o.mode = Mode::UiTest;
    o.folder = *f;
  } else if (auto a = value_of("--auto-test")) {
    o.mode = Mode::AutoTest;
    o.folder = *a;
  } else if (auto r = value_of("--resident")) {
    if (auto pid = parse_unsigned(*r, 0xFFFFFFFFu)) {
      o.mode = Mode::Resident;
      o.owner_pid = static_cast<std::uint32_t>(*pid);
    }
  }
  return o;
}

}  // namespace shot
