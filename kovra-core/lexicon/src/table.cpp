#include "kovra/lexicon/table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "kovra/base/bytes.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/base/tsv.h"

namespace kovra {

using platform::Path;

namespace {

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kRecordSize = 12;
constexpr std::uint32_t kVersion = 3;
// Code lengths are stored in one byte.
constexpr std::uint32_t kMaxStoredCodeLen = 255;

bool is_code_byte(unsigned char c) { return c >= 'a' && c <= 'z'; }

// Whether all eight bytes of a word are code bytes, without a branch per byte:
// below 0x80, adding 0x1F carries a byte into its top bit from 'a' on and
// adding 0x05 from past 'z' on, with no carry between bytes.
bool all_code_bytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
  if (w & kTops) return false;
  return ((w + 0x1F * kOnes) & kTops) == kTops && ((w + 0x05 * kOnes) & kTops) == 0;
}

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool has_ordinary_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_private_use(utf8_next(text, i))) return true;
  }
  return false;
}

}  // namespace

std::string CodeTable::cache_kind(std::uint32_t max_code_len) { return "v3|" + std::to_string(max_code_len); }

// ---- text tables ----

std::vector<TableRowView> parse_text_rows(std::string_view text) {
  std::vector<TableRowView> rows;
  rows.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  TextLines lines(text, CrBeforeLf::Drop);
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty() || line[0] == '#') continue;
    const TsvFields<4> f(line);
    if (f.size() < 2 || f[0].empty() || f[1].empty()) continue;
    TableRowView& row = rows.emplace_back(TableRowView{f[0], f[1], 0, 0});
    if (f.size() < 3) continue;
    // Weight: leading digits, wrapping in 32 bits.
    std::string_view weight = f[2];
    std::size_t i = 0;
    std::uint32_t w = 0;
    for (; i < weight.size() && weight[i] >= '0' && weight[i] <= '9'; ++i) w = w * 10u + std::uint32_t(weight[i] - '0');
    row.weight = static_cast<std::int32_t>(w);
    // Usage: only right after the weight's digits, a TAB and more text.
    if (i == weight.size() && f.size() > 3) {
      std::uint32_t u = 0;
      for (char c : f[3]) {
        if (c < '0' || c > '9') break;
        u = std::min<std::uint32_t>(u * 10u + std::uint32_t(c - '0'), 65535u);
      }
      row.usage = u;
    }
  }
  return rows;
}

std::vector<TableEntry> parse_text_table(std::string_view text) {
  const std::vector<TableRowView> views = parse_text_rows(text);
  std::vector<TableEntry> rows;
  rows.reserve(views.size());
  for (const TableRowView& v : views) rows.push_back({std::string(v.code), std::string(v.text), v.weight, v.usage});
  return rows;
}

std::vector<TableRowView> table_row_views(std::span<const TableEntry> rows) {
  std::vector<TableRowView> views;
  views.reserve(rows.size());
  for (const TableEntry& r : rows) views.push_back({r.code, r.text, r.weight, r.usage});
  return views;
}

// ---- packing ----

std::string CodeTable::build_image(std::span<const TableEntry> rows, std::uint32_t max_code_len) {
  return build_image(std::span<const TableRowView>(table_row_views(rows)), max_code_len);
}

