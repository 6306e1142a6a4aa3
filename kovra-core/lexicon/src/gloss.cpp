// Gloss table (TXGL).
// TXGL: see kovra-core/lexicon/formats/txgl.md.
#include "kovra/lexicon/gloss.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "kovra/base/bytes.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"

namespace kovra {

namespace {

// Format version written into every image and required by check_header; an image with another
// version is refused, and through the cache validator it is rebuilt.
constexpr std::uint32_t kTxglVersion = 1;
// Header size in bytes: the magic and eight u32 fields (version, count, this size, key bytes,
// value offsets, value bytes, index start, total length). The key offsets table begins right after
// it.
constexpr std::size_t kHeader = 36;
// Caps the entry vector's first reservation, so a very large source does not reserve one slot per
// line beyond this.
constexpr std::size_t kReserveEntries = 220000;
// Kind tag handed to the packed cache; it goes into the cache key, so images of other kinds built
// from the same path are keyed apart.
constexpr char kKind[] = "gloss1";

const std::uint8_t* u8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool starts_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

// Offsets table of count+1 u32 at `at`: starts at 0, never decreases, and
// its last value is at most `limit`.
bool offsets_ok(const std::uint8_t* p, std::uint64_t at, std::uint64_t count, std::uint64_t limit) {
  // The caller must ensure that count+1 u32 values lie inside the buffer at `at`; they are read
  // here without bounds checks.
  if (read_u32(p + at) != 0) return false;
  std::uint32_t prev = 0;
  for (std::uint64_t i = 1; i <= count; ++i) {
    std::uint32_t o = read_u32(p + at + 4 * i);
    if (o < prev) return false;
    prev = o;
  }
  // Only the last value is compared with the limit; since the values never decrease, every earlier
  // one is within it too.
  return prev <= limit;
}

// The index section: its own bounds and offsets, and postings that name an
// entry of a table of n entries.
bool index_ok(std::string_view s, std::uint64_t n) {
  // Layout: u32 t, u32 np, t+1 token offsets, t+1 posting offsets, np postings, then the token
  // bytes. With t=2 and np=3 the token bytes start at 16+16+12=44. Every posting must also be
  // below n.
  if (s.size() < 16) return false;
  const std::uint8_t* p = u8(s);
  const std::uint64_t t = read_u32(p);
  const std::uint64_t np = read_u32(p + 4);
  // Computed in 64 bits, so a huge t or np cannot wrap around and slip past the size check below.
  const std::uint64_t tokens_at = 16 + 8 * t + 4 * np;
  if (s.size() < tokens_at) return false;
  // The last posting offset sits at 12+8t and must equal np, so the posting ranges cover exactly
  // the np postings.
  if (read_u32(p + 12 + 4 * t + 4 * t) != np) return false;
  if (!offsets_ok(p, 12 + 4 * t, t, np)) return false;
  // Token offsets are bounded by the token bytes after the postings; with the posting check below,
  // no later IndexView read leaves the section.
  if (!offsets_ok(p, 8, t, s.size() - tokens_at)) return false;
  for (std::uint64_t i = 0; i < np; ++i)
    if (read_u32(p + 16 + 8 * t + 4 * i) >= n) return false;
  return true;
}

// Unicode Numeric (general categories Nd, Nl and No), Unicode 15.0.
constexpr std::pair<char32_t, char32_t> kNumericRanges[] = {
    {0x30, 0x39},       {0xB2, 0xB3},       {0xB9, 0xB9},       {0xBC, 0xBE},       {0x660, 0x669},
    {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},     {0x9E6, 0x9EF},     {0x9F4, 0x9F9},
    {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xB72, 0xB77},     {0xBE6, 0xBF2},
    {0xC66, 0xC6F},     {0xC78, 0xC7E},     {0xCE6, 0xCEF},     {0xD58, 0xD5E},     {0xD66, 0xD78},
    {0xDE6, 0xDEF},     {0xE50, 0xE59},     {0xED0, 0xED9},     {0xF20, 0xF33},     {0x1040, 0x1049},
    {0x1090, 0x1099},   {0x1369, 0x137C},   {0x16EE, 0x16F0},   {0x17E0, 0x17E9},   {0x17F0, 0x17F9},
    {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19DA},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0x2070, 0x2070},
    {0x2074, 0x2079},   {0x2080, 0x2089},   {0x2150, 0x2182},   {0x2185, 0x2189},   {0x2460, 0x249B},
    {0x24EA, 0x24FF},   {0x2776, 0x2793},   {0x2CFD, 0x2CFD},   {0x3007, 0x3007},   {0x3021, 0x3029},
    {0x3038, 0x303A},   {0x3192, 0x3195},   {0x3220, 0x3229},   {0x3248, 0x324F},   {0x3251, 0x325F},
    {0x3280, 0x3289},   {0x32B1, 0x32BF},   {0xA620, 0xA629},   {0xA6E6, 0xA6EF},   {0xA830, 0xA835},
    {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
    {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x10107, 0x10133}, {0x10140, 0x10178}, {0x1018A, 0x1018B},
    {0x102E1, 0x102FB}, {0x10320, 0x10323}, {0x10341, 0x10341}, {0x1034A, 0x1034A}, {0x103D1, 0x103D5},
    {0x104A0, 0x104A9}, {0x10858, 0x1085F}, {0x10879, 0x1087F}, {0x108A7, 0x108AF}, {0x108FB, 0x108FF},
    {0x10916, 0x1091B}, {0x109BC, 0x109BD}, {0x109C0, 0x109CF}, {0x109D2, 0x109FF}, {0x10A40, 0x10A48},
    {0x10A7D, 0x10A7E}, {0x10A9D, 0x10A9F}, {0x10AEB, 0x10AEF}, {0x10B58, 0x10B5F}, {0x10B78, 0x10B7F},
    {0x10BA9, 0x10BAF}, {0x10CFA, 0x10CFF}, {0x10D30, 0x10D39}, {0x10E60, 0x10E7E}, {0x10F1D, 0x10F26},
    {0x10F51, 0x10F54}, {0x10FC5, 0x10FCB}, {0x11052, 0x1106F}, {0x110F0, 0x110F9}, {0x11136, 0x1113F},
    {0x111D0, 0x111D9}, {0x111E1, 0x111F4}, {0x112F0, 0x112F9}, {0x11450, 0x11459}, {0x114D0, 0x114D9},
    {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x1173B}, {0x118E0, 0x118F2}, {0x11950, 0x11959},
    {0x11C50, 0x11C6C}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x11F50, 0x11F59}, {0x11FC0, 0x11FD4},
    {0x12400, 0x1246E}, {0x16A60, 0x16A69}, {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x16B5B, 0x16B61},
    {0x16E80, 0x16E96}, {0x1D2C0, 0x1D2D3}, {0x1D2E0, 0x1D2F3}, {0x1D360, 0x1D378}, {0x1D7CE, 0x1D7FF},
    {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9}, {0x1E4F0, 0x1E4F9}, {0x1E8C7, 0x1E8CF}, {0x1E950, 0x1E959},
    {0x1EC71, 0x1ECAB}, {0x1ECAD, 0x1ECAF}, {0x1ECB1, 0x1ECB4}, {0x1ED01, 0x1ED2D}, {0x1ED2F, 0x1ED3D},
    {0x1F100, 0x1F10C}, {0x1FBF0, 0x1FBF9},
};
// upper_bound finds the first range starting above c; ranges are sorted and disjoint, so only the
// one before it can hold c. c=0xB3 hits {0xB2,0xB3}, c=0x3A misses {0x30,0x39}, and c below 0x30
// has no range before it.
bool is_numeric_char(char32_t c) {
  auto it = std::upper_bound(std::begin(kNumericRanges), std::end(kNumericRanges), c,
                             [](char32_t v, const auto& r) { return v < r.first; });
  return it != std::begin(kNumericRanges) && c <= std::prev(it)->second;
}
// Token characters: letters or digits (Unicode alphabetic or numeric), hyphens
// and apostrophes.
bool token_char(char32_t c) { return c == '-' || c == '\'' || is_alphabetic(c) || is_numeric_char(c); }

// Tokens of a lower-cased text, in order, repeats included.
template <typename F>
void for_each_token(std::string_view s, F&& f) {
  // `run` is the byte offset where the current token began, or npos between tokens. `at` keeps
  // each character's start, so a token ends exactly before the character that breaks it.
  std::size_t pos = 0;
  std::size_t run = std::string_view::npos;
  while (pos < s.size()) {
    std::size_t at = pos;
    char32_t c = utf8_next(s, pos);
    if (token_char(c)) {
      if (run == std::string_view::npos) run = at;
    } else if (run != std::string_view::npos) {
      // Tokens are views into s and live only as long as s does; "to run-off" yields "to" and
      // "run-off".
      f(s.substr(run, at - run));
      run = std::string_view::npos;
    }
  }
  // A token that runs to the end of the text has no breaking character after it, so it is emitted
  // here.
  if (run != std::string_view::npos) f(s.substr(run));
}

// One accepted source line before packing; `line` is its 1-based line number, used only to choose
// among several lines for one word.
struct BuiltEntry {
  std::string word;
  std::string english;
  std::string phonetic;
  std::int64_t level = 0;
  std::string reading;
  std::size_t line = 0;
};

// Tab-separated lines: word, English, phonetic, level and an optional reading. "#py" lines map a
// character to a reading. Other "#" lines and empty lines are skipped, and lines with missing
// fields are dropped silently.
std::vector<BuiltEntry> parse_gloss(std::string_view text) {
  std::vector<BuiltEntry> entries;
  entries.reserve(std::min<std::size_t>(kReserveEntries, std::count(text.begin(), text.end(), '\n') + 1));
  // Per-character readings, consulted while entries are parsed, so only "#py" lines above an entry
  // can supply its reading.
  std::unordered_map<char32_t, std::string> readings;
  std::size_t line_no = 0;
  TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    ++line_no;
    if (line.empty()) continue;
    if (starts_with(line, "#py\t")) {
      const TsvFields<2> f(line.substr(4));
      // Only the first character of the first field is the key; a later "#py" line for the same
      // character replaces the reading.
      if (f.size() < 2 || f[0].empty()) continue;
      std::size_t pos = 0;
      char32_t c = utf8_next(f[0], pos);
      readings[c] = std::string(trim_white_space(f[1]));
      continue;
    }
    if (line.front() == '#') continue;
    const TsvFields<5> f(line);
    // The phonetic field may be empty, but the word and English may not, and the level field must
    // be present.
    if (f.size() < 4 || f[0].empty() || f[1].empty()) continue;
    BuiltEntry e;
    e.word = std::string(f[0]);
    e.english = std::string(f[1]);
    e.phonetic = std::string(f[2]);
    // A level that does not parse as an integer becomes 0.
    e.level = parse_i64(trim_white_space(f[3])).value_or(0);
    std::string_view reading = f.size() > 4 ? trim_white_space(f[4]) : std::string_view();
    if (!reading.empty()) {
      e.reading = std::string(reading);
    } else if (!readings.empty()) {
      std::size_t pos = 0;
      while (pos < e.word.size()) {
        auto it = readings.find(utf8_next(e.word, pos));
        // utf8_next already advanced pos inside the find call, so continuing moves on to the next
        // character.
        if (it == readings.end()) continue;
        if (!e.reading.empty()) e.reading += ' ';
        e.reading += it->second;
      }
    }
    e.line = line_no;
    entries.push_back(std::move(e));
  }
  // The last line of a repeated word wins.
  std::sort(entries.begin(), entries.end(), [](const BuiltEntry& a, const BuiltEntry& b) {
    // Words compare by bytes, the order find and the prefix search rely on; for equal words the
    // later line sorts first.
    if (a.word != b.word) return a.word < b.word;
    return a.line > b.line;
  });
  // unique keeps the first element of each run of equal words, which the sort made the latest
  // line's; the result is strictly ascending.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const BuiltEntry& a, const BuiltEntry& b) { return a.word == b.word; }),
                entries.end());
  return entries;
}

