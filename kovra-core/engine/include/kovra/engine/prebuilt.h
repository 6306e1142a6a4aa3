// The packed images that a fresh installation would otherwise build on its
// first start, made ahead with the models (by the data build) and placed
// beside their sources, where the loaders look before the packed cache: the
// code tables "wubi86.bin" and "pinyin.bin", the Pinyin model's sets
// "pinyin-lm-sets.bin", the English list "english.bin", the gloss table
// "gloss.bin" and the conversion tables "opencc-st-characters.bin". Each is
// made by the builder that fills the packed cache and stamped with a hash of
// its bytes and of its sources (packed_stamp_image); each loader checks it
// whole against the sources beside it the first time it sees it, remembers
// the verdict, and passes over one that fails.
#pragma once

#include <cstddef>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra {

struct PrebuiltImage {
  platform::Path path;
  std::size_t bytes = 0;
  bool written = false;  // false: the file held these bytes already
};

// Builds the image of every source the folder holds and writes each one
// whose file does not hold exactly its bytes (written atomically), so that a
// second run changes nothing. A source that cannot be read, or reads as no
// image, is an error; a missing one is skipped.
Result<std::vector<PrebuiltImage>> write_prebuilt_images(const platform::Path& models);

}  // namespace kovra
