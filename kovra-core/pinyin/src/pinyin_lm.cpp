#include "kovra/pinyin/pinyin_lm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>

#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "kovra/lexicon/packed.h"
#include "pinyin_model.h"

namespace kovra {

namespace {

constexpr char kMagic[8] = {'T', 'X', 'P', 'L', '2', 0, 0, 0};
constexpr std::size_t kHeader = 36;

bool is_consonant(char c) { return c != 0 && std::strchr("bcdfghjklmnpqrstwxyz", c) != nullptr; }
bool is_vowel(char c) { return c != 0 && std::strchr("aeiou", c) != nullptr; }

// Bytewise order with a shorter string before any string it begins.
// (Pinyin strings are short and differ early: a plain loop beats a memcmp call.)
inline int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Reads strings of the string area eight bytes at a time (pinyin strings are
// mostly 2 to 16 bytes): a load that would pass the end of the area falls back
// to single bytes.
struct AreaReader {
  const std::uint8_t* s;
  std::uint64_t size;

  // The first `len` (at most 8) bytes at `o`, the first byte highest; zeros after.
  std::uint64_t head(std::uint64_t o, std::uint32_t len) const {
    std::uint64_t v = 0;
    if (o + 8 <= size) {
      std::memcpy(&v, s + o, 8);
      v = __builtin_bswap64(v);
      return len >= 8 ? v : v & ~(~0ull >> (8 * len));
    }
    for (std::uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < len ? s[o + i] : 0);
    return v;
  }
  // Bytewise order with a shorter string before any string it begins.
  int compare(std::uint64_t ao, std::uint32_t al, std::uint64_t bo, std::uint32_t bl) const {
    const std::uint32_t n = std::min(al, bl);
    for (std::uint32_t i = 0; i < n; i += 8) {
      const std::uint32_t take = std::min<std::uint32_t>(8, n - i);
      const std::uint64_t x = head(ao + i, take), y = head(bo + i, take);
      if (x != y) return x < y ? -1 : 1;
    }
    return al < bl ? -1 : al > bl ? 1 : 0;
  }
  bool has_apostrophe(std::uint64_t o, std::uint32_t len) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (std::uint32_t i = 0; i < len; i += 8) {
      const std::uint32_t take = std::min<std::uint32_t>(8, len - i);
      // Apostrophes become zero bytes; the zeros past the string do not.
      const std::uint64_t v = head(o + i, take) ^ 0x2727272727272727ull;
      if ((v - kOnes) & ~v & kHigh) return true;
    }
    return false;
  }
};

}  // namespace

void PieceTable::add(std::string_view syllable) {
  std::uint32_t code = 0;
  for (std::size_t k = 0; k < syllable.size() && k < kMaxLetters; ++k) {
    code = extend(code, syllable[k]);
    if (code == kNone) return;
    const bool whole = k + 1 == syllable.size();
    pending_.emplace_back(code, std::uint8_t(kPrefix | (whole ? kSyllable : 0)));
  }
}

void PieceTable::build() {
  std::size_t size = 16;
  shift_ = 28;
  while (size < 2 * pending_.size()) {
    size *= 2;
    --shift_;
  }
  slots_.assign(size, kNone);
  kinds_.assign(size, 0);
  for (const auto& [code, kind] : pending_) {
    std::size_t i = slot_of(code);
    while (slots_[i] != kNone && slots_[i] != code) i = (i + 1) & (size - 1);
    slots_[i] = code;
    kinds_[i] |= kind;
  }
  pending_.clear();
  pending_.shrink_to_fit();
}

int compare_initials(std::string_view p, std::string_view q) {
  std::size_t qi = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i > 0 && (p[i] == '\'' || p[i - 1] != '\'')) continue;
    if (qi == q.size()) return 1;
    unsigned char a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(q[qi]);
    if (a != b) return a < b ? -1 : 1;
    ++qi;
  }
  return qi == q.size() ? 0 : -1;
}

