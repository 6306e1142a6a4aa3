/*
 * Converts text with two tab-separated dictionaries, one for single characters and one for
 * phrases, packed into a single binary image. build_image parses both sources and writes a 24-byte
 * header: magic, version 1, the longest phrase length in characters, the two map offsets and the
 * total length. That header is followed by the two packed maps. check_image rejects any image
 * whose header or maps do not line up. open loads a cached image for the first folder holding the
 * character file, or rebuilds it from the sources. convert then replaces the longest phrase match
 * at each position, falling back to the character map.
 */
#include "kovra/lexicon/traditional.h"

#include <algorithm>
#include <map>
#include <vector>

#include "kovra/base/bytes.h"
#include "kovra/base/text.h"
#include "kovra/base/tsv.h"

namespace kovra {

using platform::Path;

namespace {

constexpr std::uint32_t kHeaderSize = 24;

// Later lines replace earlier ones; std::map keeps keys in byte order.
using Dict = std::map<std::string, std::string, std::less<>>;

// Only the first space-separated word of the second field is kept as the value. In character mode,
// keys that are not exactly one valid UTF-8 character are dropped.
void parse_dictionary(std::string_view text, bool single_characters, Dict& out) {
  TextLines lines(text, CrBeforeLf::Drop);
  std::string_view line;
  while (lines.next(line)) {
    const TsvFields<2> f(line);
    if (f.size() < 2 || f[0].empty()) continue;
    std::string_view key = f[0];
    std::string_view value = f[1].substr(0, f[1].find(' '));
    if (value.empty()) continue;
    if (single_characters && !(utf8_valid(key) && char_count(key) == 1)) continue;
    out.insert_or_assign(std::string(key), std::string(value));
  }
}

std::string write_map(const Dict& d) {
  std::vector<std::pair<std::string, std::string>> entries(d.begin(), d.end());
  return packed_map_write(entries);
}

}  // namespace

std::string TraditionalConverter::build_image(std::string_view characters, std::string_view phrases) {
  Dict chars, phr;
  parse_dictionary(characters, true, chars);
  parse_dictionary(phrases, false, phr);
  // Starts at 1, so an empty phrase list still gives a usable window.
  std::uint32_t longest = 1;
  for (const auto& [k, v] : phr) longest = std::max<std::uint32_t>(longest, std::uint32_t(char_count(k)));
  std::string cmap = write_map(chars), pmap = write_map(phr);
  std::string out = "TXTR";
  packed_write_u32(out, 1);
  packed_write_u32(out, longest);
  packed_write_u32(out, kHeaderSize);
  // Offsets are absolute: the character map starts right after the header, and the phrase map
  // follows it.
  packed_write_u32(out, std::uint32_t(kHeaderSize + cmap.size()));
  packed_write_u32(out, std::uint32_t(kHeaderSize + cmap.size() + pmap.size()));
  out += cmap;
  out += pmap;
  return out;
}

std::optional<TraditionalConverter::Maps> TraditionalConverter::check_image(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t len = bytes.size();
  if (len < kHeaderSize || bytes.substr(0, 4) != "TXTR" || read_u32(p + 4) != 1) return std::nullopt;
  const std::uint64_t chars_at = read_u32(p + 12), phrases_at = read_u32(p + 16);
  // The stored total must equal the real length, and the offsets must run header ≤ characters ≤
  // phrases ≤ length, so both substrings below stay in bounds.
  if (read_u32(p + 20) != len || phrases_at > len || chars_at < kHeaderSize || phrases_at < chars_at) {
    return std::nullopt;
  }
  auto chars = packed_map_check(bytes.substr(chars_at, phrases_at - chars_at));
  if (!chars) return std::nullopt;
  auto phrases = packed_map_check(bytes.substr(phrases_at));
  if (!phrases) return std::nullopt;
  return Maps{*chars, *phrases};
}

std::optional<TraditionalConverter> TraditionalConverter::from_image(PackedImage image) {
  std::optional<Maps> maps = check_image(image.bytes());
  if (!maps) return std::nullopt;
  // The longest phrase length is read without any check of its own; convert clamps it to the
  // remaining characters.
  std::uint32_t longest = read_u32(image.data() + 8);
  return TraditionalConverter(std::move(image), *maps, longest);
}

std::optional<TraditionalConverter> TraditionalConverter::open(std::span<const Path> folders) {
  const Path* folder = nullptr;
  for (const Path& f : folders) {
    if (platform::file_meta(f / "opencc-st-characters.txt")) {
      folder = &f;
      break;
    }
  }
  if (!folder) return std::nullopt;
  const Path sources[] = {*folder / "opencc-st-characters.txt", *folder / "opencc-st-phrases.txt"};
  auto validator = [](std::string_view b) { return check_image(b).has_value(); };
  // Only an image that passes check_image is accepted, so a failed check falls through to a
  // rebuild.
  std::optional<PackedImage> img = packed_load_cached("traditional1", sources, validator);
  if (!img) {
    // A file that cannot be read counts as empty.
    std::string chars = platform::read_file(sources[0]).value_or(std::string());
    std::string phrases = platform::read_file(sources[1]).value_or(std::string());
    img = packed_store_built(packed_cache_path("traditional1", sources), build_image(chars, phrases), validator);
  }
  return from_image(std::move(*img));
}

std::string TraditionalConverter::convert(std::string_view text) const {
  if (!has_cjk_core_char(text)) return std::string(text);
  // Byte offsets of the character starts, and the end.
  std::vector<std::size_t> at;
  // One start per byte at most, plus the end offset.
  at.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    at.push_back(i);
    utf8_next(text, i);
  }
  const std::size_t count = at.size();
  // The end sentinel lets at[i + n] mark where the last character ends.
  at.push_back(text.size());
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < count;) {
    std::size_t longest = std::min<std::size_t>(count - i, longest_);
    bool matched = false;
    // Greedy longest match: with longest_ = 3 and five characters left, it tries 3, then 2
    // characters, and only then falls through to the single-character map.
    for (std::size_t n = longest; n >= 2; --n) {
      if (auto v = packed_map_get(maps_.phrases, text.substr(at[i], at[i + n] - at[i]))) {
        out += *v;
        i += n;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    std::string_view ch = text.substr(at[i], at[i + 1] - at[i]);
    if (auto v = packed_map_get(maps_.characters, ch)) {
      out += *v;
    } else {
      // Characters absent from both maps are copied unchanged.
      out += ch;
    }
    ++i;
  }
  return out;
}

}  // namespace kovra