// Lays out header, key offsets (n+1), key bytes, value offsets (n+1) and value bytes; the index
// slot stays 0 until with_index fills it.
std::string write_image(const std::vector<BuiltEntry>& entries) {
  const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
  std::string values;
  std::vector<std::uint32_t> value_offsets{0};
  std::uint32_t key_len = 0;
  for (const auto& e : entries) {
    key_len += static_cast<std::uint32_t>(e.word.size());
    // Zigzag encoding keeps small negative levels short as varints: 0→0, 1→2, -1→1, -2→3.
    std::uint64_t zig =
        e.level >= 0 ? 2 * static_cast<std::uint64_t>(e.level) : 2 * (~static_cast<std::uint64_t>(e.level)) + 1;
    // A record is three varints (zigzag level, English length, phonetic length), then English,
    // phonetic and reading bytes; the reading has no length and runs to the record's end.
    packed_write_varint(values, zig);
    packed_write_varint(values, e.english.size());
    packed_write_varint(values, e.phonetic.size());
    values += e.english;
    values += e.phonetic;
    values += e.reading;
    value_offsets.push_back(static_cast<std::uint32_t>(values.size()));
  }
  // Key offsets take 4(n+1) bytes after the 36-byte header, so key bytes start at 40+4n; with n=2
  // that is 48.
  const std::uint32_t key_bytes_at = 40 + 4 * n;
  const std::uint32_t value_offsets_at = key_bytes_at + key_len;
  const std::uint32_t value_bytes_at = value_offsets_at + 4 * n + 4;
  const std::uint32_t total = value_bytes_at + static_cast<std::uint32_t>(values.size());

  std::string out;
  out.reserve(total);
  out.append("TXGL", 4);
  packed_write_u32(out, kTxglVersion);
  packed_write_u32(out, n);
  packed_write_u32(out, kHeader);
  packed_write_u32(out, key_bytes_at);
  packed_write_u32(out, value_offsets_at);
  packed_write_u32(out, value_bytes_at);
  // Index start: 0 means no index. with_index overwrites this slot, and the total after it.
  packed_write_u32(out, 0);
  packed_write_u32(out, total);
  std::uint32_t off = 0;
  // Offsets are prefix sums from 0, so word i spans [offset i, offset i+1) of the key bytes.
  packed_write_u32(out, 0);
  for (const auto& e : entries) packed_write_u32(out, off += static_cast<std::uint32_t>(e.word.size()));
  for (const auto& e : entries) out += e.word;
  for (std::uint32_t v : value_offsets) packed_write_u32(out, v);
  out += values;
  return out;
}

