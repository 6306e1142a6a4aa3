// The fonts of a window in the toolkit's atlas: each family baked at the
// sizes the program draws, from the plan of settings/fonts.h, with the glyph
// coverage of settings/glyphs.h. Characters noted while drawing are baked
// before the next frame (rebuild_if_needed), which also follows a change of
// the window's DPI.
#pragma once

#include <imgui.h>

#include <vector>

#include "settings/fonts.h"
#include "settings/glyphs.h"

namespace kovra::settings {

enum class Family { Regular, Bold, Mono };

// Two sets of characters: the fonts that show the user's own texts (regular
// 13 and 14) hold the common Chinese range as well; the others (titles,
// notes, key caps, monospace) start from the built-in texts only, which keeps
// the atlas small enough to bake at start without a pause.
class FontSet {
 public:
  // Takes the plan (it keeps the mapped files alive for the atlas).
  explicit FontSet(FontPlan plan);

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
  static bool shows_user_text(Family family, float points);

  FontPlan plan_;
  GlyphCoverage full_, lean_;
  std::vector<Baked> baked_;
  float scale_ = 0;
  std::vector<ImWchar> full_ranges_, lean_ranges_;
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