std::string CodeTable::build_image(std::span<const TableRowView> rows, std::uint32_t max_code_len) {
  std::uint32_t code_cap = std::min(max_code_len, kMaxStoredCodeLen);
  std::vector<std::uint32_t> kept;
  kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TableRowView& r = rows[i];
    if (r.weight <= 0) continue;
    if (r.code.empty() || r.code.size() > code_cap) continue;
    if (!std::all_of(r.code.begin(), r.code.end(), [](char c) { return is_code_byte(c); })) continue;
    if (r.text.empty() || r.text.size() > 255) continue;
    if (!has_ordinary_char(r.text)) continue;
    kept.push_back(std::uint32_t(i));
  }
  // Sort keys held contiguously, led by the first eight bytes as a number:
  // most comparisons never reach the strings. Input position ends every tie,
  // which gives the order of a stable sort.
  struct Key {
    std::uint64_t head;
    std::int32_t weight;  // the code length in the text index
    std::uint32_t pos;
  };
  auto head_of = [](std::string_view s) {
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < 8; ++k) h = (h << 8) | (k < s.size() ? std::uint8_t(s[k]) : 0);
    return h;
  };
  std::vector<Key> by_code;
  by_code.reserve(kept.size());
  for (std::uint32_t k : kept) by_code.push_back({head_of(rows[k].code), rows[k].weight, k});
  auto code_order = [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (int c = rows[a.pos].code.compare(rows[b.pos].code)) return c < 0;
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.pos < b.pos;
  };
  // Rows made from a model or a packed table come in this order already.
  if (!std::is_sorted(by_code.begin(), by_code.end(), code_order))
    std::sort(by_code.begin(), by_code.end(), code_order);
  for (std::size_t i = 0; i < by_code.size(); ++i) kept[i] = by_code[i].pos;
  // The sort keys go before the next ones are made: a large table's keys
  // are megabytes.
  std::vector<Key>().swap(by_code);
  const std::uint32_t n = std::uint32_t(kept.size());
  // Text index: text, code length, code, then record number.
  std::vector<Key> by_text;
  by_text.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const TableRowView& r = rows[kept[i]];
    by_text.push_back({head_of(r.text), std::int32_t(r.code.size()), i});
  }
  std::sort(by_text.begin(), by_text.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    const TableRowView &ra = rows[kept[a.pos]], &rb = rows[kept[b.pos]];
    if (int c = ra.text.compare(rb.text)) return c < 0;
    if (a.weight != b.weight) return a.weight < b.weight;
    if (int c = ra.code.compare(rb.code)) return c < 0;
    return a.pos < b.pos;
  });
  std::vector<std::uint32_t> index(n);
  for (std::uint32_t i = 0; i < n; ++i) index[i] = by_text[i].pos;
  std::vector<Key>().swap(by_text);

  std::uint64_t strings_len = 0;
  for (std::uint32_t k : kept) strings_len += rows[k].code.size() + rows[k].text.size();
  const std::uint32_t records_off = kHeaderSize;
  const std::uint32_t index_off = kHeaderSize + kRecordSize * n;
  const std::uint32_t strings_off = index_off + 4 * n;
  // No reader opens an image whose maximum a byte cannot hold: it gets no
  // heads rather than a stride that would not fit.
  const std::uint32_t stride = max_code_len > kMaxStoredCodeLen ? 0 : head_stride(max_code_len);
  const std::uint64_t blocks = (std::uint64_t(n) + kRowBlock - 1) / kRowBlock;
  const std::uint64_t total = std::uint64_t(strings_off) + strings_len + blocks * stride;

  // Written in place into the whole length: no append grows or checks it.
  std::string out(std::size_t(total), '\0');
  char* w = out.data();
  auto put32 = [&w](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) *w++ = char((v >> (8 * k)) & 0xff);
  };
  auto put = [&w](std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(w, bytes.data(), bytes.size());
    w += bytes.size();
  };
  put("TXTB");
  put32(kVersion);
  put32(n);
  put32(max_code_len);
  put32(records_off);
  put32(index_off);
  put32(strings_off);
  put32(std::uint32_t(total));
  std::uint32_t at = 0;
  for (std::uint32_t k : kept) {
    const TableRowView& r = rows[k];
    put32(at);
    *w++ = char(r.code.size());
    *w++ = char(r.text.size());
    const std::uint16_t usage = std::uint16_t(std::min<std::uint32_t>(r.usage, 65535));
    *w++ = char(usage & 0xff);
    *w++ = char(usage >> 8);
    put32(static_cast<std::uint32_t>(r.weight));
    at += std::uint32_t(r.code.size() + r.text.size());
  }
  for (std::uint32_t i : index) put32(i);
  for (std::uint32_t k : kept) {
    put(rows[k].code);
    put(rows[k].text);
  }
  // The first code of every block, whole (a code is at most the maximum
  // length), zero-padded to the stride (the buffer is zeros already).
  for (std::uint64_t b = 0; stride > 0 && b < blocks; ++b) {
    const std::string_view code = rows[kept[b * kRowBlock]].code;
    *w = char(code.size());
    std::memcpy(w + 1, code.data(), code.size());
    w += stride;
  }
  return out;
}

// ---- opening ----