std::shared_ptr<const PinyinModel> PinyinModel::open(std::shared_ptr<const void> keep, const std::uint8_t* d,
                                                     std::size_t size, std::optional<PackedImage> sets) {
  if (size < kHeader || std::memcmp(d, kMagic, 8) != 0) return nullptr;
  auto mp = std::make_shared<PinyinModel>();
  PinyinModel& m = *mp;
  m.n = read_u32(d + 8);
  m.g = read_u32(d + 12);
  m.pairs = read_u32(d + 16);
  m.h = read_u32(d + 20);
  m.backoff_raw = read_u32(d + 24);
  m.l = read_u32(d + 28);
  m.m = read_u32(d + 32);
  const std::uint64_t n = m.n, g = m.g;
  std::uint64_t want = 40 + 22 * n + 8 * g + 4ull * m.pairs + m.h + m.l + 2ull * m.m;
  if (want != size) return nullptr;
  // Records name text ids below g: none can when there are no texts.
  if (n > 0 && g == 0) return nullptr;
  m.keep_ = std::move(keep);
  m.d_ = d;
  m.off_rec_ = kHeader;
  m.off_toff_ = m.off_rec_ + 10 * n;
  m.off_abbr_ = m.off_toff_ + 4 * g;
  m.off_attr_ = m.off_abbr_ + 4 * n;
  m.off_range_ = m.off_attr_ + 8 * n;
  m.off_pairs_ = m.off_range_ + 4 * (g + 1);
  std::size_t off_str = m.off_pairs_ + 4ull * m.pairs;
  m.str_ = d + off_str;
  m.off_extra_ = off_str + m.h;
  m.off_keys_ = m.off_extra_ + m.l;

  // Opening happens on the first Pinyin key, and every page of the image
  // touched for the first time costs more than the work done on it. With the
  // sets image of an earlier opening nothing past the header is read now;
  // without it, one pass over the records derives the tables and checks the
  // records on the way. Every other section is checked where it is read (see
  // pinyin_model.h); orders are not checked, as a search over misordered
  // entries only misses words.
  if (sets && m.derive_from_sets(std::move(*sets))) return mp;
  if (!m.derive_from_records()) return nullptr;
  return mp;
}

void PinyinModel::add_syllable(std::string_view py) {
  if (syllables.insert(py).second) {
    for (std::size_t k = 1; k <= py.size(); ++k) prefixes.insert(py.substr(0, k));
    pieces.add(py);
  }
}

bool PinyinModel::derive_from_records() {
  // Records: strings inside the area, text ids below g, sorted by pinyin; the
  // same pass collects the syllables. Records of one pinyin usually share its
  // string, which is then read once.
  best_bytes_.assign(2 * (std::size_t(g) + 1), '\xff');
  auto* b = reinterpret_cast<std::uint8_t*>(best_bytes_.data());
  best.p = b;
  const AreaReader area{str_, h};
  const std::uint8_t* rec = d_ + off_rec_;
  std::uint32_t prev_o = 0, prev_len = 0;
  for (std::uint32_t r = 0; r < n; ++r, rec += 10) {
    const std::uint32_t o = read_u32(rec);
    const std::uint32_t id = read_u32(rec + 4) & 0xFFFFFF;
    const std::uint32_t len = rec[7];
    if (std::uint64_t(o) + len > h || id >= g) return false;
    const std::uint16_t cost = read_u16(rec + 8);
    if (cost < best[id]) {
      b[2 * std::size_t(id)] = std::uint8_t(cost & 0xFF);
      b[2 * std::size_t(id) + 1] = std::uint8_t(cost >> 8);
    }
    if (o == prev_o && len == prev_len && r > 0) continue;
    if (r > 0 && area.compare(prev_o, prev_len, o, len) > 0) return false;
    prev_o = o;
    prev_len = len;
    if (!area.has_apostrophe(o, len)) add_syllable(std::string_view(reinterpret_cast<const char*>(str_ + o), len));
  }
  pieces.build();
  return true;
}

namespace {

constexpr std::size_t kSetsHeader = 16;
constexpr std::uint32_t kSetsVersion = 1;
// The kind of the model's verdicts (see packed_open_shipped).
constexpr std::string_view kModelKind = "model|1";

// The size fields of a sets image agree with its length.
bool sets_sized(std::string_view b) {
  if (b.size() < kSetsHeader || b.substr(0, 4) != "TXPS") return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  if (read_u32(p + 4) != kSetsVersion) return false;
  const std::uint64_t count = read_u32(p + 8), syllable_bytes = read_u32(p + 12);
  if (kSetsHeader + 2 * count + syllable_bytes != b.size()) return false;
  return syllable_bytes == 0 || b.back() == '\n';
}

}  // namespace