template <typename GetEnglish>
std::string write_index(std::size_t n, GetEnglish&& english_of) {
  std::unordered_map<std::string, std::vector<std::uint32_t>> postings;
  // Tokens already posted for this entry, so an entry is listed at most once per token. The views
  // point into `lower`, which is replaced on the next entry, hence the clear.
  std::vector<std::string_view> seen;
  // Entries are visited in ascending order, so every posting list comes out ascending.
  for (std::size_t i = 0; i < n; ++i) {
    std::string lower = to_lower(english_of(i));
    seen.clear();
    for_each_token(lower, [&](std::string_view tok) {
      if (std::find(seen.begin(), seen.end(), tok) != seen.end()) return;
      seen.push_back(tok);
      postings[std::string(tok)].push_back(static_cast<std::uint32_t>(i));
    });
  }
  // Pointers into the map avoid copying tokens; sorting them by bytes gives the order
  // search_english binary-searches.
  std::vector<const std::pair<const std::string, std::vector<std::uint32_t>>*> tokens;
  tokens.reserve(postings.size());
  for (const auto& kv : postings) tokens.push_back(&kv);
  std::sort(tokens.begin(), tokens.end(), [](auto* a, auto* b) { return a->first < b->first; });

  // Total postings, which index_ok requires to equal the last posting offset.
  std::uint32_t np = 0;
  for (auto* t : tokens) np += static_cast<std::uint32_t>(t->second.size());
  std::string out;
  packed_write_u32(out, static_cast<std::uint32_t>(tokens.size()));
  packed_write_u32(out, np);
  std::uint32_t off = 0;
  packed_write_u32(out, 0);
  for (auto* t : tokens) packed_write_u32(out, off += static_cast<std::uint32_t>(t->first.size()));
  off = 0;
  packed_write_u32(out, 0);
  for (auto* t : tokens) packed_write_u32(out, off += static_cast<std::uint32_t>(t->second.size()));
  for (auto* t : tokens)
    for (std::uint32_t e : t->second) packed_write_u32(out, e);
  for (auto* t : tokens) out += t->first;
  return out;
}

