// The library self-check of "--library-test": the settings program's word
// library paths run end to end without a window (the server's listing, an
// added word, the manager's search, a GB18030 word list, its import, a
// document discovery and its addition, the word-book export, the clean-up),
// against whatever library the access reaches: the engine server of the data
// folder, or the data folder itself when no server runs.
#pragma once

#include <string>

#include "kovra/base/platform.h"
#include "settings/library_jobs.h"

namespace kovra::settings {

// Nine lines, "PASS" or "FAIL", a blank and the step's label, each ending
// with a line feed. Every step runs whatever the earlier ones gave. The run's
// files go to a folder it creates under `temp_folder` with a name of its own
// ("tarnix-library-test-" and 16 hex digits), never to one that was there
// before; at the end it deletes those files and the folder, following no
// link or junction.
//
// The user's own words are never lost: at its end the run removes only the
// words it brought that were not in the user dictionary before it began; a
// word the user already had stays (and the step that would have added it
// fails, as it could not add it).
std::string library_self_test(const LibraryAccess& access, const platform::Path& temp_folder);

}  // namespace kovra::settings
