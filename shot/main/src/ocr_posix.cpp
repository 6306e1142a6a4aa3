// Outside Windows there is no recogniser.
#include "shot/ocr.h"

#include "shot/raster.h"

namespace shot {

OcrResult recognize_text(std::int32_t, std::int32_t, std::vector<std::uint32_t>, bool) {
  return {false, ocr_unavailable_message("no recogniser on this system")};
}

}  // namespace shot