std::string with_index(std::string image, std::string_view index) {
  // Taken before the append, because the index begins at the image's old end.
  const std::uint32_t at = static_cast<std::uint32_t>(image.size());
  image += index;
  const std::uint32_t total = static_cast<std::uint32_t>(image.size());
  std::memcpy(image.data() + 28, &at, 4);
  std::memcpy(image.data() + 32, &total, 4);
  return image;
}

// Cache builder: a source that is not valid UTF-8 is refused rather than built; an accepted one
// gets the image with its index.
std::optional<std::string> build_cached_checked(std::string_view src) {
  if (!utf8_valid(src)) return std::nullopt;
  return GlossTable::build_cached_image(src);
}

bool validate(std::string_view b) { return GlossTable::check_header(b); }

// A stored string that is not valid UTF-8 comes back empty rather than being passed on.
std::string valid_or_empty(std::string_view s) { return utf8_valid(s) ? std::string(s) : std::string(); }

// Parsed index section; the caller has checked it with index_ok.
struct IndexView {
  std::string_view s;
  std::uint32_t t = 0;
  std::uint32_t np = 0;
  const std::uint8_t* p() const { return u8(s); }
  // Token i spans [offset i, offset i+1) of the token bytes that follow both offset tables and the
  // postings.
  std::string_view token(std::size_t i) const {
    const std::uint32_t a = read_u32(p() + 8 + 4 * i), b = read_u32(p() + 12 + 4 * i);
    return s.substr(16 + 8 * static_cast<std::size_t>(t) + 4 * static_cast<std::size_t>(np) + a, b - a);
  }
  // Half-open range of posting positions for token i, to be read with posting().
  std::pair<std::uint32_t, std::uint32_t> postings(std::size_t i) const {
    const std::size_t at = 12 + 4 * static_cast<std::size_t>(t);
    return {read_u32(p() + at + 4 * i), read_u32(p() + at + 4 * i + 4)};
  }
  std::uint32_t posting(std::size_t k) const { return read_u32(p() + 16 + 8 * static_cast<std::size_t>(t) + 4 * k); }
};

