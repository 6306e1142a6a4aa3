// Opens arbitrary bytes as a TXTB code table and queries it; also packs the
// bytes as a text table, which must always give a valid image.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string_view probe = std::string_view(bytes).substr(0, 12);
  if (auto t = kovra::CodeTable::from_image_bytes(bytes)) query(*t, probe);
  // With the length field made to match, the fuzzer reaches the deeper checks.
  if (size >= 32 && bytes.compare(0, 4, "TXTB") == 0) {
    std::string fixed = bytes;
    std::uint32_t n = std::uint32_t(size);
    for (int k = 0; k < 4; ++k) fixed[28 + k] = char((n >> (8 * k)) & 0xff);
    if (auto t = kovra::CodeTable::from_image_bytes(fixed)) query(*t, probe);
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
