// The few things the settings window asks of the operating system, behind
// one interface so that the application core runs and is tested without a
// window. The Windows side is in settings/win/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"

namespace kovra::settings {

class System {
 public:
  virtual ~System() = default;
  // The folder of the running program; none when it cannot be found.
  virtual std::optional<platform::Path> program_dir() = 0;
  // Opens the file as a double click in the shell would; true when started.
  virtual bool shell_open(const platform::Path& path) = 0;
  // Starts the file explorer of the Windows folder with `args` (UTF-8, see
  // explorer_select_arguments); not waited for, failures ignored.
  virtual void start_explorer(const std::string& args) = 0;
  virtual void set_clipboard_text(std::string_view utf8) = 0;
  virtual double now_unix() = 0;
};

// The folder of the log files: LOCALAPPDATA\Tarnix, else Tarnix in the
// temporary folder.
platform::Path log_folder();

// The explorer's arguments that show `path`: "/select," and the quoted path
// when it exists, else the quoted parent folder when that exists, else
// nothing at all. Windows file names hold no quotation mark, so quoting is
// enough; a path that holds one (or a control character) is not passed.
std::string explorer_select_arguments(const platform::Path& path);
// The explorer's argument that opens a folder: the folder quoted.
std::string explorer_folder_arguments(const platform::Path& folder);

void show_in_explorer(System& system, const platform::Path& path);

}  // namespace kovra::settings
