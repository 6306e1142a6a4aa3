/*
 * Turns a pinyin model source into one TXPL2 byte image. Words are checked, their texts are stored
 * once each in a string area, and the records are sorted by pinyin. An abbreviation index orders
 * record numbers by the initials of their pinyin. Pairs are grouped by earlier text id, with a
 * prefix-sum range table. A header of counts comes first, then the fixed-width tables, the string
 * area and the extra data.
 */
#include "kovra/pinyin/pinyin_lm_writer.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>

#include "kovra/base/bytes.h"

namespace kovra {

namespace {

// Little-endian, low byte first.
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

// Takes the first byte and every non-apostrophe byte that follows an apostrophe, so "ni'hao" gives
// "nh" and "a''b" gives "ab".
std::string initials_of(const std::string& p) {
  std::string out;
  for (std::size_t k = 0; k < p.size(); ++k)
    if (k == 0 || (p[k] != '\'' && p[k - 1] == '\'')) out.push_back(p[k]);
  return out;
}

}  // namespace

Result<std::string> build_pinyin_lm(const PinyinLmSource& src) {
  std::string strings;
  std::unordered_map<std::string, std::uint32_t> text_ids;
  std::vector<std::uint32_t> text_offsets;
  // Each text is stored as a length byte followed by its bytes, and its offset points at the
  // length byte.
  auto add_text = [&](const std::string& t) {
    text_offsets.push_back(std::uint32_t(strings.size()));
    strings.push_back(char(t.size()));
    strings += t;
  };
  add_text("");  // id 0: no previous word
  for (const auto& w : src.words) {
    if (w.pinyin.empty() || w.pinyin.size() > 255) return Error{"pinyin length out of range: " + w.pinyin};
    if (!std::all_of(w.pinyin.begin(), w.pinyin.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; }))
      return Error{"pinyin holds other than a-z and apostrophes: " + w.pinyin};
    if (w.text.empty() || w.text.size() > 255) return Error{"text length out of range: " + w.text};
    if (!text_ids.count(w.text)) {
      // Text ids must fit in 24 bits, because the record's top byte holds the pinyin length.
      if (text_offsets.size() > 0xFFFFFF) return Error{"too many texts"};
      text_ids.emplace(w.text, std::uint32_t(text_offsets.size()));
      add_text(w.text);
    }
  }
  const std::uint32_t g = std::uint32_t(text_offsets.size());
  const std::uint32_t n = std::uint32_t(src.words.size());

  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // The stable sort keeps source order among equal pinyin, and record r is words[order[r]].
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return src.words[a].pinyin < src.words[b].pinyin; });
  std::unordered_map<std::string, std::uint32_t> pinyin_offsets;
  std::vector<std::uint32_t> py_off(n);
  for (std::uint32_t r = 0; r < n; ++r) {
    const auto& p = src.words[order[r]].pinyin;
    // Identical pinyin shares one unprefixed copy; each record carries its own length.
    auto [it, fresh] = pinyin_offsets.try_emplace(p, std::uint32_t(strings.size()));
    if (fresh) strings += p;
    py_off[r] = it->second;
  }
  std::vector<std::uint32_t> abbrev(n);
  std::iota(abbrev.begin(), abbrev.end(), 0u);
  std::vector<std::string> inits(n);
  for (std::uint32_t r = 0; r < n; ++r) inits[r] = initials_of(src.words[order[r]].pinyin);
  // Record numbers are sorted by initials, and ties keep pinyin order.
  std::stable_sort(abbrev.begin(), abbrev.end(), [&](std::uint32_t a, std::uint32_t b) { return inits[a] < inits[b]; });

  // Pairs grouped by earlier id, sorted by later id.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint8_t> pairs;
  for (const auto& p : src.pairs) {
    // An empty earlier text maps to id 0, the no-previous-word entry.
    std::uint32_t e = 0;
    if (!p.earlier.empty()) {
      auto it = text_ids.find(p.earlier);
      if (it == text_ids.end()) return Error{"pair names an unknown text: " + p.earlier};
      e = it->second;
    }
    auto lt = text_ids.find(p.later);
    if (lt == text_ids.end()) return Error{"pair names an unknown text: " + p.later};
    // The std::map orders by earlier id, then by later id, which is exactly the pair layout
    // written below.
    if (!pairs.emplace(std::pair{e, lt->second}, p.cost).second)
      return Error{"pair given twice: " + p.earlier + " " + p.later};
  }
  if (strings.size() > 0xFFFFFFFFull) return Error{"string area too large"};

  std::string out("TXPL2\0\0\0", 8);
  packed_write_u32(out, n);
  packed_write_u32(out, g);
  packed_write_u32(out, std::uint32_t(pairs.size()));
  packed_write_u32(out, std::uint32_t(strings.size()));
  packed_write_u32(out, src.backoff);
  packed_write_u32(out, std::uint32_t(src.extra_rows_text.size()));
  packed_write_u32(out, std::uint32_t(src.extra_order_keys.size()));
  for (std::uint32_t r = 0; r < n; ++r) {
    const auto& w = src.words[order[r]];
    packed_write_u32(out, py_off[r]);
    // Each record is 10 bytes: the pinyin offset, the text id with the pinyin length in bits
    // 24-31, and the cost.
    packed_write_u32(out, text_ids.at(w.text) | (std::uint32_t(w.pinyin.size()) << 24));
    put_u16(out, w.cost);
  }
  for (auto o : text_offsets) packed_write_u32(out, o);
  for (auto r : abbrev) packed_write_u32(out, r);
  for (std::uint32_t r = 0; r < n; ++r) {
    const auto& w = src.words[order[r]];
    // Attribute rows are 8 bytes per record, in record order.
    packed_write_u32(out, std::uint32_t(w.weight));
    put_u16(out, w.usage);
    put_u16(out, w.order_key);
  }
  std::vector<std::uint32_t> range(g + 1, 0);
  // Counts go into range[id+1], and the prefix sums then give pairs of id the span [range[id],
  // range[id+1]); with g=3, two pairs from id 0 and one from id 2 give 0,2,2,3.
  for (const auto& [k, _] : pairs) ++range[k.first + 1];
  for (std::uint32_t i = 1; i <= g; ++i) range[i] += range[i - 1];
  for (auto v : range) packed_write_u32(out, v);
  // The later id sits above a one-byte cost.
  for (const auto& [k, cost] : pairs) packed_write_u32(out, (k.second << 8) | cost);
  out += strings;
  out += src.extra_rows_text;
  for (auto k : src.extra_order_keys) put_u16(out, k);
  return out;
}

}  // namespace kovra
