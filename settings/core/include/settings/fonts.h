// The fonts of the settings windows: which files of the Windows fonts folder
// serve which family, mapped read-only into memory (never copied), and the
// fallback order of each family. The toolkit turns the plan into its atlas.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"

namespace kovra::settings {

// The name that stands for the toolkit's own built-in font in a family list.
inline constexpr std::string_view kToolkitFont = "default";

struct FontData {
  std::string name;  // "cjk", "latin" or "cjk-bold"
  platform::Path path;
  int face = 0;  // the face of a collection (.ttc)
  std::shared_ptr<const platform::MappedFile> bytes;
};

struct FontPlan {
  std::vector<FontData> data;
  // Font data names in fallback order; kToolkitFont for the toolkit's own.
  std::vector<std::string> proportional;
  std::vector<std::string> monospace;
  std::vector<std::string> bold;
  const FontData* find(std::string_view name) const;
};

// WINDIR (or C:\Windows when unset) joined with "Fonts".
platform::Path windows_fonts_folder();

// The first usable candidate of each font in `folder` (usable: it opens and
// maps read-only) and the families built from them. A font without a usable
// candidate is left out of every list; nothing fails.
FontPlan plan_fonts(const platform::Path& folder);

}  // namespace kovra::settings
