// The JSON reader on arbitrary bytes: it never crashes, and what it reads is
// written and read back to the same value and the same text. The number
// parsers ride along on the same input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovra/base/json.h"
#include "kovra/base/numbers.h"

using namespace kovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto dup : {json::Duplicates::Refuse, json::Duplicates::KeepLast, json::Duplicates::KeepAll}) {
    json::ParseOptions options;
    options.duplicates = dup;
    options.allow_bom = dup == json::Duplicates::KeepLast;
    auto r = json::parse(text, options);
    if (!r) continue;
    std::string compact = json::dump(*r);
    auto again = json::parse(compact, options);
    if (!again || !(*again == *r) || json::dump(*again) != compact) std::abort();
    auto pretty = json::parse(json::dump(*r, json::Style::Pretty), options);
    if (!pretty || !(*pretty == *r)) std::abort();
  }
  if (auto d = parse_f64(text); d && !std::isnan(*d)) {
    if (parse_f64(format_f64_plain(*d)) != *d) std::abort();
    if (std::isfinite(*d) && parse_f64(format_f64_json(*d)) != *d) std::abort();
  }
  if (auto i = parse_i64(text); i && parse_i64(std::to_string(*i)) != i) std::abort();
  return 0;
}
