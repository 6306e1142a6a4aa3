/*
 * Keeps a set of code points and tracks which characters seen in text still need glyphs baked.
 * GlyphSet stores the Basic Multilingual Plane as a bitmap and higher code points in a separate
 * set, and can list its contents as inclusive ranges. GlyphCoverage collects each unbaked
 * non-ASCII character once through note. bake_missing then moves those characters into the baked
 * set and starts the collection afresh.
 */
#include "settings/glyphs.h"

#include "kovra/base/text.h"

namespace kovra::settings {

bool GlyphSet::contains(char32_t c) const {
  // One bit per code point: the word is c >> 6 and the bit is c & 63. For example, U+4E2D is word
  // 312, bit 45.
  if (c < 0x10000) return (bmp_[c >> 6] >> (c & 63)) & 1;
  return astral_.count(c) != 0;
}

// Returns true only for a new code point up to 0x10FFFF. A value out of range or already present
// returns false and leaves count_ unchanged.
bool GlyphSet::add(char32_t c) {
  if (c > 0x10FFFF) return false;
  if (c < 0x10000) {
    std::uint64_t bit = std::uint64_t{1} << (c & 63);
    if (bmp_[c >> 6] & bit) return false;
    bmp_[c >> 6] |= bit;
  } else if (!astral_.insert(c).second) {
    return false;
  }
  ++count_;
  return true;
}

void GlyphSet::add(std::span<const char32_t> cs) {
  for (char32_t c : cs) add(c);
}

// Reads inclusive first/last pairs up to a pair whose first value is 0. The upper clip also keeps
// c from wrapping when a last value is near the type's maximum.
void GlyphSet::add_ranges(const char32_t* pairs) {
  for (; pairs[0] != 0; pairs += 2)
    for (char32_t c = pairs[0]; c <= pairs[1] && c <= 0x10FFFF; ++c) add(c);
}

// Produces the same pair form that add_ranges reads, with a single 0 at the end. For example,
// {0x41, 0x42, 0x44} gives 0x41, 0x42, 0x44, 0x44, 0. Bitmap codes come lowest first, and astral
// codes follow in the set's iteration order.
std::vector<char32_t> GlyphSet::ranges() const {
  std::vector<char32_t> out;
  auto take = [&](char32_t c) {
    if (!out.empty() && out.back() + 1 == c) {
      out.back() = c;
    } else {
      out.push_back(c);
      out.push_back(c);
    }
  };
  for (std::size_t w = 0; w < bmp_.size(); ++w) {
    // bits &= bits - 1 clears the lowest set bit, and ctzll gives that bit's index.
    for (std::uint64_t bits = bmp_[w]; bits != 0; bits &= bits - 1)
      take(static_cast<char32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits))));
  }
  for (char32_t c : astral_) take(c);
  out.push_back(0);
  return out;
}

void GlyphCoverage::note(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {  // ASCII is always baked
      ++pos;
      continue;
    }
    char32_t c = utf8_next(utf8, pos);
    // noted_ ensures that a character is pushed onto missing_ only once until the next bake.
    if (!baked_.contains(c) && noted_.add(c)) missing_.push_back(c);
  }
}

// Resetting noted_ lets a character be noted again, but it is then already in baked_ and is
// skipped.
const GlyphSet& GlyphCoverage::bake_missing() {
  baked_.add(missing_);
  missing_.clear();
  noted_ = GlyphSet();
  return baked_;
}

}  // namespace kovra::settings
