/*
 * Builds command lines for the C runtime's argument parser. The program path is always quoted, and
 * each argument is returned bare or wrapped in quotation marks with its backslashes escaped.
 */
#include "desktop/command_line.h"

namespace kovra::desktop {

std::string quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quotation mark follows them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string command_line(const platform::Path& program, std::span<const std::string> args) {
  std::string line = "\"" + platform::path_to_utf8(program) + "\"";
  for (const std::string& a : args) line += " " + quote_argument(a);
  return line;
}

}  // namespace kovra::desktop
