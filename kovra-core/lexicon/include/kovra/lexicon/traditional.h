// Simplified-to-traditional conversion from two OpenCC text dictionaries,
// packed into one TXTR image through the packed cache and read in place.
// TXTR and the dictionary lines: see kovra-core/lexicon/formats/txtr.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"
#include "kovra/lexicon/packed.h"

namespace kovra {

class TraditionalConverter {
 public:
  struct Maps {
    PackedMap characters;
    PackedMap phrases;
  };

  // The converter of the first folder holding opencc-st-characters.txt (later
  // folders are not tried); none when there is none or its image is unusable.
  static std::optional<TraditionalConverter> open(std::span<const platform::Path> folders);
  static std::optional<TraditionalConverter> from_image(PackedImage image);
  static std::string build_image(std::string_view characters, std::string_view phrases);
  static std::optional<Maps> check_image(std::string_view bytes);

  // Longest phrase first at each position, then the single character; texts
  // without a character in U+3400..U+9FFF come back unchanged.
  std::string convert(std::string_view text) const;
  std::uint32_t longest_phrase() const { return longest_; }
  const PackedImage& image() const { return image_; }

 private:
  TraditionalConverter(PackedImage image, Maps maps, std::uint32_t longest)
      : image_(std::move(image)), maps_(maps), longest_(longest) {}

  PackedImage image_;
  Maps maps_;  // points into image_, validated once when opened
  std::uint32_t longest_ = 1;
};

}  // namespace kovra
