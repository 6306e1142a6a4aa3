// The file dialogs the library tools ask the user with. The core calls them
// through this seam: the Windows program passes the common item dialogs
// (settings/win), tests pass fakes. Both are modal and block the caller
// until the user closes them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "settings/word_book.h"

namespace kovra::settings {

// One entry of a dialog's file-type list: its name and its patterns
// ("*.txt;*.md").
struct FileFilter {
  std::string name, pattern;
};

struct PickFilesRequest {
  std::string title;
  bool pick_folder = false;  // one folder instead of several files
  std::vector<FileFilter> filters;
};
// The chosen paths in the dialog's order; empty when cancelled or failed.
using PickFiles = std::function<std::vector<platform::Path>(const PickFilesRequest&)>;

struct Pickers {
  PickFiles pick_files;
  PickSaveFile pick_save_file;
};

// The extension a save dialog adds to a name typed without one: the pattern
// after its leading "*." up to its first ";" ("csv" for "*.csv"); empty when
// the pattern does not begin with "*." or names no single extension.
std::string default_extension(std::string_view pattern);

}  // namespace kovra::settings
