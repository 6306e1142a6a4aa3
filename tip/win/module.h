// The text service library's knowledge of itself: the module handle kept
// when the loader attaches the library, and the folder it was loaded from,
// where the server and the settings program lie beside it.
#pragma once

#include <windows.h>

#include "kovra/base/platform.h"

namespace kovra::tip {

// Set once at process attach.
void keep_module_handle(HMODULE module);
HMODULE module_handle();
// The full path of the library; empty when it cannot be read.
platform::Path module_path();
// Its folder; empty when the path has no parent or cannot be read.
platform::Path module_folder();

}  // namespace kovra::tip
