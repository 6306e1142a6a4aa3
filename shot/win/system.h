// The screenshot program's uses of the window system beyond drawing: the
// screen capture, the clipboard, the save dialog and the resident wait.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace shot {

struct ScreenCapture {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // top byte always 0
};
// The whole virtual screen; a failed copy leaves it black. nullopt when no
// canvas can be made for it.
std::optional<ScreenCapture> capture_screen();

// Clipboard failures are silent: the caller leaves the program either way.
void set_clipboard(HWND owner, UINT format, const std::vector<std::uint8_t>& bytes);
void copy_dib_to_clipboard(HWND owner, std::int32_t width, std::int32_t height, const std::uint32_t* pixels,
                           std::size_t len);
void copy_text_to_clipboard(HWND owner, std::string_view utf8);

// The save dialog with today's default name; nullopt when cancelled.
std::optional<std::filesystem::path> ask_save_path(HWND owner);

// Waits for the go signal while the owner process lives; true: capture now.
bool wait_for_go(std::uint32_t owner_pid);

}  // namespace shot
