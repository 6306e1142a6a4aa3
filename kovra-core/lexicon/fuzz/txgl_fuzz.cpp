// Gloss images come from a user-writable cache folder: whatever the bytes,
// opening either refuses them or gives a table whose lookups and searches stay
// inside the image. Text sources must always build images that open.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovra/base/text.h"
#include "kovra/lexicon/gloss.h"

namespace {

void exercise(const kovra::GlossTable& table, std::string_view probe) {
  auto score = [](std::string_view w) -> std::int64_t { return static_cast<std::int64_t>(w.size() % 3); };
  for (std::size_t i = 0; i <= table.size(); ++i) {
    auto e = table.entry(i);
    if (!kovra::utf8_valid(e.english) || !kovra::utf8_valid(e.phonetic) || !kovra::utf8_valid(e.reading)) std::abort();
    (void)table.lookup(table.word(i));
  }
  std::string q = kovra::utf8_lossy(probe.substr(0, 12));
  (void)table.lookup(q);
  (void)table.lookup_with_prefix(q, 8, score);
  auto search = table.search_index();
  for (std::string_view query : {std::string_view(q), std::string_view("a"), std::string_view("to run")})
    (void)kovra::GlossTable::search_english(search, query, 8, score);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::string bytes;
    bytes.reserve(in.size());
    bytes.assign(in);
    if (auto table = kovra::GlossTable::from_image(kovra::PackedImage::from_owned(std::move(bytes))))
      exercise(*table, in);
  } else if (kovra::utf8_valid(in)) {
    for (bool cached : {false, true}) {
      std::string image = cached ? kovra::GlossTable::build_cached_image(in) : kovra::GlossTable::build_image(in);
      auto table = kovra::GlossTable::from_image(kovra::PackedImage::from_owned(image));
      if (!table || table->has_index() != cached) std::abort();
      exercise(*table, in);
    }
  }
  return 0;
}
