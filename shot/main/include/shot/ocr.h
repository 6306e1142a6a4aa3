// Text recognition of a cropped selection. The caller (the UI thread) blocks
// until the recogniser has finished; every failure comes back as a text the
// card or ocr.txt can show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shot {

struct OcrResult {
  bool ok = false;
  std::string text;  // the recognised lines joined by CR LF, or the failure message
};

// pixels: width * height values 0x00RRGGBB, top row first. upscale: enlarge
// small selections twice first (the callers set it below a display scale of 1.25).
OcrResult recognize_text(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels, bool upscale);

}  // namespace shot
