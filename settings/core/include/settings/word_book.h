// The export of the vocabulary book (the English words collected while
// typing) as a CSV file for the Anki flash-card program.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kovra/base/platform.h"

namespace kovra::settings {

// What the save dialog is asked for: its title, the file name it proposes and
// its one filter (a name and a pattern such as "*.csv").
struct SaveFileRequest {
  std::string title, default_name, filter_name, filter_pattern;
};
// Asks the user for a file to write; none when cancelled or failed.
using PickSaveFile = std::function<std::optional<platform::Path>(const SaveFileRequest&)>;

// The text to show in the "导出生词本" message, or none when the user
// cancelled. An empty book asks for no file. The file gets a UTF-8 byte
// order mark (Anki reads the text as UTF-8 then) and one line per word.
std::optional<std::string> export_word_book(const platform::Path& data_dir, const PickSaveFile& pick_save_file);

}  // namespace kovra::settings
