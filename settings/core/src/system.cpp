/*
 * Builds the arguments that open Explorer at a path or a folder, quoting each path so the C
 * runtime's parser reads it back unchanged, and picks the folder that holds logs.
 */
#include "settings/system.h"

#include <filesystem>

#include "kovra/base/text.h"

namespace kovra::settings {
namespace {

// The path in quotation marks, as the C runtime's parser reads it back: the
// backslashes before the closing mark are doubled ("C:\" stays a folder).
std::optional<std::string> quoted(const platform::Path& path) {
  std::string text = platform::path_to_utf8(path);
  // A path holding a quotation mark or a control character gets no quoting at all, and callers
  // then pass empty arguments.
  if (text.empty() || text.find('"') != std::string::npos || has_control_char(text)) return std::nullopt;
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\') ++trailing;
  return "\"" + text + std::string(trailing, '\\') + "\"";
}

bool path_exists(const platform::Path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::exists(p, ec);
}

}  // namespace

platform::Path log_folder() {
  platform::EnvValue local = platform::env_get("LOCALAPPDATA");
  // Any state other than Unset, an empty value included, uses the raw value; only an unset
  // variable falls back to the temp folder.
  if (local.state != platform::EnvState::Unset) return local.raw / "Tarnix";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec) / "Tarnix";
}

std::string explorer_select_arguments(const platform::Path& path) {
  if (path_exists(path)) {
    if (auto q = quoted(path)) return "/select," + *q;
    return {};
  }
  // A missing path opens its parent without /select; the parent != path check stops at a root,
  // whose parent is itself.
  if (platform::Path parent = path.parent_path(); parent != path && path_exists(parent))
    return quoted(parent).value_or("");
  return {};
}

std::string explorer_folder_arguments(const platform::Path& folder) { return quoted(folder).value_or(""); }

void show_in_explorer(System& system, const platform::Path& path) {
  system.start_explorer(explorer_select_arguments(path));
}

}  // namespace kovra::settings