// Candidate order within a group: score descending, then length in
// characters, then level, then entry number.
struct Ranked {
  // Caller-supplied score; it is 0 when no scorer is given, so the later fields decide the order.
  std::int64_t score;
  std::size_t chars;
  std::int64_t level;
  std::size_t index;
  GlossMatch match;
};
void sort_ranked(std::vector<Ranked>& v) {
  std::sort(v.begin(), v.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.chars != b.chars) return a.chars < b.chars;
    if (a.level != b.level) return a.level < b.level;
    return a.index < b.index;
  });
}
// Sorts one group and appends from it until out holds limit matches; since out is shared, a later
// group only fills what earlier ones left.
void take(std::vector<GlossMatch>& out, std::vector<Ranked>& group, std::size_t limit) {
  sort_ranked(group);
  for (auto& r : group) {
    if (out.size() >= limit) return;
    out.push_back(std::move(r.match));
  }
}

}  // namespace

// ---- image --------------------------------------------------------------------

std::string GlossTable::build_image(std::string_view text) { return write_image(parse_gloss(text)); }

// The cached image carries the English index, so searching a cached table does not rebuild one.
std::string GlossTable::build_cached_image(std::string_view text) {
  auto entries = parse_gloss(text);
  std::string image = write_image(entries);
  std::string index =
      write_index(entries.size(), [&](std::size_t i) -> std::string_view { return entries[i].english; });
  return with_index(std::move(image), index);
}

bool GlossTable::check_header(std::string_view bytes) {
  const std::uint64_t len = bytes.size();
  // Every offset is a u32, so an image longer than 0xffffffff cannot be described and is refused.
  if (len < kHeader || len > 0xffffffffu) return false;
  const std::uint8_t* p = u8(bytes);
  if (std::memcmp(p, "TXGL", 4) != 0 || read_u32(p + 4) != kTxglVersion) return false;
  if (read_u32(p + 32) != len || read_u32(p + 12) != kHeader) return false;
  const std::uint64_t n = read_u32(p + 8);
  const std::uint64_t f16 = read_u32(p + 16), f20 = read_u32(p + 20), f24 = read_u32(p + 24), f28 = read_u32(p + 28);
  // e is where table data must end: the index start if there is one, else the image end.
  const std::uint64_t e = f28 != 0 ? f28 : len;
  if (e > len) return false;
  // Key bytes must begin directly after the n+1 key offsets, at 40+4n.
  if (f16 != 4 * n + 40 || f16 > e) return false;
  if (!offsets_ok(p, kHeader, n, e - f16)) return false;
  // Value offsets may begin anywhere from the end of the key bytes on, but not inside them.
  if (f20 < f16 + read_u32(p + kHeader + 4 * n)) return false;
  // Value bytes begin directly after the n+1 value offsets, and not past e.
  if (f24 != f20 + 4 * n + 4 || e < f24) return false;
  if (!offsets_ok(p, f20, n, e - f24)) return false;
  if (f28 != 0 && !index_ok(bytes.substr(f28), n)) return false;
  return true;
}

// Reads the header fields without checking them; from_image runs check_header before calling it.
GlossTable::GlossTable(PackedImage image) : image_(std::move(image)) {
  const std::uint8_t* p = image_.data();
  n_ = read_u32(p + 8);
  key_offsets_at_ = read_u32(p + 12);
  key_bytes_at_ = read_u32(p + 16);
  value_offsets_at_ = read_u32(p + 20);
  value_bytes_at_ = read_u32(p + 24);
  index_at_ = read_u32(p + 28);
}

