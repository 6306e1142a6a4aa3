// Opens arbitrary bytes as a TXTB code table, checked whole and checked as
// read, and queries it; also packs the bytes as a text table, which must
// always give a valid image.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kovra/lexicon/table.h"

namespace {

void query(const kovra::CodeTable& t, std::string_view probe) {
  std::unordered_set<std::string> texts;
  t.collect_texts(texts);
  std::vector<kovra::TableEntry> all;
  t.all_entries(all);
  std::vector<std::string> codes = {std::string(probe.substr(0, 4)), "a", "ab", "zz", "abcd"};
  for (std::uint32_t i = 0; i < t.size() && i < 8; ++i) codes.emplace_back(t.code_of(i));
  for (const std::string& c : codes) {
    (void)t.has_prefix(c);
    (void)t.lookup_exact(c, 5);
    (void)t.lookup_prefix(c, 3, true);
    (void)t.lookup_prefix(c, 7, false);
    (void)t.lookup_prefix_by_usage(c, 4);
    (void)t.lookup_prefix_by_usage(c, 1);
    (void)t.exact_rows(c);
  }
  std::vector<std::string> words = {std::string(probe), ""};
  for (std::uint32_t i = 0; i < t.size() && i < 8; ++i) words.emplace_back(t.text_of(i));
  for (const std::string& w : words) {
    (void)t.full_code(w);
    (void)t.first_code(w);
    (void)t.contains_text(w);
  }
}

}  // namespace

// Opened whole-checked and lazily (queries first, the rest of the rows after):
// both must read only inside the bytes, and agree on whether they are sound.
void open_both_ways(const std::string& bytes, std::string_view probe) {
  auto checked = kovra::CodeTable::from_image_bytes(bytes);
  if (checked) query(*checked, probe);
  auto lazy = kovra::CodeTable::from_image_lazily(kovra::PackedImage::from_owned(bytes));
  if (!lazy) {
    if (checked) std::abort();
    return;
  }
  query(*lazy, probe);
  for (std::uint32_t i = 0; i < lazy->size(); ++i) (void)lazy->entry(i);
  for (std::uint32_t k = 0; k < lazy->size(); ++k) (void)lazy->row_at_text_position(k);
  if (lazy->damaged() == checked.has_value()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string_view probe = std::string_view(bytes).substr(0, 12);
  open_both_ways(bytes, probe);
  // With the length field made to match, the fuzzer reaches the deeper checks.
  if (size >= 32 && bytes.compare(0, 4, "TXTB") == 0) {
    std::string fixed = bytes;
    std::uint32_t n = std::uint32_t(size);
    for (int k = 0; k < 4; ++k) fixed[28 + k] = char((n >> (8 * k)) & 0xff);
    open_both_ways(fixed, probe);
  }
  auto rows = kovra::parse_text_table(bytes);
  for (std::uint32_t max : {4u, 24u}) {
    std::string img = kovra::CodeTable::build_image(rows, max);
    auto t = kovra::CodeTable::from_image_bytes(img);
    if (!t) std::abort();  // whatever we pack must open
    query(*t, probe);
  }
  return 0;
}
