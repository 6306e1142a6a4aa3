// Which characters the font atlas holds. The window starts with an atlas of
// ASCII and every character of the program's own texts; the common Chinese
// characters are baked on a worker after the first frame and swapped in
// between two frames. Texts that only appear at run time (user words,
// glosses, logs) are noted as they are drawn, and what they add is baked
// between two frames. That keeps the start fast and still leaves no character
// drawn as an empty box for more than a few frames.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace kovra::settings {

class GlyphSet {
 public:
  bool contains(char32_t c) const;
  // True when `c` was not in the set yet.
  bool add(char32_t c);
  void add(std::span<const char32_t> cs);
  // Adds every code point of inclusive (first, last) pairs ended by 0, the
  // form the toolkit's range tables have.
  void add_ranges(const char32_t* pairs);
  std::size_t size() const { return count_; }
  // Inclusive (first, last) pairs in ascending order, then a 0.
  std::vector<char32_t> ranges() const;

 private:
  std::vector<std::uint64_t> bmp_ = std::vector<std::uint64_t>(65536 / 64);
  std::set<char32_t> astral_;
  std::size_t count_ = 0;
};

class GlyphCoverage {
 public:
  explicit GlyphCoverage(GlyphSet baked = {}) : baked_(std::move(baked)) {}

  // Notes the characters of a drawn text that the atlas lacks (control
  // characters aside). Invalid UTF-8 notes U+FFFD, which is what is drawn.
  void note(std::string_view utf8);
  bool has_missing() const { return !missing_.empty(); }
  const std::vector<char32_t>& missing() const { return missing_; }
  // Counts the noted characters as baked (those no font has included: they
  // are not asked for again) and answers the whole set.
  const GlyphSet& bake_missing();
  const GlyphSet& baked() const { return baked_; }

 private:
  GlyphSet baked_;
  std::vector<char32_t> missing_;
  GlyphSet noted_;  // missing_ as a set
};

// Every character of the program's built-in texts: the non-ASCII characters
// of the sources of the settings program and of the libraries whose texts it
// shows, collected at build time.
std::span<const char32_t> builtin_text_code_points();

}  // namespace kovra::settings