std::optional<GlossTable> GlossTable::from_image(PackedImage image) {
  if (!check_header({reinterpret_cast<const char*>(image.data()), image.size()})) return std::nullopt;
  return GlossTable(std::move(image));
}

GlossTable GlossTable::from_text(std::string_view text) {
  auto t = from_image(PackedImage::from_owned(build_image(text)));
  // If the built image fails its check, the table falls back to one built from empty text, so a
  // table is returned either way.
  return t ? std::move(*t) : GlossTable(PackedImage::from_owned(build_image({})));
}

GlossTable GlossTable::empty() { return from_text({}); }

std::optional<PackedImage> gloss_table_load_or_build(const platform::Path& path) {
  // Uses a validated shipped or cached image for this one path if there is one; otherwise it reads
  // the source, builds an indexed image and stores it.
  return packed_load_or_build(kKind, std::span(&path, 1), validate, build_cached_checked);
}

std::optional<GlossTable> GlossTable::load(const platform::Path& path) {
  auto image = gloss_table_load_or_build(path);
  if (!image) return std::nullopt;
  return from_image(std::move(*image));
}

// Prefers a cached image; otherwise it builds from the source here and returns at once with an
// image that has no index.
std::optional<GlossTable> GlossTable::open(const platform::Path& path) {
  if (auto cached = packed_load_cached(kKind, std::span(&path, 1), validate)) {
    if (auto t = from_image(std::move(*cached))) return t;
  }
  auto text = platform::read_file(path);
  if (!text || !utf8_valid(*text)) return std::nullopt;
  // Built from *text before the text is moved into the worker below; reversing the order would
  // build from a moved-from string.
  auto table = from_image(PackedImage::from_owned(build_image(*text)));
  if (!table) return std::nullopt;
  // Without a cache folder (none found, or KOVRA_CACHE_DIR is "off") no indexed image is written
  // for later runs.
  if (packed_cache_dir()) {
    // The writer owns its copies; the table it leaves behind shares nothing
    // with it. The next process maps the file it writes.
    (void)run_on_worker_or_here([p = path, src = std::move(*text)]() {
      (void)packed_load_or_build_bytes(kKind, std::span(&p, 1), validate, build_cached_checked, src);
    });
  }
  return table;
}

// ---- loader slot --------------------------------------------------------------

std::optional<std::optional<GlossTable>> GlossTableSlot::outcome() const {
  // The outer optional is empty until the load ends; then it holds the result, itself empty if the
  // table could not be opened.
  std::lock_guard<std::mutex> lock(mu_);
  if (const std::optional<GlossTable>* done = load_.get()) return *done;
  return std::nullopt;
}

// At most one background open runs per slot. Until it ends, and also after a failed load, this
// returns nothing; outcome tells those cases apart.
std::optional<GlossTable> gloss_table_get_or_start_load(const std::shared_ptr<GlossTableSlot>& slot,
                                                        const std::optional<platform::Path>& path) {
  if (!slot) return std::nullopt;
  // Holding the lock across the check and the start keeps two callers from both starting a load.
  std::lock_guard<std::mutex> lock(slot->mu_);
  if (const std::optional<GlossTable>* done = slot->load_.get()) return *done;
  if (!path || !slot->load_.empty()) return std::nullopt;
  // The worker holds only its path and the shared result, so it may outlive
  // the processor that asked. A thread that could not be started is asked
  // for again on a later call.
  slot->load_ = Background<std::optional<GlossTable>>::start([p = *path] { return GlossTable::open(p); },
                                                             WhenNoThread::LeaveEmpty);
  // Checked again at once, so a result that is already there after start is returned on this call.
  if (const std::optional<GlossTable>* done = slot->load_.get()) return *done;
  return std::nullopt;
}

std::string_view GlossTable::bytes() const { return {reinterpret_cast<const char*>(image_.data()), image_.size()}; }

// An index at or past the entry count gives an empty view.
std::string_view GlossTable::word(std::size_t i) const {
  if (i >= n_) return {};
  const std::uint8_t* p = image_.data();
  const std::uint32_t a = read_u32(p + key_offsets_at_ + 4 * i), b = read_u32(p + key_offsets_at_ + 4 * i + 4);
  return bytes().substr(key_bytes_at_ + a, b - a);
}

