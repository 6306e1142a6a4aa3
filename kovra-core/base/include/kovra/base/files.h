// Saving files so that nothing readable is ever lost: a save replaces its
// file whole or not at all, and a file that could not be read is kept aside
// before a save overwrites it.
#pragma once

#include <string_view>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra {

// Replaces the file at `path` with `bytes`: creates the missing parent folders,
// writes "<stem>.tmp<pid>" beside it and renames that over the target. On a
// failed rename the temporary file is removed. Nothing is flushed to disk.
Status write_file_atomically(const platform::Path& path, std::string_view bytes);

// Before a store that could not read its file overwrites it: keeps the old file
// as "<file name>.bad" beside it (one copy, replaced by a later one). A missing
// file is success; the file itself is left in place when it can be copied.
Status keep_unreadable_file(const platform::Path& path);

}  // namespace kovra