namespace {

struct Header {
  std::uint64_t n = 0, len = 0, rec = 0, idx = 0, str = 0;
  std::uint32_t max = 0;
  std::uint64_t heads = 0;  // the strings end where the block heads begin
};

std::uint64_t heads_size(std::uint64_t n, std::uint32_t max) {
  return (n + CodeTable::kRowBlock - 1) / CodeTable::kRowBlock * CodeTable::head_stride(max);
}

// The header of a TXTB image whose regions lie inside it; none otherwise.
std::optional<Header> read_header(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  Header h;
  h.len = bytes.size();
  if (h.len < kHeaderSize || bytes.substr(0, 4) != "TXTB" || read_u32(p + 4) != kVersion) return std::nullopt;
  h.n = read_u32(p + 8);
  h.max = read_u32(p + 12);
  h.rec = read_u32(p + 16);
  h.idx = read_u32(p + 20);
  h.str = read_u32(p + 24);
  if (read_u32(p + 28) != h.len) return std::nullopt;
  if (h.rec + kRecordSize * h.n > h.len || h.idx + 4 * h.n > h.len || h.str > h.len) return std::nullopt;
  if (h.max > kMaxStoredCodeLen) return std::nullopt;
  const std::uint64_t heads = heads_size(h.n, h.max);
  if (heads > h.len || h.str > h.len - heads) return std::nullopt;
  h.heads = h.len - heads;
  return h;
}

// Records [from, to): strings in bounds, codes of 1..max letters, codes in
// order, the first against the record before it. One pass: the bytes a code
// shares with the previous code are letters already. Codes are compared and
// tested eight bytes at a time wherever eight bytes can be read inside the
// strings (a word's bytes past a code are masked).
bool records_ok(const std::uint8_t* p, const Header& h, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t str_len = h.heads - h.str;
  const std::uint8_t* strings = p + h.str;
  const std::uint8_t* records = p + h.rec;
  const std::uint8_t* prev = nullptr;
  std::uint64_t prev_off = 0;
  std::uint32_t prev_len = 0;
  if (from > 0) {
    // The record before: its own range may be checked later or never, so
    // what this range leans on is checked here.
    const std::uint8_t* r = records + kRecordSize * (from - 1);
    prev_off = read_u32(r);
    prev_len = r[4];
    if (prev_off + prev_len + r[5] > str_len || prev_len == 0 || prev_len > h.max) return false;
    prev = strings + prev_off;
    for (std::uint32_t k = 0; k < prev_len; ++k) {
      if (!is_code_byte(prev[k])) return false;
    }
  }
  auto low_bytes = [](std::uint32_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
  };
  for (std::uint64_t i = from; i < to; ++i) {
    const std::uint8_t* r = records + kRecordSize * i;
    const std::uint64_t off = read_u32(r);
    const std::uint32_t cl = r[4], tl = r[5];
    if (off + cl + tl > str_len || cl == 0 || cl > h.max) return false;
    const std::uint8_t* code = strings + off;
    const std::uint32_t common = std::min(cl, prev_len);
    std::uint32_t j = 0;
    while (j < common) {
      if (off + j + 8 > str_len || prev_off + j + 8 > str_len) {
        while (j < common && code[j] == prev[j]) ++j;
        break;
      }
      const std::uint64_t diff = (read_u64(code + j) ^ read_u64(prev + j)) & low_bytes(common - j);
      if (diff != 0) {
        j += static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;  // little-endian: first byte lowest
        break;
      }
      j = std::min(j + 8, common);
    }
    if (j < common ? code[j] < prev[j] : cl < prev_len) return false;
    for (std::uint32_t k = j; k < cl;) {
      if (off + k + 8 > str_len) {
        for (; k < cl; ++k) {
          if (!is_code_byte(code[k])) return false;
        }
        break;
      }
      const std::uint64_t keep = low_bytes(cl - k);
      if (!all_code_bytes((read_u64(code + k) & keep) | (0x6161616161616161ULL & ~keep))) return false;
      k = std::min(k + 8, cl);
    }
    prev = code;
    prev_off = off;
    prev_len = cl;
  }
  return true;
}

// Text index entries [from, to): record numbers in range. Its order decides
// answers, never where a read goes, so it is not checked. A branch-free
// maximum keeps this pass a plain vector loop.
bool index_ok(const std::uint8_t* p, const Header& h, std::uint64_t from, std::uint64_t to) {
  const std::uint8_t* index = p + h.idx;
  std::uint32_t largest = 0;
  for (std::uint64_t k = from; k < to; ++k) largest = std::max(largest, read_u32(index + 4 * k));
  return from >= to || largest < h.n;
}

// Block `block`'s head names its first code; that record has passed
// records_ok, so its code lies inside the strings.
bool head_ok(const std::uint8_t* p, const Header& h, std::uint64_t block) {
  const std::uint8_t* head = p + h.heads + block * CodeTable::head_stride(h.max);
  const std::uint8_t* r = p + h.rec + kRecordSize * block * CodeTable::kRowBlock;
  const std::uint32_t cl = r[4];
  return head[0] == cl && std::memcmp(head + 1, p + h.str + read_u32(r), cl) == 0;
}

constexpr std::uint8_t kUnchecked = 0, kSound = 1, kBad = 2;

}  // namespace

bool CodeTable::check_image(std::string_view bytes) {
  std::optional<Header> h = read_header(bytes);
  if (!h) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!records_ok(p, *h, 0, h->n) || !index_ok(p, *h, 0, h->n)) return false;
  for (std::uint64_t b = 0; b * kRowBlock < h->n; ++b) {
    if (!head_ok(p, *h, b)) return false;
  }
  return true;
}

bool CodeTable::check_header(std::string_view bytes) { return read_header(bytes).has_value(); }

// What a lazily checked table has found so far, shared by its copies.
struct CodeTable::Checks {
  std::unique_ptr<std::atomic<std::uint8_t>[]> rows;   // per block of kRowBlock records
  std::unique_ptr<std::atomic<std::uint8_t>[]> index;  // per block of kIndexBlock entries
  std::atomic<bool> damaged{false};
  std::optional<Path> cache_file;
  // The remembered verdict that took a shipped image in without a whole check.
  std::optional<Path> verdict_file;
};

