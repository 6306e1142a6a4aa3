// What the screenshot tool hands to the outside: clipboard blocks, the PNG
// file, the remembered stroke width and the start-up log line. The blocks are
// built here; putting them on the clipboard is the Windows program's part.
//
// CF_DIB block: a 40-byte BITMAPINFOHEADER (biSize 40, width, positive height
// = bottom-up rows, 1 plane, 24 bits, BI_RGB, biSizeImage = stride x height,
// the rest 0), then the rows bottom row first, 3 bytes per pixel (blue,
// green, red), each row padded with zeros to stride = (3w + 3) / 4 * 4.
// CF_UNICODETEXT block: UTF-16LE code units and one terminating 0 unit.
//
// "shot-width.txt" (APPDATA\Tarnix): the stroke-width index as one digit, no
// line break. "shot.log" (LOCALAPPDATA\Tarnix): one appended line per
// interactive start, "<unix seconds, 3 decimals> [<pid>] <start-up line>".
// Neither folder is ever created here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shot {

std::vector<std::uint8_t> dib_block(std::int32_t width, std::int32_t height, const std::uint32_t* pixels,
                                    std::size_t len);
std::vector<std::uint8_t> unicode_text_block(std::string_view utf8);

// UTF-8 to UTF-16 and back; invalid input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// "Tarnix输入法截图 YYYY-MM-DD HHMMSS.png"
std::string default_file_name(int year, int month, int day, int hour, int minute, int second);

// 8-bit RGB PNG with IHDR, IDAT and IEND only, written beside the chosen
// file and then put in its place: a failed save leaves an existing file as it
// was. The error text on failure, in Chinese with the system's reason.
std::optional<std::string> save_png(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                                    const std::uint32_t* pixels, std::size_t len);

// A picture of the test modes: the pixels (top byte cleared) as a PNG in the
// folder; a failure to write is ignored.
void save_test_frame(const std::filesystem::path& folder, std::string_view name, const std::uint32_t* pixels,
                     std::size_t len, std::int32_t width, std::int32_t height);

// An environment variable's value; none when unset or empty.
std::optional<std::filesystem::path> env_path(const char* name);

std::optional<std::filesystem::path> width_file_path();
// The index in the width file's text: 0, 1 or 2; anything else gives 1.
std::size_t parse_width_index(std::string_view text);
std::size_t read_width_index();
void write_width_index(std::size_t index);

std::optional<std::filesystem::path> log_file_path();
// "{w}×{h}: window in {a} ms, frame in {b} ms (capture {c})[ · resident][ · not foreground]",
// milliseconds rounded half to even.
std::string startup_line(std::int32_t width, std::int32_t height, double window_ms, double frame_ms, double capture_ms,
                         bool resident, bool not_foreground);
std::string log_line(double unix_seconds, std::uint32_t pid, std::string_view line);
// Appends to "shot.log" when its folder exists; every failure is silent.
void append_log(std::string_view line_with_break);

}  // namespace shot
