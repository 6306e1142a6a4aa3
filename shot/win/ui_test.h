// --ui-test FOLDER: a fixed scene through the real overlay code, written as
// pictures of typical states, the cropped image and the recognised text.
#pragma once

#include <string>

namespace shot {

// Every write may fail silently; always 0.
int run_ui_test(const std::wstring& folder);

}  // namespace shot