CodeTable::CodeTable(PackedImage image, bool checked) : image_(std::move(image)) {
  const std::uint8_t* p = image_.data();
  n_ = read_u32(p + 8);
  max_code_len_ = read_u32(p + 12);
  records_off_ = read_u32(p + 16);
  text_index_off_ = read_u32(p + 20);
  strings_off_ = read_u32(p + 24);
  heads_off_ = image_.size() - heads_size(n_, max_code_len_);
  checks_ = std::make_shared<Checks>();
  const std::size_t row_blocks = (std::size_t(n_) + kRowBlock - 1) / kRowBlock;
  const std::size_t index_blocks = (std::size_t(n_) + kIndexBlock - 1) / kIndexBlock;
  checks_->rows = std::make_unique<std::atomic<std::uint8_t>[]>(row_blocks);
  checks_->index = std::make_unique<std::atomic<std::uint8_t>[]>(index_blocks);
  const std::uint8_t state = checked ? kSound : kUnchecked;
  for (std::size_t b = 0; b < row_blocks; ++b) checks_->rows[b].store(state, std::memory_order_relaxed);
  for (std::size_t b = 0; b < index_blocks; ++b) checks_->index[b].store(state, std::memory_order_relaxed);
  row_blocks_ = checks_->rows.get();
  index_blocks_ = checks_->index.get();
}

bool CodeTable::check_row_block(std::uint32_t block) const {
  // From the fields read at the open: the header is not read again.
  const Header h{n_, image_.size(), records_off_, text_index_off_, strings_off_, max_code_len_, heads_off_};
  const std::uint64_t from = std::uint64_t(block) * kRowBlock;
  const bool ok = records_ok(image_.data(), h, from, std::min<std::uint64_t>(h.n, from + kRowBlock)) &&
                  head_ok(image_.data(), h, block);
  row_blocks_[block].store(ok ? kSound : kBad, std::memory_order_release);
  if (!ok) checks_->damaged.store(true, std::memory_order_release);
  return ok;
}

bool CodeTable::check_index_block(std::uint32_t block) const {
  // From the fields read at the open: the header is not read again.
  const Header h{n_, image_.size(), records_off_, text_index_off_, strings_off_, max_code_len_, heads_off_};
  const std::uint64_t from = std::uint64_t(block) * kIndexBlock;
  const bool ok = index_ok(image_.data(), h, from, std::min<std::uint64_t>(h.n, from + kIndexBlock));
  index_blocks_[block].store(ok ? kSound : kBad, std::memory_order_release);
  if (!ok) checks_->damaged.store(true, std::memory_order_release);
  return ok;
}

bool CodeTable::damaged() const { return checks_->damaged.load(std::memory_order_acquire); }

const std::optional<Path>& CodeTable::cache_file() const { return checks_->cache_file; }

bool CodeTable::forget_if_damaged() const {
  if (!damaged()) return false;
  // A shipped image is never deleted: its verdict is, so that the next open
  // checks it whole, refuses it and uses its sources.
  if (checks_->cache_file) return !platform::remove_file(*checks_->cache_file);
  if (checks_->verdict_file) return !platform::remove_file(*checks_->verdict_file);
  return false;
}

std::optional<CodeTable> CodeTable::open_shipped(const Path& path, std::span<const Path> sources,
                                                 std::uint32_t max_code_len) {
  auto whole = [max_code_len](std::string_view b) {
    return check_image(b) && read_u32(reinterpret_cast<const std::uint8_t*>(b.data()) + 12) == max_code_len;
  };
  // A table is read block by block, each block checked at its first read:
  // its whole check need not hold up the start.
  std::optional<ShippedImage> shipped =
      packed_open_shipped(cache_kind(max_code_len), path, sources, whole, ShippedCheck::Later);
  if (!shipped) return std::nullopt;
  if (shipped->check_whole) (void)run_on_worker_or_here(std::move(shipped->check_whole));
  if (shipped->checked_whole) {
    // The check read every page; typing reads a few, from the file again.
    shipped->image.drop_resident();
    CodeTable t(std::move(shipped->image), true);
    t.checks_->verdict_file = shipped->verdict;
    return t;
  }
  // Read as a cache file is, the header now and each block at its first
  // read.
  std::optional<CodeTable> t = from_image_lazily(std::move(shipped->image));
  if (!t || t->max_code_len() != max_code_len) {
    if (shipped->verdict) (void)platform::remove_file(*shipped->verdict);
    return std::nullopt;
  }
  t->checks_->verdict_file = shipped->verdict;
  return t;
}

std::optional<CodeTable> CodeTable::from_image(PackedImage image) {
  if (!check_image(image.bytes())) return std::nullopt;
  return CodeTable(std::move(image), true);
}

std::optional<CodeTable> CodeTable::from_image_lazily(PackedImage image) {
  if (!check_header(image.bytes())) return std::nullopt;
  return CodeTable(std::move(image), false);
}

std::optional<CodeTable> CodeTable::open_cached(const Path& path) {
  std::optional<PackedImage> img = PackedImage::map_file(path);
  if (!img) return std::nullopt;
  std::optional<CodeTable> t = from_image_lazily(std::move(*img));
  if (t) t->checks_->cache_file = path;
  return t;
}

std::optional<CodeTable> CodeTable::from_image_bytes(std::string bytes) {
  return from_image(PackedImage::from_owned(std::move(bytes)));
}

std::optional<CodeTable> CodeTable::open_image(const Path& path) {
  std::optional<PackedImage> img = PackedImage::map_file(path);
  if (!img) return std::nullopt;
  std::optional<CodeTable> t = from_image(std::move(*img));
  // The check read every page; typing reads a few, from the file again.
  if (t) t->image().drop_resident();
  return t;
}

