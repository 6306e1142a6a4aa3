/*
 * Splits release notes into lines of plain and bold runs, and formats the sizes and the fraction
 * shown while an update is offered and downloaded.
 */
#include "settings/update_texts.h"

#include <algorithm>
#include <charconv>

#include "kovra/base/version.h"

namespace kovra::settings {

std::vector<NotesLine> segment_release_notes(std::string_view notes) {
  std::vector<NotesLine> lines;
  std::size_t start = 0;
  while (start < notes.size()) {
    std::size_t end = notes.find('\n', start);
    const bool fed = end != std::string_view::npos;
    if (!fed) end = notes.size();
    std::string_view line = notes.substr(start, end - start);
    // Only a line ended by a line feed drops a carriage return, so CRLF notes read as LF notes.
    if (fed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Moving past the feed means "a\n" yields one line and not a trailing empty one; empty notes
    // yield no lines.
    start = end + 1;

    NotesLine out;
    if (line.starts_with("- ")) {
      out.bullet = true;
      line.remove_prefix(2);
    }
    std::string text(line);
    // Backticks are dropped before the bold marks are searched for.
    std::erase(text, '`');
    std::size_t at = 0;
    bool bold = false;
    // Each "**" flips bold, and empty pieces are skipped: "a **b** c" gives "a " plain, "b" bold,
    // " c" plain. An unmatched mark leaves the rest of the line bold.
    for (;;) {
      const std::size_t mark = text.find("**", at);
      const std::size_t piece_end = mark == std::string::npos ? text.size() : mark;
      if (piece_end > at) out.runs.push_back({text.substr(at, piece_end - at), bold});
      if (mark == std::string::npos) break;
      at = mark + 2;
      bold = !bold;
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

std::string megabytes_text(std::uint64_t bytes) {
  // to_chars rounds the exact binary value, as the C locale's "%.1f" would,
  // without a locale's decimal comma.
  char buf[64];
  // One MB is 1048576 bytes, so 1572864 bytes read as "1.5".
  const double mb = static_cast<double>(bytes) / 1048576.0;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

std::string offer_size_line(std::uint64_t size) {
  return "当前 " + std::string(kVersion) + " · 下载约 " + megabytes_text(size) + " MB · 学习记录会保留";
}

std::string download_progress_line(std::uint64_t done, std::uint64_t total) {
  return megabytes_text(done) + " / " + megabytes_text(total) + " MB · 完成后打开安装程序";
}

float download_fraction(std::uint64_t done, std::uint64_t total) {
  // A zero total gives 0 rather than a division by zero, and done past total is capped at 1.
  if (total == 0) return 0.0f;
  return static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
}

std::string attachment_title(std::size_t bytes) {
  // The division truncates, so 1500 bytes show as 1 KB and anything under 1024 bytes as 0 KB.
  return "随反馈附加的内容（" + std::to_string(bytes / 1024) + " KB）";
}

}  // namespace kovra::settings
