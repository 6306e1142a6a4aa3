// The installer's files as the download needs them: a partial file that
// others may read but not change while it is written, and the finished file
// held open the same way until it is started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "kovra/base/platform.h"

namespace kovra::update::io {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Creates or truncates the file for writing.
Handle create_exclusive(const platform::Path& path, std::error_code& ec);
// Opens an existing file for reading.
Handle open_held(const platform::Path& path, std::error_code& ec);
std::error_code write_all(Handle h, const char* data, std::size_t n);
// Bytes read into buf; 0 at the end.
std::size_t read_some(Handle h, char* buf, std::size_t n, std::error_code& ec);
void close(Handle h);

}  // namespace kovra::update::io