std::optional<CodeTable> CodeTable::build_cached(std::span<const TableEntry> rows, std::span<const Path> sources,
                                                 std::uint32_t max_code_len) {
  return build_cached(std::span<const TableRowView>(table_row_views(rows)), sources, max_code_len);
}

std::optional<CodeTable> CodeTable::build_cached(std::span<const TableRowView> rows, std::span<const Path> sources,
                                                 std::uint32_t max_code_len) {
  if (rows.empty()) return std::nullopt;
  std::optional<Path> cache = sources.empty() ? std::nullopt : packed_cache_path(cache_kind(max_code_len), sources);
  if (cache) {
    if (std::optional<CodeTable> t = open_cached(*cache); t && t->max_code_len() == max_code_len) return t;
  }
  // What comes back is read like any cache file: the header now, every
  // block of records at its first read.
  auto validator = [max_code_len](std::string_view b) {
    return check_header(b) && read_u32(reinterpret_cast<const std::uint8_t*>(b.data()) + 12) == max_code_len;
  };
  PackedImage img = packed_store_built(cache, build_image(rows, max_code_len), validator);
  const bool mapped = img.is_mapped();
  std::optional<CodeTable> t = from_image_lazily(std::move(img));
  if (t && mapped) t->checks_->cache_file = cache;
  return t;
}

std::optional<CodeTable> CodeTable::load(const Path& path, std::span<const Path> extras, std::uint32_t max_code_len,
                                         bool use_cache) {
  if (!platform::file_meta(path)) return std::nullopt;
  std::vector<Path> sources{path};
  for (const Path& e : extras) {
    if (platform::file_meta(e)) sources.push_back(e);
  }
  auto right_max = [&](const std::optional<CodeTable>& t) { return t && t->max_code_len() == max_code_len; };
  // Without sources build_cached packs in memory.
  const std::span<const Path> cache_sources = use_cache ? std::span<const Path>(sources) : std::span<const Path>();
  // The rows are views of the texts read, which stay here until packed.
  std::vector<std::string> texts;
  texts.reserve(sources.size() + 1);
  auto append_extras = [&](std::vector<TableRowView>& rows) {
    for (std::size_t i = 1; i < sources.size(); ++i) {
      std::optional<std::string> text = platform::read_file(sources[i]);
      if (!text || !utf8_valid(*text)) continue;
      const std::vector<TableRowView> more = parse_text_rows(texts.emplace_back(std::move(*text)));
      rows.insert(rows.end(), more.begin(), more.end());
    }
  };

  if (path.extension() == ".bin") {
    // Without the cache no verdict is read either: checked whole.
    std::optional<CodeTable> t = use_cache ? open_shipped(path, {}, max_code_len) : open_image(path);
    if (!right_max(t)) return std::nullopt;
    if (sources.size() == 1) return t;
    std::vector<TableEntry> owned;
    t->all_entries(owned);
    // A block found damaged read as no rows: the merge would lose them.
    if (t->damaged()) {
      (void)t->forget_if_damaged();
      return std::nullopt;
    }
    std::vector<TableRowView> rows = table_row_views(owned);
    append_extras(rows);
    return build_cached(rows, cache_sources, max_code_len);
  }
  if (sources.size() == 1 && use_cache) {
    Path bin = path;
    bin.replace_extension("bin");
    if (std::optional<CodeTable> t = open_shipped(bin, std::span<const Path>(&path, 1), max_code_len); right_max(t))
      return t;
  }
  if (std::optional<Path> cache = use_cache ? packed_cache_path(cache_kind(max_code_len), sources) : std::nullopt) {
    if (std::optional<CodeTable> t = open_cached(*cache); right_max(t)) return t;
  }
  std::optional<std::string> text = platform::read_file(path);
  if (!text || !utf8_valid(*text)) return std::nullopt;
  std::vector<TableRowView> rows = parse_text_rows(texts.emplace_back(std::move(*text)));
  append_extras(rows);
  return build_cached(rows, cache_sources, max_code_len);
}

Result<std::uint32_t> table_file_from_text(const Path& text_path, const Path& out_path, std::uint32_t max_code_len) {
  std::optional<std::string> text = platform::read_file(text_path);
  if (!text) {
    return Error{"cannot read " + platform::path_to_utf8(text_path), std::make_error_code(std::errc::io_error)};
  }
  if (!utf8_valid(*text)) {
    return Error{"not utf-8: " + platform::path_to_utf8(text_path),
                 std::make_error_code(std::errc::illegal_byte_sequence)};
  }
  std::string image = CodeTable::build_image(parse_text_rows(*text), max_code_len);
  std::uint32_t n = read_u32(reinterpret_cast<const std::uint8_t*>(image.data()) + 8);
  // Stamped with its source, so that placed beside it the image is taken
  // only while the text is what it was built from.
  const StampSource source{platform::path_to_utf8(text_path.filename()), *text};
  image = packed_stamp_image(std::move(image), std::span(&source, 1));
  if (Status s = write_file_atomically(out_path, image); !s) return s.error();
  return n;
}

