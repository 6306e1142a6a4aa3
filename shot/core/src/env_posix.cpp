/*
 * Reads an environment variable, treating unset and empty the same, and takes its bytes as UTF-8
 * for the path.
 */
#include <cstdlib>

#include "shot/outputs.h"

namespace shot {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  const std::string_view s(v);
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

}  // namespace shot