bool PinyinModel::derive_from_sets(PackedImage sets) {
  if (!sets_sized(sets.bytes()) || read_u32(sets.data() + 8) != std::uint64_t(g) + 1) return false;
  sets_ = std::move(sets);
  best.p = sets_.data() + kSetsHeader;
  // Any bytes are safe here: a syllable is only ever compared.
  std::string_view rest = sets_.bytes().substr(kSetsHeader + 2 * (std::size_t(g) + 1));
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end > 0) add_syllable(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  pieces.build();
  return true;
}

std::string PinyinModel::sets_image() const {
  std::string syllable_bytes;
  for (std::string_view s : syllables) {
    if (s.find('\n') != std::string_view::npos) continue;
    syllable_bytes += s;
    syllable_bytes += '\n';
  }
  std::string out = "TXPS";
  packed_write_u32(out, kSetsVersion);
  packed_write_u32(out, g + 1);
  packed_write_u32(out, std::uint32_t(syllable_bytes.size()));
  out.reserve(out.size() + 2 * (std::size_t(g) + 1) + syllable_bytes.size());
  for (std::size_t i = 0; i <= g; ++i) {
    const std::uint16_t v = best[i];
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
  }
  return out + syllable_bytes;
}

std::string pinyin_clean_input(std::string_view text) {
  std::string out;
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || c == '\'') out.push_back(c);
  return out;
}

std::string pinyin_normalize(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || c == '\'') out.push_back(c);
  }
  return out;
}

std::string pinyin_initials(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (auto p : pieces)
    if (!p.empty()) out.push_back(p[0]);
  return out;
}

std::vector<std::string_view> split_apostrophes(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    std::size_t a = text.find('\'', start);
    if (a == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, a - start));
    start = a + 1;
  }
}

std::size_t SyllableQueryHash::operator()(const SyllableQuery& q) const noexcept {
  std::uint64_t h = kFnvOffset;
  for (const auto& [t, c] : q) {
    h = fnv1a64(t, h);
    h = (h ^ (c ? 0x5a : 0xa5)) * kFnvPrime;
  }
  return std::size_t(h);
}

// ---- opening ---------------------------------------------------------------

std::optional<std::filesystem::path> pinyin_sets_cache_path(const std::filesystem::path& model_path) {
  const platform::Path sources[] = {model_path};
  std::optional<platform::Path> table = packed_cache_path("sets|" + std::to_string(kSetsVersion), sources);
  if (!table) return std::nullopt;
  // A name of its own: pruning the table's siblings must not remove it.
  return table->parent_path() / (platform::path_from_utf8("sets-") += table->filename());
}

std::filesystem::path pinyin_sets_prebuilt_path(const std::filesystem::path& model_path) {
  platform::Path name = model_path.stem();
  name += "-sets.bin";
  return model_path.parent_path() / name;
}

namespace {

// The sets shipped beside the model, when they are taken (checked whole
// against the model at their first open, later on their remembered verdict).
std::optional<ShippedImage> shipped_sets(const std::filesystem::path& model_path) {
  const platform::Path model[] = {model_path};
  return packed_open_shipped("sets|" + std::to_string(kSetsVersion), pinyin_sets_prebuilt_path(model_path), model,
                             sets_sized);
}

// The model's whole check: the header, the size and every record.
bool model_sound(std::string_view b) {
  return PinyinModel::open(nullptr, reinterpret_cast<const std::uint8_t*>(b.data()), b.size()) != nullptr;
}

// The model without its stamp, when the stamp is sound; the bytes as they
// are when they hold none.
std::optional<std::string_view> unstamped(std::string_view bytes) {
  std::optional<PackedStamp> stamp = packed_read_stamp(bytes);
  if (!stamp) return bytes;
  if (content_hash64(bytes.substr(0, bytes.size() - 8)) != stamp->hash) return std::nullopt;
  return bytes.substr(0, std::size_t(stamp->image_length));
}

}  // namespace

