// Code tables for tests, benchmarks and fuzz targets: a packed table from rows
// or from text, and random codes and Han texts for tables of realistic size.
// No test framework is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/text.h"
#include "kovra/lexicon/table.h"

namespace kovra::testing {

// A table over the packed image of `rows`; null when the image does not open.
inline std::shared_ptr<const CodeTable> table_from_rows(const std::vector<TableEntry>& rows, std::uint32_t max = 4) {
  auto t = CodeTable::from_image_bytes(CodeTable::build_image(rows, max));
  return t ? std::make_shared<const CodeTable>(std::move(*t)) : nullptr;
}

// A table from text-table lines ("code TAB text [TAB weight [TAB usage]]").
inline std::shared_ptr<const CodeTable> table_from_text(std::string_view text, std::uint32_t max = 4) {
  return table_from_rows(parse_text_table(text), max);
}

// A Wubi table from lines "code text [weight]"; rows without a weight get
// falling weights in line order, so the first line ranks first.
inline std::shared_ptr<const CodeTable> wubi_table(std::string_view lines) {
  std::vector<TableEntry> rows;
  std::int32_t weight = 1000;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(start, end - start);
    start = end + 1;
    std::size_t sp = line.find(' ');
    if (sp == std::string_view::npos) continue;
    std::string_view rest = line.substr(sp + 1);
    std::size_t sp2 = rest.find(' ');
    TableEntry e{std::string(line.substr(0, sp)), std::string(rest.substr(0, sp2)), weight--, 0};
    if (sp2 != std::string_view::npos) e.weight = std::stoi(std::string(rest.substr(sp2 + 1)));
    rows.push_back(std::move(e));
  }
  return table_from_rows(rows);
}

// `len` letters a-y (z starts other input).
inline std::string random_code(std::mt19937& rng, int len) {
  std::string code;
  for (int i = 0; i < len; ++i) code += static_cast<char>('a' + rng() % 25);
  return code;
}

// `len` characters of the common CJK block.
inline std::string random_han(std::mt19937& rng, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) utf8_append(s, static_cast<char32_t>(0x4E00 + rng() % 20000));
  return s;
}

}  // namespace kovra::testing
