#include "settings/view/fonts_atlas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>

#include "kovra/base/text.h"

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

std::vector<ImWchar> to_ranges(const GlyphSet& set) {
  const std::vector<char32_t> r = set.ranges();
  return std::vector<ImWchar>(r.begin(), r.end());
}

GlyphSet merged(const GlyphSet& a, const GlyphSet& b) {
  GlyphSet out = a;
  const std::vector<char32_t> r = b.ranges();
  for (std::size_t i = 0; i + 1 < r.size(); i += 2)
    for (char32_t c = r[i]; c <= r[i + 1]; ++c) out.add(c);
  return out;
}

// What `old` holds or still asks for that `fresh` lacks is noted in `fresh`:
// characters baked or noted while the worker ran are not lost.
void carry_over(const GlyphCoverage& old, GlyphCoverage& fresh) {
  std::string text;
  const std::vector<char32_t> r = old.baked().ranges();
  for (std::size_t i = 0; i + 1 < r.size(); i += 2)
    for (char32_t c = r[i]; c <= r[i + 1]; ++c)
      if (!fresh.baked().contains(c)) utf8_append(text, c);
  for (char32_t c : old.missing())
    if (!fresh.baked().contains(c)) utf8_append(text, c);
  if (!text.empty()) fresh.note(text);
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

FontSet::FontSet(FontPlan plan, Start start)
    : plan_(std::move(plan)),
      full_(start == Start::Common ? initial_glyph_set() : lean_glyph_set()),
      lean_(lean_glyph_set()) {
  if (start == Start::Deferred) deferred_ = initial_glyph_set();
}

FontSet::~FontSet() {
  if (job_.valid()) job_.wait();
}

bool FontSet::shows_user_text(Family family, float points) { return family == Family::Regular && points >= 13; }

void FontSet::note(std::string_view text, Family family, float points) {
  (shows_user_text(family, points) ? full_ : lean_).note(text);
}

double FontSet::build(ImFontAtlas& atlas, float scale) {
  const auto t0 = std::chrono::steady_clock::now();
  scale_ = scale;
  // One range list for every source: the builder takes from each font only
  // the characters it has and never overwrites a character an earlier font
  // of the family gave.
  full_ranges_ = to_ranges(full_.bake_missing());
  lean_ranges_ = to_ranges(lean_.bake_missing());
  baked_ = bake(atlas, plan_, scale, full_ranges_.data(), lean_ranges_.data());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<FontSet::Baked> FontSet::bake(ImFontAtlas& atlas, const FontPlan& plan, float scale, const ImWchar* full,
                                          const ImWchar* lean) {
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  std::vector<Baked> baked;
  for (Family family : {Family::Regular, Family::Bold, Family::Mono}) {
    const std::vector<std::string>& names = family_list(plan, family);
    for (float points : baked_sizes(family)) {
      ImFont* font = nullptr;
      const float pixels = std::round(points * scale);
      const ImWchar* ranges = shows_user_text(family, points) ? full : lean;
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
          // The toolkit unpacks its built-in font through a decompressor that
          // keeps its state in globals: the worker's bake and a rebuild on the
          // window's thread must not unpack at the same time.
          static std::mutex unpacking;
          std::lock_guard<std::mutex> lock(unpacking);
          added = atlas.AddFontDefault(&cfg);
        } else if (const FontData* d = plan.find(name); d && d->bytes) {
          cfg.FontNo = d->face;
          added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(d->bytes->data()),
                                             static_cast<int>(d->bytes->size()), pixels, &cfg, ranges);
        }
        if (!font) font = added;
      }
      if (font) baked.push_back({family, points, font});
    }
  }
  atlas.Build();
  return baked;
}

void FontSet::start_deferred() {
  if (!deferred_ || job_.valid()) return;
  auto job = std::make_unique<Bake>();
  job->full_set = merged(full_.baked(), *deferred_);
  for (char32_t c : full_.missing()) job->full_set.add(c);
  job->lean_set = lean_.baked();
  for (char32_t c : lean_.missing()) job->lean_set.add(c);
  job->full_ranges = to_ranges(job->full_set);
  job->lean_ranges = to_ranges(job->lean_set);
  job->scale = scale_;
  job->atlas = std::make_unique<ImFontAtlas>();
  // The plan's mapped files are only read, and outlive the worker (the
  // destructor waits for it).
  job_ = std::async(std::launch::async, [plan = &plan_, job = std::move(job)]() mutable {
    try {
      job->baked = bake(*job->atlas, *plan, job->scale, job->full_ranges.data(), job->lean_ranges.data());
    } catch (...) {
      job->atlas.reset();  // the first atlas stays
    }
    return std::move(job);
  });
}

std::unique_ptr<ImFontAtlas> FontSet::take_deferred() {
  if (!job_.valid() || job_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
  std::unique_ptr<Bake> done = job_.get();
  if (!done->atlas) {
    deferred_.reset();  // the fonts failed: the first atlas stays
    return nullptr;
  }
  if (done->scale != scale_) {
    start_deferred();  // the scale changed meanwhile: again at the one in use
    return nullptr;
  }
  deferred_.reset();
  GlyphCoverage full(std::move(done->full_set)), lean(std::move(done->lean_set));
  carry_over(full_, full);
  carry_over(lean_, lean);
  full_ = std::move(full);
  lean_ = std::move(lean);
  // The moved vectors keep their storage: the atlas's pointers stay good.
  full_ranges_ = std::move(done->full_ranges);
  lean_ranges_ = std::move(done->lean_ranges);
  baked_ = std::move(done->baked);
  return std::move(done->atlas);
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