// An out-of-range index or an undecodable record gives a default entry; lengths that do not fit
// leave only the level set.
GlossEntry GlossTable::entry(std::size_t i) const {
  GlossEntry out;
  if (i >= n_) return out;
  const std::uint8_t* p = image_.data();
  const std::uint32_t a = read_u32(p + value_offsets_at_ + 4 * i), b = read_u32(p + value_offsets_at_ + 4 * i + 4);
  const std::uint8_t* v = p + value_bytes_at_ + a;
  const std::size_t size = b - a;
  std::size_t pos = 0;
  auto zig = packed_read_varint(v, size, pos);
  auto elen = packed_read_varint(v, size, pos);
  auto plen = packed_read_varint(v, size, pos);
  if (!zig || !elen || !plen) return out;
  // ~(zig&1)+1 is 0 for even zig and all ones for odd zig, so zig=2 gives 1 and zig=3 gives 1 ^ ~0
  // = -2.
  out.level = static_cast<std::int64_t>((*zig >> 1) ^ (~(*zig & 1) + 1));
  // Written as subtractions from the remaining size, so oversized lengths cannot wrap around and
  // pass.
  if (*elen > size - pos || *plen > size - pos - *elen) return out;
  std::string_view rest(reinterpret_cast<const char*>(v) + pos, size - pos);
  out.english = valid_or_empty(rest.substr(0, *elen));
  out.phonetic = valid_or_empty(rest.substr(*elen, *plen));
  out.reading = valid_or_empty(rest.substr(*elen + *plen));
  return out;
}

// Lower-bound search over byte-sorted words: with a, b, c and w="b", mid 1 sets hi to 1, then mid
// 0 sets lo to 1, and 1 is returned.
std::optional<std::size_t> GlossTable::find(std::string_view w) const {
  std::size_t lo = 0, hi = n_;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (word(mid) < w)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < n_ && word(lo) == w) return lo;
  return std::nullopt;
}

// ---- lookups ------------------------------------------------------------------

