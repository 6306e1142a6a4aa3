// The live capture test mode of tarnix-shot.
#pragma once

#include <string>

namespace shot {

// Writes shot.png, ocr.txt and info.txt into `folder` (created when
// missing); every write may fail silently. Returns the exit code, 0.
int run_auto_test(const std::wstring& folder);

}  // namespace shot
