// The fonts of a window in the toolkit's atlas: each family baked at the
// sizes the program draws, from the plan of settings/fonts.h, with the glyph
// coverage of settings/glyphs.h. Characters noted while drawing are baked
// before the next frame (rebuild_if_needed), which also follows a change of
// the window's DPI.
#pragma once

#include <imgui.h>

#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "settings/fonts.h"
#include "settings/glyphs.h"

namespace kovra::settings {

enum class Family { Regular, Bold, Mono };

// Two sets of characters: the fonts that show the user's own texts (regular
// 13 and 14) hold the common Chinese range as well; the others (titles,
// notes, key caps, monospace) start from the built-in texts only, which keeps
// the atlas small enough to bake at start without a pause.
//
// A window that must show its first frame quickly starts with the built-in
// texts' characters in every font (`Deferred`) and bakes the common range on
// a worker once it shows: the finished atlas takes the place of the first
// one between two frames.
class FontSet {
 public:
  enum class Start { Common, Deferred };
  // Takes the plan (it keeps the mapped files alive for the atlas).
  explicit FontSet(FontPlan plan, Start start = Start::Common);
  ~FontSet();

  // Notes the characters of a text drawn in a family at a size.
  void note(std::string_view text, Family family, float points);
  bool has_missing() const { return full_.has_missing() || lean_.has_missing(); }
  // The characters of the fonts that show the user's texts.
  const GlyphCoverage& coverage() const { return full_; }

  // Builds the atlas into `atlas` for `scale` pixels per point. Answers the
  // time it took in milliseconds.
  double build(ImFontAtlas& atlas, float scale);
  // Rebuilds when characters were noted that the atlas lacks, or the scale
  // changed; true when it did (the renderer must upload the texture again).
  bool rebuild_if_needed(ImFontAtlas& atlas, float scale);

  // Starts baking the deferred characters, with every character baked or
  // noted so far, into an atlas of its own on a worker; nothing when none
  // are deferred or the worker runs.
  void start_deferred();
  // True while characters wait to be baked by the worker.
  bool deferring() const { return deferred_.has_value(); }
  // The worker's atlas once it is finished, for the scale in use: the caller
  // uses it from now on in place of the one it had (and uploads its
  // texture); the fonts of `get` are its fonts from now on. None while the
  // worker runs or when nothing was deferred.
  std::unique_ptr<ImFontAtlas> take_deferred();

  // The font of a family nearest to `points` (the larger one on a tie), and
  // the scale that makes it `points` big.
  ImFont* get(Family family, float points, float* scale_out = nullptr) const;
  const FontPlan& plan() const { return plan_; }
  float scale() const { return scale_; }

 private:
  struct Baked {
    Family family;
    float points;
    ImFont* font;
  };
  // An atlas with the ranges it was built from (the atlas points into them).
  struct Bake {
    std::unique_ptr<ImFontAtlas> atlas;
    std::vector<Baked> baked;
    std::vector<ImWchar> full_ranges, lean_ranges;
    GlyphSet full_set, lean_set;
    float scale = 0;
  };
  static bool shows_user_text(Family family, float points);
  static std::vector<Baked> bake(ImFontAtlas& atlas, const FontPlan& plan, float scale, const ImWchar* full,
                                 const ImWchar* lean);

  FontPlan plan_;
  GlyphCoverage full_, lean_;
  std::vector<Baked> baked_;
  float scale_ = 0;
  std::vector<ImWchar> full_ranges_, lean_ranges_;
  std::optional<GlyphSet> deferred_;  // for the fonts that show the user's texts
  std::future<std::unique_ptr<Bake>> job_;
};

// The point sizes each family is baked at.
std::span<const float> baked_sizes(Family family);

}  // namespace kovra::settings

namespace kovra::settings {
// The characters baked at start for the user's texts: the toolkit's common
// Chinese range (with Latin, CJK punctuation and full-width forms), general
// punctuation and every character of the built-in texts.
GlyphSet initial_glyph_set();
// The characters baked at start for the other fonts: ASCII and every
// character of the built-in texts.
GlyphSet lean_glyph_set();
}  // namespace kovra::settings