std::optional<PinyinLm> PinyinLm::open(const std::filesystem::path& path) {
  // The model as the data build stamps it, checked whole against its stamp
  // at the first open of each version and later taken on the remembered
  // verdict (as a shipped image is); a damaged one is refused and noted. A
  // model without a stamp is taken on its whole check.
  std::optional<ShippedImage> shipped_model = packed_open_shipped(kModelKind, path, {}, model_sound);
  if (!shipped_model) return std::nullopt;
  // The check read every page; typing reads a few, from the file again.
  if (shipped_model->checked_whole) shipped_model->image.drop_resident();
  auto map = std::make_shared<const PackedImage>(std::move(shipped_model->image));
  const std::uint8_t* data = map->data();
  std::size_t size = map->size();
  // The sets shipped beside the model when they are taken and fit it, else
  // those of the cache; the model checks them again either way.
  std::optional<PackedImage> sets;
  if (std::optional<ShippedImage> shipped = shipped_sets(path)) {
    const bool fit = size >= kHeader && sets_sized(shipped->image.bytes()) &&
                     read_u32(shipped->image.data() + 8) == std::uint64_t(read_u32(data + 12)) + 1;
    if (fit) {
      sets = std::move(shipped->image);
    } else if (shipped->verdict) {
      // Taken on a verdict that no longer holds: checked whole next time.
      (void)platform::remove_file(*shipped->verdict);
    }
  }
  const bool fit = sets.has_value();
  if (std::optional<platform::Path> sets_path = pinyin_sets_cache_path(path); !fit && sets_path)
    sets = PackedImage::map_file(*sets_path);
  auto model = PinyinModel::open(std::move(map), data, size, std::move(sets));
  if (!model) return std::nullopt;
  return PinyinLm(std::move(model), PinyinUserWords{});
}

std::optional<PinyinLm> PinyinLm::from_bytes(std::string bytes, std::optional<std::string> sets) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  const std::optional<std::string_view> model_bytes = unstamped(*owned);
  if (!model_bytes) return std::nullopt;
  std::optional<PackedImage> sets_image;
  if (sets) sets_image = PackedImage::from_owned(std::move(*sets));
  auto model = PinyinModel::open(owned, reinterpret_cast<const std::uint8_t*>(model_bytes->data()), model_bytes->size(),
                                 std::move(sets_image));
  if (!model) return std::nullopt;
  return PinyinLm(std::move(model), PinyinUserWords{});
}

std::string PinyinLm::sets_image() const { return model_->sets_image(); }

PinyinLm::PinyinLm(std::shared_ptr<const PinyinModel> model, PinyinUserWords user)
    : model_(std::move(model)), user_(std::move(user)) {}

void PinyinLm::set_user_words(PinyinUserWords user) {
  user_ = std::move(user);
  clear_caches();
  // Indexed now, with the model being set up, rather than on the first key.
  (void)learned_index();
}

void PinyinLm::set_fuzzy(bool retroflex, bool nasal, bool nl) {
  if (retroflex == fuzzy_retroflex_ && nasal == fuzzy_nasal_ && nl == fuzzy_nl_) return;
  fuzzy_retroflex_ = retroflex;
  fuzzy_nasal_ = nasal;
  fuzzy_nl_ = nl;
  variants_.clear();
  clear_caches();
}

void PinyinLm::clear_caches() {
  general_cache_.clear();
  single_cache_.clear();
  lattices_.clear();
}

// ---- reading ---------------------------------------------------------------

std::uint32_t PinyinLm::record_count() const { return model_->n; }
std::uint32_t PinyinLm::text_count() const { return model_->g; }
std::uint32_t PinyinLm::pair_entry_count() const { return model_->pairs; }
float PinyinLm::backoff() const { return static_cast<float>(model_->backoff_raw) / 16.0f; }

PinyinRecord PinyinLm::record(std::uint32_t r) const {
  if (r >= model_->n) return {};
  const std::uint8_t* a = model_->attr(r);
  return PinyinRecord{utf8_lossy(model_->pinyin(r)),          model_->text_id(r), model_->cost(r),
                      static_cast<std::int32_t>(read_u32(a)), read_u16(a + 4),    read_u16(a + 6)};
}

std::string PinyinLm::text(std::int64_t id) const {
  if (id < 0 || id >= model_->g) return {};
  return utf8_lossy(model_->text_bytes(std::uint32_t(id)));
}

std::optional<float> PinyinLm::pair_cost(std::int64_t earlier, std::int64_t later) const {
  if (earlier < 0 || later < 1 || later > 0xFFFFFF || earlier >= model_->g) return std::nullopt;
  std::uint32_t lo, hi;
  model_->pair_range(std::uint32_t(earlier), lo, hi);
  return model_->pair_in(lo, hi, std::uint32_t(later));
}