// ---- row access ----

bool CodeTable::row_sound(std::uint32_t i) const {
  if (i >= n_) return false;
  const std::uint8_t state = row_blocks_[i / kRowBlock].load(std::memory_order_acquire);
  if (state == kSound) [[likely]]
    return true;
  return state == kUnchecked && check_row_block(i / kRowBlock);
}

// Rows are read after their block's check, from a map that another process
// may write meanwhile: the bounds are held again here, where they cost one
// comparison, so that no later change of the file can send a read outside.
std::string_view CodeTable::code_of(std::uint32_t i) const {
  if (!row_sound(i)) return {};
  const std::uint8_t* r = image_.data() + records_off_ + std::size_t(kRecordSize) * i;
  const std::uint64_t at = std::uint64_t(strings_off_) + read_u32(r);
  const std::size_t length = r[4];
  if (at + length > image_.size()) return {};
  return {reinterpret_cast<const char*>(image_.data() + at), length};
}

std::string_view CodeTable::text_of(std::uint32_t i) const {
  if (!row_sound(i)) return {};
  const std::uint8_t* r = image_.data() + records_off_ + std::size_t(kRecordSize) * i;
  const std::uint64_t at = std::uint64_t(strings_off_) + read_u32(r) + r[4];
  const std::size_t length = r[5];
  if (at + length > image_.size()) return {};
  return {reinterpret_cast<const char*>(image_.data() + at), length};
}

std::int32_t CodeTable::weight_of(std::uint32_t i) const {
  const std::uint8_t* r = image_.data() + records_off_ + std::size_t(kRecordSize) * i;
  return static_cast<std::int32_t>(read_u32(r + 8));
}

std::uint32_t CodeTable::usage_of(std::uint32_t i) const {
  return read_u16(image_.data() + records_off_ + std::size_t(kRecordSize) * i + 6);
}

std::uint32_t CodeTable::row_at_text_position(std::uint32_t k) const {
  if (k >= n_) return 0;
  const std::uint32_t block = k / kIndexBlock;
  const std::uint8_t state = index_blocks_[block].load(std::memory_order_acquire);
  if (state != kSound && (state == kBad || !check_index_block(block))) return 0;
  const std::uint32_t row = read_u32(image_.data() + text_index_off_ + 4 * std::size_t(k));
  return row < n_ ? row : 0;
}

TableEntry CodeTable::entry(std::uint32_t i) const {
  // Codes were checked to be letters before code_of answers them.
  return TableEntry{std::string(code_of(i)), utf8_lossy(text_of(i)), weight_of(i), usage_of(i)};
}

void CodeTable::all_entries(std::vector<TableEntry>& out) const {
  out.reserve(out.size() + n_);
  for (std::uint32_t i = 0; i < n_; ++i) out.push_back(entry(i));
}

// ---- code lookups ----

bool CodeTable::valid_query(std::string_view q) const {
  if (q.empty() || q.size() > max_code_len_) return false;
  return std::all_of(q.begin(), q.end(), [](char c) { return is_code_byte(c); });
}

std::string_view CodeTable::head_of(std::uint32_t block) const {
  const std::uint8_t* head = image_.data() + heads_off_ + std::size_t(block) * head_stride(max_code_len_);
  return {reinterpret_cast<const char*>(head + 1), std::min<std::size_t>(head[0], max_code_len_)};
}

template <typename After>
std::uint32_t CodeTable::first_row_after(After after) const {
  // The block heads choose the one block the answer lies in, so that a
  // search reads the small head region and one block rather than a block
  // for every halving of the whole table. The block's own check proves its
  // head; a wrong head elsewhere can only misdirect a search, never a read.
  std::uint32_t lo = 0, hi = std::uint32_t((std::uint64_t(n_) + kRowBlock - 1) / kRowBlock);
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (after(head_of(mid))) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == 0) return 0;
  // Rows after the head of block lo - 1, up to the head of block lo.
  std::uint32_t first = (lo - 1) * kRowBlock + 1, end = std::min<std::uint32_t>(n_, lo * kRowBlock);
  while (first < end) {
    const std::uint32_t mid = first + (end - first) / 2;
    if (after(code_of(mid))) {
      end = mid;
    } else {
      first = mid + 1;
    }
  }
  return first;
}

std::uint32_t CodeTable::lower_bound_code(std::string_view q) const {
  return first_row_after([q](std::string_view code) { return code >= q; });
}

bool CodeTable::has_prefix(std::string_view letters) const {
  if (!valid_query(letters) || damaged()) return false;
  std::uint32_t i = lower_bound_code(letters);
  return i < n_ && code_of(i).starts_with(letters) && !damaged();
}

std::vector<TableEntry> CodeTable::lookup_exact(std::string_view letters, std::size_t limit) const {
  std::vector<TableEntry> out;
  if (limit == 0 || !valid_query(letters)) return out;
  for (std::uint32_t i = lower_bound_code(letters); i < n_ && out.size() < limit && code_of(i) == letters; ++i) {
    out.push_back(entry(i));
  }
  if (damaged()) out.clear();
  return out;
}

