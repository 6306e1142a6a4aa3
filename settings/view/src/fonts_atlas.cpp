#include "settings/view/fonts_atlas.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kovra::settings {
namespace {

constexpr float kRegularSizes[] = {12, 13, 14};
// Titles are drawn at 13, 14, 16, 17, 18 and 24 points; the sizes between
// these take the nearest one, scaled by at most a sixteenth.
constexpr float kBoldSizes[] = {14, 17, 24};
constexpr float kMonoSizes[] = {13};

const std::vector<std::string>& family_list(const FontPlan& plan, Family f) {
  switch (f) {
    case Family::Bold:
      return plan.bold;
    case Family::Mono:
      return plan.monospace;
    default:
      return plan.proportional;
  }
}

}  // namespace

std::span<const float> baked_sizes(Family family) {
  switch (family) {
    case Family::Bold:
      return kBoldSizes;
    case Family::Mono:
      return kMonoSizes;
    default:
      return kRegularSizes;
  }
}

FontSet::FontSet(FontPlan plan) : plan_(std::move(plan)), full_(initial_glyph_set()), lean_(lean_glyph_set()) {}

bool FontSet::shows_user_text(Family family, float points) { return family == Family::Regular && points >= 13; }

void FontSet::note(std::string_view text, Family family, float points) {
  (shows_user_text(family, points) ? full_ : lean_).note(text);
}

double FontSet::build(ImFontAtlas& atlas, float scale) {
  const auto t0 = std::chrono::steady_clock::now();
  scale_ = scale;
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  baked_.clear();

  // One range list for every source: the builder takes from each font only
  // the characters it has and never overwrites a character an earlier font
  // of the family gave.
  const std::vector<char32_t> full = full_.bake_missing().ranges();
  full_ranges_.assign(full.begin(), full.end());
  const std::vector<char32_t> lean = lean_.bake_missing().ranges();
  lean_ranges_.assign(lean.begin(), lean.end());

  for (Family family : {Family::Regular, Family::Bold, Family::Mono}) {
    const std::vector<std::string>& names = family_list(plan_, family);
    for (float points : baked_sizes(family)) {
      ImFont* font = nullptr;
      const float pixels = std::round(points * scale);
      const ImWchar* ranges = shows_user_text(family, points) ? full_ranges_.data() : lean_ranges_.data();
      for (const std::string& name : names) {
        ImFontConfig cfg;
        cfg.MergeMode = font != nullptr;
        cfg.SizePixels = pixels;
        // Characters of Chinese fonts need no sub-pixel positions; one
        // sample keeps the atlas small and fast to bake.
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        cfg.FontDataOwnedByAtlas = false;
        ImFont* added = nullptr;
        if (name == kToolkitFont) {
          added = atlas.AddFontDefault(&cfg);
        } else if (const FontData* d = plan_.find(name); d && d->bytes) {
          cfg.FontNo = d->face;
          added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(d->bytes->data()),
                                             static_cast<int>(d->bytes->size()), pixels, &cfg, ranges);
        }
        if (!font) font = added;
      }
      if (font) baked_.push_back({family, points, font});
    }
  }
  atlas.Build();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

bool FontSet::rebuild_if_needed(ImFontAtlas& atlas, float scale) {
  if (!has_missing() && scale == scale_) return false;
  build(atlas, scale);
  return true;
}

ImFont* FontSet::get(Family family, float points, float* scale_out) const {
  const Baked* best = nullptr;
  for (const Baked& b : baked_) {
    if (b.family != family) continue;
    if (!best || std::abs(b.points - points) < std::abs(best->points - points) ||
        (std::abs(b.points - points) == std::abs(best->points - points) && b.points > best->points))
      best = &b;
  }
  if (!best) {
    if (scale_out) *scale_out = 1.0f;
    return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
  }
  if (scale_out) *scale_out = points / best->points;
  return best->font;
}

}  // namespace kovra::settings

namespace kovra::settings {

GlyphSet lean_glyph_set() {
  GlyphSet set;
  for (char32_t c = 0x20; c <= 0x7E; ++c) set.add(c);
  set.add(U'\uFFFD');
  set.add(builtin_text_code_points());
  return set;
}

GlyphSet initial_glyph_set() {
  GlyphSet set;
  ImFontAtlas scratch;  // the range tables need no fonts
  for (const ImWchar* r = scratch.GetGlyphRangesChineseSimplifiedCommon(); r[0] != 0; r += 2)
    for (ImWchar c = r[0]; c <= r[1]; ++c) set.add(static_cast<char32_t>(c));
  for (char32_t c = 0x2000; c <= 0x206F; ++c) set.add(c);
  set.add(U'\uFFFD');
  set.add(builtin_text_code_points());
  return set;
}

}  // namespace kovra::settings
