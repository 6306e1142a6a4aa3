// What the update and feedback dialogs show, worked out without the toolkit:
// the release notes cut into bullet lines and regular/bold runs, and the
// megabyte, progress and kilobyte figures of the offer, the download and the
// feedback attachment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::settings {

// One piece of a notes line, drawn in the bold family when `bold`.
struct NotesRun {
  std::string text;
  bool bold = false;
  friend bool operator==(const NotesRun&, const NotesRun&) = default;
};
// One line of the notes: a bullet line ("- " at its start) or a plain one
// (drawn with a little space above it), its runs never empty.
struct NotesLine {
  bool bullet = false;
  std::vector<NotesRun> runs;
  friend bool operator==(const NotesLine&, const NotesLine&) = default;
};

// The notes markup of a release: lines at line feeds (a carriage return
// before one dropped, no empty line after a final one); "- " opens a bullet
// line; backticks vanish; "**" toggles between regular and bold runs.
std::vector<NotesLine> segment_release_notes(std::string_view notes);

// Bytes as megabytes (1048576 bytes) with exactly one decimal, rounded:
// 9400000 → "9.0".
std::string megabytes_text(std::uint64_t bytes);

// "当前 0.3.20 · 下载约 9.0 MB · 学习记录会保留".
std::string offer_size_line(std::uint64_t size);
// "5.0 / 10.0 MB · 完成后打开安装程序".
std::string download_progress_line(std::uint64_t done, std::uint64_t total);
// How full the download bar is: done ÷ total, 0 without a total, at most 1.
float download_fraction(std::uint64_t done, std::uint64_t total);
// "随反馈附加的内容（N KB）", N the byte length ÷ 1024 rounded down.
std::string attachment_title(std::size_t bytes);

}  // namespace kovra::settings
