/*
 * Works out which font files to load and the order in which font families use them. plan_fonts
 * tries each candidate group against one folder, memory-maps the first file that maps, and records
 * it in the plan's data under the group's name. It then inserts that name into the proportional
 * and monospace families around the toolkit font. find later returns a loaded entry by that name.
 */
#include "settings/fonts.h"

#include <array>

namespace kovra::settings {
namespace {

// A named group of alternative files, tried in array order. Unused slots are empty views, and the
// first empty one ends the search.
struct Candidates {
  std::string_view name;
  std::array<std::string_view, 4> files;
};

constexpr Candidates kCjk{"cjk", {"msyh.ttc", "msyh.ttf", "simhei.ttf", "simsun.ttc"}};
constexpr Candidates kLatin{"latin", {"segoeui.ttf"}};
constexpr Candidates kCjkBold{"cjk-bold", {"msyhbd.ttc", "msyhbd.ttf", "simhei.ttf"}};

// Stops at the first file that maps, so each group adds at most one FontData. When no file maps it
// returns false and leaves the plan untouched.
bool add_first_usable(FontPlan& plan, const platform::Path& folder, const Candidates& c) {
  for (std::string_view file : c.files) {
    // kLatin fills one slot, so its search ends here after one try.
    if (file.empty()) break;
    platform::Path path = folder / platform::path_from_utf8(file);
    if (auto mapped = platform::map_file(path)) {
      plan.data.push_back(FontData{std::string(c.name), path, 0, std::move(mapped)});
      return true;
    }
  }
  return false;
}

}  // namespace

const FontData* FontPlan::find(std::string_view name) const {
  for (const FontData& d : data)
    if (d.name == name) return &d;
  return nullptr;
}

platform::Path windows_fonts_folder() {
  platform::EnvValue windir = platform::env_get("WINDIR");
  // Only an unset WINDIR falls back to the fixed path; any other state uses the raw value as it
  // is.
  platform::Path base = windir.state == platform::EnvState::Unset ? platform::Path("C:\\Windows") : windir.raw;
  return base / "Fonts";
}

FontPlan plan_fonts(const platform::Path& folder) {
  FontPlan plan;
  plan.proportional = {std::string(kToolkitFont)};
  plan.monospace = {std::string(kToolkitFont)};
  auto families = {&plan.proportional, &plan.monospace};
  if (add_first_usable(plan, folder, kCjk))
    for (auto* f : families) f->insert(f->begin(), "cjk");
  // Second place: after "cjk", or after the family's first toolkit font.
  if (add_first_usable(plan, folder, kLatin))
    for (auto* f : families) f->insert(f->begin() + 1, "latin");
  // Bold prefers cjk-bold and then falls back through the whole proportional order. With all three
  // groups found, proportional is cjk, latin, toolkit, and bold is cjk-bold, cjk, latin, toolkit.
  if (add_first_usable(plan, folder, kCjkBold)) plan.bold.push_back("cjk-bold");
  plan.bold.insert(plan.bold.end(), plan.proportional.begin(), plan.proportional.end());
  return plan;
}

}  // namespace kovra::settings