std::pair<std::uint32_t, std::uint32_t> CodeTable::exact_rows(std::string_view letters) const {
  if (!valid_query(letters) || damaged()) return {0, 0};
  // The code sorts before all its extensions, the first of which would be
  // the code and "a": one more search finds the end of a run of hundreds.
  std::pair<std::uint32_t, std::uint32_t> rows;
  if (letters.size() >= max_code_len_) {
    rows = prefix_range(letters);
  } else {
    std::string first_longer(letters);
    first_longer += 'a';
    rows = {lower_bound_code(letters), lower_bound_code(first_longer)};
  }
  if (damaged() || rows.second < rows.first) return {0, 0};
  return rows;
}

std::vector<TableEntry> CodeTable::lookup_prefix(std::string_view letters, std::size_t limit,
                                                 bool /*early_stop*/) const {
  // The answer is the first `limit` rows by (code length, table order) either
  // way; the walk below already stops reading what cannot be in it.
  std::vector<std::uint32_t> rows = prefix_rows_by_length(letters, limit);
  std::vector<TableEntry> out;
  out.reserve(rows.size());
  for (std::uint32_t i : rows) out.push_back(entry(i));
  return out;
}

std::pair<std::uint32_t, std::uint32_t> CodeTable::prefix_range(std::string_view letters) const {
  const std::uint32_t first = lower_bound_code(letters);
  // The run ends at the first code whose beginning sorts after the letters.
  const std::uint32_t end =
      first_row_after([letters](std::string_view code) { return code.substr(0, letters.size()) > letters; });
  return {first, std::max(first, end)};
}

std::vector<std::uint32_t> CodeTable::prefix_rows_by_length(std::string_view letters, std::size_t limit) const {
  std::vector<std::uint32_t> out = prefix_rows_by_length_unguarded(letters, limit);
  if (damaged()) out.clear();
  return out;
}

