/*
 * Builds the diagnostics text that is copied to the clipboard. It starts with three lines: the
 * program version, the Windows version line and the data folder. Then comes the end of each .log
 * file in the log folder, cut to a byte budget that the files share. The file tails keep only
 * whole lines.
 */
#include "settings/diagnostics.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "kovra/base/text.h"
#include "kovra/base/version.h"

namespace kovra::settings {

// Uses the display version, or the release id when there is none. Build and update number go in
// parentheses, and the update number is 0 when unknown, so a missing build gives "(.0)".
std::string windows_version_line(const WindowsVersion& v) {
  std::string line = v.product_name.value_or("Windows");
  line += ' ';
  line += v.display_version ? *v.display_version : v.release_id.value_or("");
  line += " (";
  line += v.current_build.value_or("");
  line += '.';
  line += std::to_string(v.ubr.value_or(0));
  line += ')';
  return line;
}

// The last `budget` bytes of the file, or the whole file when it is no larger. None when the file
// cannot be opened or measured. An empty file gives an empty text.
std::optional<std::string> log_tail(const platform::Path& file, std::size_t budget) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(end);
  const bool whole = size <= budget;
  const std::uint64_t take = whole ? size : budget;
  // Example: a 10000-byte file with a budget of 4096 is read from offset 5904.
  in.seekg(static_cast<std::streamoff>(size - take), std::ios::beg);
  std::string tail(static_cast<std::size_t>(take), '\0');
  if (take > 0 && !in.read(tail.data(), static_cast<std::streamsize>(take))) {
    // The file shrank meanwhile (a rotation): keep what was read.
    if (in.bad()) return std::nullopt;
    tail.resize(static_cast<std::size_t>(in.gcount()));
  }
  // A cut tail starts mid-line, so everything up to and including its first line feed is dropped.
  // A tail with no line feed is kept whole.
  if (!whole)
    if (std::size_t lf = tail.find('\n'); lf != std::string::npos) tail.erase(0, lf + 1);
  return tail;
}

std::string diagnostics_text(const platform::Path& data_dir, std::size_t budget, const WindowsVersion& version,
                             const platform::Path& log_dir) {
  std::vector<std::string> parts;
  parts.push_back("Tarnix输入法 " + std::string(kVersion) + " · windows");
  parts.push_back(windows_version_line(version));
  parts.push_back("data " + platform::path_to_utf8(data_dir));

  // A log folder that cannot be listed adds nothing, leaving only the three heading lines.
  if (auto entries = platform::list_dir(log_dir)) {
    // (name as UTF-8, path): byte order of the names within the one folder.
    std::vector<std::pair<std::string, platform::Path>> logs;
    for (const platform::Path& name : *entries) {
      if (name.extension() != ".log") continue;
      const platform::Path path = log_dir / name;
      auto meta = platform::file_meta(path);
      if (!meta || meta->is_dir) continue;
      logs.emplace_back(platform::path_to_utf8(name), path);
    }
    std::sort(logs.begin(), logs.end());
    // Two or more logs split the budget evenly, rounded down: 3 logs under 65536 bytes get 21845
    // each.
    const std::size_t share = logs.size() >= 2 ? budget / logs.size() : budget;
    for (const auto& [name, path] : logs) {
      auto tail = log_tail(path, share);
      if (!tail) continue;
      // The figure is the kept tail's size after the partial first line was dropped, divided by
      // 1024 and rounded down. A log that cannot be read gets no heading at all.
      parts.push_back("--- " + name + " (last " + std::to_string(tail->size() / 1024) + " KB)");
      parts.push_back(utf8_lossy(*tail));
    }
  }

  // The parts are joined by single line feeds, with none at the end.
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '\n';
    text += parts[i];
  }
  return text;
}

}  // namespace kovra::settings
