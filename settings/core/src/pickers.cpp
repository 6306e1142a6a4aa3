#include "settings/pickers.h"

namespace kovra::settings {

std::string default_extension(std::string_view pattern) {
  if (!pattern.starts_with("*.")) return {};
  pattern.remove_prefix(2);
  pattern = pattern.substr(0, pattern.find(';'));
  // "*.*" or a pattern with more wildcards names no one extension.
  if (pattern.find_first_of("*?") != std::string_view::npos) return {};
  return std::string(pattern);
}

}  // namespace kovra::settings