std::optional<float> PinyinLm::best_cost(std::int64_t id) const {
  if (id < 0 || id > model_->g || model_->best[std::size_t(id)] == 0xFFFF) return std::nullopt;
  return static_cast<float>(model_->best[std::size_t(id)]) / 16.0f;
}

std::string_view PinyinLm::extra_rows_text() const { return model_->extra_text(); }

std::vector<std::uint16_t> PinyinLm::extra_order_keys() const {
  std::vector<std::uint16_t> keys(model_->m);
  for (std::uint32_t i = 0; i < model_->m; ++i) keys[i] = model_->extra_key(i);
  return keys;
}

bool PinyinLm::is_syllable(std::string_view s) const { return model_->syllables.count(s) != 0; }

WordHit hit_for(const PinyinModel& m, std::uint32_t r) {
  std::uint32_t id = m.text_id(r);
  return WordHit{utf8_lossy(m.text_bytes(id)), utf8_lossy(m.pinyin(r)), r, static_cast<float>(m.cost(r)) / 16.0f,
                 static_cast<std::int32_t>(id)};
}

std::uint32_t PinyinModel::first_record(std::string_view pinyin) const {
  std::uint32_t lo = 0, hi = n;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (compare_bytes(this->pinyin(mid), pinyin) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::vector<WordHit> PinyinLm::lookup_exact(std::string_view pinyin, std::size_t limit) const {
  std::vector<WordHit> out;
  const PinyinModel& m = *model_;
  for (std::uint32_t r = m.first_record(pinyin); r < m.n && out.size() < limit && m.pinyin(r) == pinyin; ++r)
    out.push_back(hit_for(m, r));
  return out;
}

std::vector<WordHit> PinyinLm::lookup_syllables(const SyllableQuery& query, std::size_t limit,
                                                std::size_t probes) const {
  bool all_complete = std::all_of(query.begin(), query.end(), [](const auto& p) { return p.second; });
  if (all_complete) {
    std::string joined;
    for (std::size_t i = 0; i < query.size(); ++i) {
      if (i) joined.push_back('\'');
      joined += query[i].first;
    }
    return lookup_exact(joined, limit);
  }
  std::string initials;
  for (const auto& [t, _] : query)
    if (!t.empty()) initials.push_back(t[0]);
  if (initials.size() != query.size()) return {};
  const PinyinModel& m = *model_;
  std::uint32_t lo = 0, hi = m.n;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (compare_initials(m.pinyin(m.abbrev(mid)), initials) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::vector<WordHit> out;
  std::size_t examined = 0;
  for (std::uint32_t i = lo; i < m.n && examined < probes && out.size() < limit; ++i, ++examined) {
    std::uint32_t r = m.abbrev(i);
    std::string_view py = m.pinyin(r);
    if (compare_initials(py, initials) != 0) break;
    // The record needs exactly one syllable per piece, each matching it.
    std::size_t pos = 0;
    bool ok = true;
    for (std::size_t k = 0; k < query.size() && ok; ++k) {
      if (pos > py.size()) {
        ok = false;
        break;
      }
      std::size_t a = py.find('\'', pos);
      std::string_view syl = py.substr(pos, a == std::string_view::npos ? std::string_view::npos : a - pos);
      const auto& [t, complete] = query[k];
      ok = complete ? syl == t : syl.starts_with(t);
      pos = a == std::string_view::npos ? py.size() + 1 : a + 1;
    }
    if (ok && pos == py.size() + 1) out.push_back(hit_for(m, r));
  }
  return out;
}

// ---- code-table rows -------------------------------------------------------

std::vector<TableRowView> PinyinLm::table_rows(std::deque<std::string>& keep) const {
  const PinyinModel& m = *model_;
  // Bytes of the model serve as they are. The codes that lose their
  // apostrophes go into one string sized first (so that it never moves);
  // bytes that are not UTF-8 are copied into `keep`, whose strings never move.
  std::size_t joined_bytes = 0;
  for (std::uint32_t r = 0; r < m.n; ++r) {
    const std::string_view py = m.pinyin(r);
    if (py.find('\'') != std::string_view::npos) joined_bytes += py.size();
  }
  std::string& joined = keep.emplace_back();
  joined.reserve(joined_bytes);
  auto as_utf8 = [&keep](std::string_view bytes) -> std::string_view {
    if (utf8_valid(bytes)) return bytes;
    return keep.emplace_back(utf8_lossy(bytes));
  };
  std::vector<TableRowView> rows;
  std::vector<std::uint16_t> keys;
  rows.reserve(std::size_t(m.n) + m.m);
  keys.reserve(std::size_t(m.n) + m.m);
  for (std::uint32_t r = 0; r < m.n; ++r) {
    std::string_view code = m.pinyin(r);
    if (code.find('\'') != std::string_view::npos) {
      const std::size_t at = joined.size();
      for (char c : code)
        if (c != '\'') joined.push_back(c);
      code = std::string_view(joined).substr(at);
    }
    const std::uint8_t* a = m.attr(r);
    rows.push_back(
        {as_utf8(code), as_utf8(m.text_bytes(m.text_id(r))), static_cast<std::int32_t>(read_u32(a)), read_u16(a + 4)});
    keys.push_back(read_u16(a + 6));
  }
  const std::vector<TableRowView> extra = parse_text_rows(keep.emplace_back(utf8_lossy(m.extra_text())));
  if (extra.size() == m.m) {
    for (std::uint32_t i = 0; i < m.m; ++i) {
      rows.push_back(extra[i]);
      keys.push_back(m.extra_key(i));
    }
  }
  std::vector<std::uint32_t> order(rows.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const TableRowView &x = rows[a], &y = rows[b];
    if (x.code != y.code) return x.code < y.code;
    if (x.weight != y.weight) return x.weight > y.weight;
    return keys[a] < keys[b];
  });
  // The rows put in that order in place, one cycle of the permutation at a
  // time (a done place is marked by pointing at itself).
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    const TableRowView first = rows[i];
    std::uint32_t at = i;
    while (order[at] != i) {
      const std::uint32_t from = order[at];
      rows[at] = rows[from];
      order[at] = at;
      at = from;
    }
    rows[at] = first;
    order[at] = at;
  }
  return rows;
}

std::vector<TableEntry> PinyinLm::table_entries() const {
  std::deque<std::string> keep;
  const std::vector<TableRowView> rows = table_rows(keep);
  std::vector<TableEntry> out;
  out.reserve(rows.size());
  for (const TableRowView& r : rows) out.push_back({std::string(r.code), std::string(r.text), r.weight, r.usage});
  return out;
}

std::optional<CodeTable> code_table_from_pinyin_model(const std::filesystem::path& model_path,
                                                      std::uint32_t max_code_len, bool use_cache) {
  if (!platform::file_meta(model_path)) return std::nullopt;
  if (!use_cache) {
    auto lm = PinyinLm::open(model_path);
    if (!lm) return std::nullopt;
    std::deque<std::string> keep;
    const std::vector<TableRowView> rows = lm->table_rows(keep);
    return CodeTable::build_cached(rows, {}, max_code_len);
  }
  const platform::Path sources[] = {model_path};
  // The model's sets are written here, where the tables are set up off the
  // typing path, so that opening the model for Pinyin need not pass over
  // its records.
  const std::optional<platform::Path> sets_path = pinyin_sets_cache_path(model_path);
  const bool sets_wanted = sets_path && !platform::file_meta(*sets_path) && !shipped_sets(model_path);
  std::optional<CodeTable> cached;
  if (auto cache = packed_cache_path(CodeTable::cache_kind(max_code_len), sources)) {
    if (auto t = CodeTable::open_cached(*cache); t && t->max_code_len() == max_code_len) cached = std::move(t);
  }
  if (cached && !sets_wanted) return cached;
  auto lm = PinyinLm::open(model_path);
  if (!lm) return cached;
  if (sets_wanted) (void)packed_store_built(sets_path, lm->sets_image(), sets_sized);
  if (cached) return cached;
  std::deque<std::string> keep;
  const std::vector<TableRowView> rows = lm->table_rows(keep);
  return CodeTable::build_cached(rows, sources, max_code_len);
}

Result<std::uint32_t> table_file_from_pinyin_model(const std::filesystem::path& model_path,
                                                   const std::filesystem::path& out_path, std::uint32_t max_code_len) {
  if (!platform::file_meta(model_path)) {
    return Error{"cannot read " + platform::path_to_utf8(model_path), std::make_error_code(std::errc::io_error)};
  }
  auto lm = PinyinLm::open(model_path);
  if (!lm) return Error{"not a pinyin-lm.bin", std::make_error_code(std::errc::invalid_argument)};
  std::deque<std::string> keep;
  const std::vector<TableRowView> rows = lm->table_rows(keep);
  std::string image = CodeTable::build_image(rows, max_code_len);
  const std::uint32_t n = read_u32(reinterpret_cast<const std::uint8_t*>(image.data()) + 8);
  std::optional<std::string> model = platform::read_file(model_path);
  if (!model) {
    return Error{"cannot read " + platform::path_to_utf8(model_path), std::make_error_code(std::errc::io_error)};
  }
  // Stamped with the model, as the data build stamps the table it ships.
  const StampSource source{platform::path_to_utf8(model_path.filename()), *model};
  image = packed_stamp_image(std::move(image), std::span(&source, 1));
  if (Status st = write_file_atomically(out_path, image); !st.ok()) return st.error();
  return n;
}

// ---- segmentation ----------------------------------------------------------

namespace {

struct SegNode {
  std::uint32_t start, len;
  std::uint32_t next_pos;  // continuation position (the piece's end)
  std::int32_t next;       // node of the rest, -1 for the empty segmentation
  std::uint32_t incomplete, pieces;
  bool complete;
};

std::vector<Segmentation> segment_letters(const PinyinModel& m, std::string_view s) {
  const std::size_t L = s.size();
  std::vector<SegNode> nodes;
  nodes.reserve(3 * L);
  // Per position up to three entries: a node id, or -1 for the empty segmentation.
  std::vector<std::array<std::int32_t, 3>> lists(L + 1);
  std::vector<std::uint8_t> counts(L + 1, 0);
  lists[L][0] = -1;
  counts[L] = 1;
  auto inc_of = [&](std::int32_t id) { return id < 0 ? 0u : nodes[std::size_t(id)].incomplete; };
  auto pcs_of = [&](std::int32_t id) { return id < 0 ? 0u : nodes[std::size_t(id)].pieces; };
  std::vector<SegNode> cands;
  for (std::size_t st = L; st-- > 0;) {
    if (s[st] == '\'') continue;
    cands.clear();
    std::uint32_t code = 0;
    for (std::size_t len = 1; len <= 6 && st + len <= L; ++len) {
      if (s[st + len - 1] == '\'') break;
      std::string_view piece = s.substr(st, len);
      // Typed pieces are letters a-z: the piece table answers; other bytes
      // (from a direct caller) go to the sets.
      code = code == PieceTable::kNone && len > 1 ? code : PieceTable::extend(code, s[st + len - 1]);
      const std::uint8_t kind = code != PieceTable::kNone ? m.pieces.kind(code)
                                                          : (m.syllables.count(piece) ? PieceTable::kSyllable : 0) |
                                                                (m.prefixes.count(piece) ? PieceTable::kPrefix : 0);
      bool complete;
      if (kind & PieceTable::kSyllable) {
        complete = !(len == 1 && is_consonant(piece[0]));
      } else if (piece == "zh" || piece == "ch" || piece == "sh" || (len == 1 && is_consonant(piece[0]))) {
        complete = false;
      } else {
        std::size_t after = st + len;
        while (after < L && s[after] == '\'') ++after;
        if (after == L && (kind & PieceTable::kPrefix))
          complete = false;
        else
          continue;
      }
      std::size_t next = st + len;
      while (next < L && s[next] == '\'') ++next;
      for (std::uint8_t k = 0; k < counts[next]; ++k) {
        std::int32_t rest = lists[next][k];
        cands.push_back(SegNode{std::uint32_t(st), std::uint32_t(len), std::uint32_t(next), rest,
                                inc_of(rest) + (complete ? 0u : 1u), pcs_of(rest) + 1, complete});
      }
    }
    // At most 18 candidates: a stable insertion sort, with no buffer to allocate.
    auto before = [](const SegNode& a, const SegNode& b) {
      if (a.incomplete != b.incomplete) return a.incomplete < b.incomplete;
      return a.pieces < b.pieces;
    };
    for (std::size_t i = 1; i < cands.size(); ++i)
      for (std::size_t j = i; j > 0 && before(cands[j], cands[j - 1]); --j) std::swap(cands[j], cands[j - 1]);
    std::size_t keep = std::min<std::size_t>(cands.size(), 3);
    for (std::size_t k = 0; k < keep; ++k) {
      lists[st][k] = std::int32_t(nodes.size());
      nodes.push_back(cands[k]);
    }
    counts[st] = std::uint8_t(keep);
  }
  std::size_t first = 0;
  while (first < L && s[first] == '\'') ++first;
  std::vector<Segmentation> out;
  for (std::uint8_t k = 0; k < counts[first]; ++k) {
    Segmentation seg;
    for (std::int32_t id = lists[first][k]; id >= 0; id = nodes[std::size_t(id)].next) {
      const SegNode& nd = nodes[std::size_t(id)];
      seg.pieces.push_back(PinyinPiece{std::string(s.substr(nd.start, nd.len)), nd.complete, nd.next_pos});
      if (!nd.complete) ++seg.incomplete;
    }
    out.push_back(std::move(seg));
  }
  return out;
}

}  // namespace

SegmentResult PinyinLm::segment(std::string_view letters) const {
  SegmentResult res{std::string(letters), segment_letters(*model_, letters)};
  if (letters.size() < 3 || (!res.segmentations.empty() && res.segmentations[0].incomplete == 0)) return res;
  std::string copy(letters);
  for (std::size_t i = 2; i < copy.size(); ++i) {
    if (!is_vowel(copy[i - 2])) continue;
    if ((copy[i - 1] == 'g' && copy[i] == 'n') || (copy[i - 1] == 'm' && copy[i] == 'g')) {
      copy[i - 1] = 'n';
      copy[i] = 'g';
    }
  }
  if (copy == letters) return res;
  auto fixed = segment_letters(*model_, copy);
  bool better = (res.segmentations.empty() && !fixed.empty()) ||
                (!fixed.empty() && !res.segmentations.empty() && fixed[0].incomplete < res.segmentations[0].incomplete);
  if (better) return SegmentResult{std::move(copy), std::move(fixed)};
  return res;
}

std::optional<std::string> PinyinLm::split_syllables(std::string_view input) const {
  auto seg = segment(pinyin_normalize(input));
  if (seg.segmentations.empty() || seg.segmentations[0].pieces.empty()) return std::nullopt;
  std::string out;
  for (const auto& p : seg.segmentations[0].pieces) {
    if (!out.empty()) out.push_back('\'');
    out += p.text;
  }
  return out;
}

std::vector<std::string> PinyinLm::fuzzy_variants(std::string_view syl) const {
  std::vector<std::string> out;
  if (!(fuzzy_retroflex_ || fuzzy_nasal_ || fuzzy_nl_) || syl.empty()) return out;
  std::size_t ilen = 1;
  if (syl.size() >= 2 && syl[1] == 'h' && (syl[0] == 'c' || syl[0] == 's' || syl[0] == 'z'))
    ilen = 2;
  else if (std::strchr("aeiouv", syl[0]))
    ilen = 0;
  std::string initial(syl.substr(0, ilen));
  std::string fin(syl.substr(ilen));
  std::vector<std::string> inits{initial};
  if (fuzzy_retroflex_) {
    if (ilen == 2) inits.push_back(initial.substr(0, 1));
    if (initial == "c" || initial == "s" || initial == "z") inits.push_back(initial + "h");
  }
  if (fuzzy_nl_) {
    if (initial == "n") inits.push_back("l");
    if (initial == "l") inits.push_back("n");
  }
  std::vector<std::string> finals{fin};
  if (fuzzy_nasal_) {
    auto ends = [&](std::string_view suf) { return std::string_view(fin).ends_with(suf); };
    if (ends("ang") || ends("eng") || ends("ing"))
      finals.push_back(fin.substr(0, fin.size() - 1));
    else if (fin.size() >= 2 && (ends("an") || ends("en") || ends("in")))
      finals.push_back(fin + "g");
  }
  for (const auto& i : inits) {
    for (const auto& f : finals) {
      std::string v = i + f;
      if (v != syl && model_->syllables.count(v) && std::find(out.begin(), out.end(), v) == out.end())
        out.push_back(std::move(v));
    }
  }
  return out;
}

}  // namespace kovra
