// The server's threads that live on the user's desktop, started once by
// the server outside the test profile: the screenshot hotkey with its
// resident screenshot program, and the selection look-up.
#pragma once

#include <windows.h>

#include <string>

#include "kovra/base/platform.h"
#include "server/state.h"

namespace kovra::server {

void start_screenshot_hotkey(ServerState& state, const platform::Path& exe_folder);
void start_lookup(ServerState& state, const platform::Path& exe_folder);

// The system's text for an error code, without its trailing full stop.
std::string win_error_text(DWORD code);

}  // namespace kovra::server