std::vector<std::uint32_t> CodeTable::prefix_rows_by_length_unguarded(std::string_view letters,
                                                                      std::size_t limit) const {
  std::vector<std::uint32_t> out;
  if (limit == 0 || !valid_query(letters) || damaged()) return out;
  // Plain names: lambdas below read them.
  const std::pair<std::uint32_t, std::uint32_t> range = prefix_range(letters);
  const std::uint32_t first = range.first, end = range.second;
  // A long prefix run (a one-letter Pinyin prefix holds tens of thousands of
  // rows) is mostly long codes that can never be among the shortest `limit`.
  // The run is read one code length at a time, as a list of sub-runs that
  // share a stem of that length: each sub-run's rows of exactly that length
  // lead it, and the rest of it splits into the sub-runs of the next length,
  // found by galloping searches. Rows come out by length and, within a
  // length, in table order; nothing longer than the answer needs is read.
  const std::uint8_t* rec = image_.data() + records_off_;
  auto length_of = [rec](std::uint32_t r) -> std::size_t { return rec[std::size_t(kRecordSize) * r + 4]; };
  // The end of the rows from i (before stop) that share row i's first n letters.
  auto stem_end = [&](std::uint32_t i, std::uint32_t stop, std::size_t n) {
    const std::string_view stem = code_of(i).substr(0, n);
    std::uint32_t lo = i + 1, hi = stop;
    for (std::uint32_t step = 1; step < stop - i; step *= 2) {
      const std::uint32_t probe = i + step;
      if (!code_of(probe).starts_with(stem)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
      if (step > (stop - i) / 2) break;  // the next probe would pass the end
    }
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo) / 2;
      if (code_of(mid).starts_with(stem)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  struct Run {
    std::uint32_t begin, end;
  };
  std::vector<Run> level{{first, end}}, next;
  out.reserve(std::min<std::size_t>(limit, 256));
  for (std::size_t len = letters.size(); !level.empty() && len <= kMaxStoredCodeLen; ++len) {
    // Every row of a sub-run is at least `len` long; those of exactly `len` lead it.
    for (Run& r : level) {
      while (r.begin < r.end && length_of(r.begin) == len) {
        out.push_back(r.begin++);
        if (out.size() >= limit) return out;
      }
    }
    next.clear();
    for (const Run& r : level) {
      for (std::uint32_t i = r.begin; i < r.end;) {
        const std::uint32_t e = stem_end(i, r.end, len + 1);
        next.push_back({i, e});
        i = e;
      }
    }
    std::swap(level, next);
  }
  return out;
}

std::vector<TableEntry> CodeTable::lookup_prefix_by_usage(std::string_view letters, std::size_t limit) const {
  std::vector<std::uint32_t> rows = prefix_rows_by_usage(letters, limit);
  std::vector<TableEntry> out;
  out.reserve(rows.size());
  for (std::uint32_t i : rows) out.push_back(entry(i));
  return out;
}

std::vector<std::uint32_t> CodeTable::prefix_rows_by_usage(std::string_view letters, std::size_t limit) const {
  std::vector<std::uint32_t> out;
  if (limit == 0 || !valid_query(letters) || damaged()) return out;
  const std::size_t L = letters.size();
  // The rows of the prefix are one run in code order: its end is found by a
  // second search rather than a walk.
  // Plain names: lambdas below read them.
  const std::pair<std::uint32_t, std::uint32_t> range = prefix_range(letters);
  const std::uint32_t first = range.first, end = range.second;
  // The exact code leads the run (a code sorts before its extensions).
  std::uint32_t exact_end = first;
  while (exact_end < end && code_of(exact_end).size() == L) ++exact_end;
  const std::uint32_t exact_n = static_cast<std::uint32_t>(std::min<std::size_t>(exact_end - first, limit));
  const std::size_t rest = limit - exact_n;
  // Usage descending, then code length, then table order (row number), as
  // one number per row: most rows are decided without touching them again.
  std::vector<std::uint64_t> longer;
  if (rest > 0) {
    const std::uint8_t* rec = image_.data() + records_off_;
    auto usage_at = [rec](std::uint32_t i) -> std::uint32_t {
      return read_u16(rec + std::size_t(kRecordSize) * i + 6);
    };
    // Most rows are rarely used: a count of the rows by the bit width of
    // their usage gives the lowest usage that still leaves `rest` rows, and
    // only the rows at or above it are ranked. The answer is the same: every
    // row below it has at least `rest` rows before it.
    // The least usage worth ranking, from the rows counted by the bit width
    // of their usage: every `step`-th row, with a margin, for a long run (a
    // one-letter code); then it is checked to have left enough rows.
    auto least_from_widths = [&](std::uint32_t step, std::size_t wanted) {
      std::array<std::uint32_t, 17> by_width{};
      for (std::uint32_t i = exact_end; i < end; i += step) ++by_width[std::bit_width(usage_at(i))];
      std::size_t have = 0;
      for (std::size_t w = 16; w > 0; --w) {
        have += std::size_t(by_width[w]) * step;
        if (have >= wanted) return std::uint32_t{1} << (w - 1);
      }
      return std::uint32_t{0};
    };
    auto collect = [&](std::uint32_t least) {
      longer.clear();
      for (std::uint32_t i = exact_end; i < end; ++i) {
        const std::uint32_t usage = usage_at(i);
        if (usage < least) continue;
        const std::uint8_t* r = rec + std::size_t(kRecordSize) * i;
        longer.push_back((std::uint64_t(65535 - usage) << 40) | (std::uint64_t(r[4]) << 32) | i);
      }
    };
    constexpr std::uint32_t kSampleStep = 8;
    const std::uint32_t run = end - exact_end;
    longer.reserve(std::min<std::size_t>(run, 4 * rest));
    if (run > 64 * rest) {
      collect(least_from_widths(kSampleStep, 3 * rest));
      if (longer.size() < rest) collect(least_from_widths(1, rest));
    } else {
      collect(run > 2 * rest ? least_from_widths(1, rest) : 0);
    }
    if (rest < longer.size()) {
      std::nth_element(longer.begin(), longer.begin() + std::ptrdiff_t(rest), longer.end());
      longer.resize(rest);
    }
    std::sort(longer.begin(), longer.end());
  }
  out.reserve(exact_n + longer.size());
  for (std::uint32_t i = first; i < first + exact_n; ++i) out.push_back(i);
  for (std::uint64_t k : longer) out.push_back(static_cast<std::uint32_t>(k));
  if (damaged()) out.clear();
  return out;
}

// ---- text lookups ----

std::pair<std::uint32_t, std::uint32_t> CodeTable::text_range(std::string_view text) const {
  if (damaged()) return {0, 0};
  std::uint32_t lo = 0, hi = n_;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (text_of(row_at_text_position(mid)) < text) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::uint32_t end = lo;
  while (end < n_ && text_of(row_at_text_position(end)) == text) ++end;
  if (damaged()) return {0, 0};
  return {lo, end};
}

bool CodeTable::contains_text(std::string_view text) const {
  auto [a, b] = text_range(text);
  return a < b;
}

std::optional<std::string> CodeTable::full_code(std::string_view text) const {
  auto [first, end] = text_range(text);
  if (first == end) return std::nullopt;
  std::uint32_t choice = row_at_text_position(end - 1);
  const std::size_t longest = code_of(choice).size();
  for (std::uint32_t k = end - 1; k-- > first;) {
    std::uint32_t r = row_at_text_position(k);
    if (code_of(r).size() != longest) break;
    if (weight_of(r) >= weight_of(choice)) choice = r;
  }
  return utf8_lossy(code_of(choice));
}

std::optional<std::string> CodeTable::first_code(std::string_view text) const {
  auto [first, end] = text_range(text);
  if (first == end) return std::nullopt;
  return utf8_lossy(code_of(row_at_text_position(first)));
}

void CodeTable::collect_texts(std::unordered_set<std::string>& out) const {
  if (damaged()) return;
  std::string_view prev;
  for (std::uint32_t k = 0; k < n_; ++k) {
    std::string_view t = text_of(row_at_text_position(k));
    if (k && t == prev) continue;
    out.emplace(t);
    prev = t;
  }
}

}  // namespace kovra