std::optional<GlossEntry> GlossTable::lookup(std::string_view w) const {
  if (auto i = find(w)) return entry(*i);
  // Words of one or two characters are only looked up exactly.
  if (char_count(w) <= 2) return std::nullopt;
  // Strip one trailing particle: 了的们着过地得 are all three bytes in UTF-8.
  static constexpr std::string_view kParticles = "了的们着过地得";
  // Three characters take at least three bytes, so the last three bytes exist to compare with each
  // particle.
  std::string_view last = w.substr(w.size() - 3);
  for (std::size_t k = 0; k < kParticles.size(); k += 3) {
    if (kParticles.substr(k, 3) == last) {
      if (auto i = find(w.substr(0, w.size() - 3))) return entry(*i);
      // Only one particle is stripped; if the shorter word is missing too, the lookup fails.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<GlossMatch> GlossTable::lookup_with_prefix(std::string_view query_in, std::size_t limit,
                                                       const GlossScore& score) const {
  std::vector<GlossMatch> out;
  const std::string_view query = trim_white_space(query_in);
  if (query.empty() || limit == 0) return out;
  // The exact or particle-stripped hit comes first and is listed under the query as typed.
  if (auto hit = lookup(query)) out.push_back(GlossMatch{std::string(query), std::move(*hit)});

  // Words are sorted, so all words starting with the query form one run that begins at this lower
  // bound.
  std::size_t lo = 0, hi = n_;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (word(mid) < query)
      lo = mid + 1;
    else
      hi = mid;
  }
  const std::size_t run_begin = lo;
  std::size_t run_end = lo;
  std::vector<Ranked> prefix;
  for (; run_end < n_; ++run_end) {
    std::string_view w = word(run_end);
    if (!starts_with(w, query)) break;
    // The word equal to the query is skipped, since the exact hit was already added.
    if (w.size() == query.size()) continue;
    GlossEntry e = entry(run_end);
    prefix.push_back(
        Ranked{score ? score(w) : 0, char_count(w), e.level, run_end, GlossMatch{std::string(w), std::move(e)}});
  }
  take(out, prefix, limit);

  // The substring pass runs only for queries longer than one character and only while room is
  // left; it scans every entry.
  if (char_count(query) > 1 && out.size() < limit) {
    std::vector<Ranked> contained;
    for (std::size_t i = 0; i < n_; ++i) {
      // Words in the prefix run were already considered above.
      if (i >= run_begin && i < run_end) continue;
      std::string_view w = word(i);
      if (w.size() < query.size() || w.find(query) == std::string_view::npos) continue;
      GlossEntry e = entry(i);
      contained.push_back(
          Ranked{score ? score(w) : 0, char_count(w), e.level, i, GlossMatch{std::string(w), std::move(e)}});
    }
    take(out, contained, limit);
  }
  return out;
}

// ---- English index and search -------------------------------------------------

std::string GlossTable::build_english_index() const {
  return write_index(n_, [&](std::size_t i) { return entry(i).english; });
}

GlossSearch::GlossSearch(GlossTable table, std::shared_ptr<const std::string> built)
    : table_(std::move(table)), built_(std::move(built)) {
  // A built index wins; otherwise the image's stored index is viewed in place. With neither,
  // index_ stays empty and fails the check below.
  if (built_)
    index_ = *built_;
  else if (table_.has_index())
    index_ = std::string_view(reinterpret_cast<const char*>(table_.image().data()), table_.image().size())
                 .substr(read_u32(table_.image().data() + 28));
  // Checked once here rather than on every search: a search then reads
  // nothing outside the bytes.
  valid_ = index_ok(index_, table_.size());
}

GlossSearch GlossTable::search_index() const {
  // With an index in the image the search views it; otherwise every call builds a new index over
  // all entries.
  if (has_index()) return GlossSearch(*this, nullptr);
  return GlossSearch(*this, std::make_shared<const std::string>(build_english_index()));
}

std::vector<GlossMatch> GlossTable::search_english(const GlossSearch& search, std::string_view query_in,
                                                   std::size_t limit, const GlossScore& score) {
  std::vector<GlossMatch> out;
  // Lower-cased like the indexed English, so the tokens compare equal.
  const std::string query = to_lower(trim_white_space(query_in));
  std::vector<std::string_view> tokens;
  for_each_token(query, [&](std::string_view t) { tokens.push_back(t); });
  // A query with no token characters, or a zero limit, finds nothing.
  if (tokens.empty() || limit == 0) return out;

  const GlossTable& table = search.table();
  if (!search.valid()) return out;
  IndexView ix{search.index(), read_u32(u8(search.index())), read_u32(u8(search.index()) + 4)};

  // Only the first query token is searched; the candidates are the entries posted under it.
  std::size_t lo = 0, hi = ix.t;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (ix.token(mid) < tokens[0])
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= ix.t || ix.token(lo) != tokens[0]) return out;

  // Matches a sense that starts with the whole query and then a space, as "run fast" does in "run
  // fast and far".
  const std::string query_space = query + " ";
  // Group 0: a sense equals the query. Group 1: a sense starts with it. Group 2: looser matches.
  // Results come in that order.
  std::vector<Ranked> groups[3];
  auto [from, to] = ix.postings(lo);
  for (std::uint32_t k = from; k < to; ++k) {
    const std::uint32_t i = ix.posting(k);
    GlossEntry e = table.entry(i);
    const std::string english = to_lower(e.english);
    int group = -1;
    std::size_t start = 0;
    // Senses split at commas, slashes and semicolons. The <= bound also visits the empty piece
    // after a trailing separator, and start=end+1 then passes the end.
    while (start <= english.size()) {
      std::size_t end = english.find_first_of(",/;", start);
      if (end == std::string::npos) end = english.size();
      std::string_view sense = trim_white_space(std::string_view(english).substr(start, end - start));
      start = end + 1;
      // "to run" also counts as "run".
      const bool infinitive = starts_with(sense, "to ");
      // For "to run" both "to run" and "run" are tried; without the "to " prefix the same form is
      // tried twice.
      for (std::string_view form : {sense, infinitive ? sense.substr(3) : sense}) {
        if (form == query)
          group = 0;
        else if (group != 0 && starts_with(form, query_space))
          group = 1;
      }
      // An equal sense cannot be bettered, so the remaining senses are skipped.
      if (group == 0) break;
    }
    // A one-token query takes any entry posted under the token; a longer query needs the whole
    // query inside the English.
    if (group < 0 && (tokens.size() == 1 || english.find(query) != std::string::npos)) group = 2;
    if (group < 0) continue;
    std::string_view w = table.word(i);
    groups[group].push_back(
        Ranked{score ? score(w) : 0, char_count(w), e.level, i, GlossMatch{std::string(w), std::move(e)}});
  }
  // Each group is sorted on its own and fills only what the earlier groups left.
  for (auto& g : groups) take(out, g, limit);
  return out;
}

}  // namespace kovra
