// The operating system as the settings window uses it on Windows.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/diagnostics.h"
#include "settings/system.h"

namespace kovra::settings {

class WinSystem final : public System {
 public:
  std::optional<platform::Path> program_dir() override;
  bool shell_open(const platform::Path& path) override;
  void start_explorer(const std::string& args) override;
  void set_clipboard_text(std::string_view utf8) override;
  double now_unix() override;
};

// The Windows version values of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion.
WindowsVersion read_windows_version();

// The diagnostics text of this machine: its registry and its log folder.
std::string machine_diagnostics_text(const platform::Path& data_dir, std::size_t budget);

// The program's command line split the system's way, each argument in UTF-8
// (the program's own path first).
std::vector<std::string> command_line_arguments();

}  // namespace kovra::settings
