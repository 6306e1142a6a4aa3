// The command line of tarnix-shot: --ui-test DIR, --auto-test DIR,
// --resident PID, tested in that order; the first present decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shot {

enum class Mode { Plain, UiTest, AutoTest, Resident };

struct Options {
  Mode mode = Mode::Plain;
  std::string folder;           // the test modes' folder
  std::uint32_t owner_pid = 0;  // --resident
};

// args include the program path. A --resident value that is missing, empty
// or not an unsigned 32-bit decimal falls back to a plain start.
Options parse_options(const std::vector<std::string>& args);

// Optional leading '+', then only ASCII digits, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace shot
