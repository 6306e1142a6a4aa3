// Arbitrary bytes as a code table shipped beside its text: the stamp at their
// end is read, the image before it judged against the text beside it and,
// when taken, read block by block. Also: whatever is stamped reads back as
// written, and the content hash of bytes in pieces is that of the whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/bytes.h"
#include "kovra/lexicon/packed.h"
#include "kovra/lexicon/table.h"
#include "testing/fuzz_folder.h"

namespace {

constexpr std::string_view kText = "a\t\xe5\xb7\xa5\t5\nab\t\xe4\xba\x86\t3\n";  // a 工, ab 了

void read_every_row(const kovra::CodeTable& t) {
  for (const char* code : {"a", "ab", "abc", "z"}) {
    (void)t.lookup_exact(code, 5);
    (void)t.lookup_prefix(code, 5, true);
    (void)t.lookup_prefix_by_usage(code, 5);
  }
  for (std::uint32_t i = 0; i < t.size(); ++i) (void)t.entry(i);
  (void)t.full_code("\xe5\xb7\xa5");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  if (std::optional<kovra::PackedStamp> stamp = kovra::packed_read_stamp(bytes)) {
    if (stamp->image_length > size) std::abort();
  }
  const kovra::StampSource sources[] = {{"wubi86.tsv", std::string_view(bytes).substr(0, size / 2)},
                                        {"absent.tsv", std::nullopt}};
  const std::string stamped = kovra::packed_stamp_image(bytes, sources);
  std::optional<kovra::PackedStamp> back = kovra::packed_read_stamp(stamped);
  if (!back || back->image_length != size || back->sources.size() != 2 ||
      back->sources[0].length != std::int64_t(size / 2) || back->sources[1].length != -1 ||
      back->hash != kovra::content_hash64(std::string_view(stamped).substr(0, stamped.size() - 8)))
    std::abort();
  kovra::ContentHasher pieces;
  pieces.update(std::string_view(bytes).substr(0, size / 3));
  pieces.update(std::string_view(bytes).substr(size / 3));
  if (pieces.finish() != kovra::content_hash64(bytes)) std::abort();

  // The bytes as they are, and with a stamp of the text beside them; no
  // verdict is kept, so that every input is judged.
  static const bool cache_off = (kovra::platform::env_set("KOVRA_CACHE_DIR", "off"), true);
  static const std::filesystem::path dir = kovra::testing::fuzz_folder("shipped");
  static const bool text_written = !kovra::platform::write_file(dir / "wubi86.tsv", kText);
  if (!text_written || !cache_off) return 0;
  const kovra::StampSource text[] = {{"wubi86.tsv", kText}};
  const std::filesystem::path text_path = dir / "wubi86.tsv";
  for (const std::string& file : {bytes, kovra::packed_stamp_image(bytes, text)}) {
    if (kovra::platform::write_file(dir / "wubi86.bin", file)) return 0;
    auto whole = [](std::string_view b) { return kovra::CodeTable::check_image(b); };
    std::optional<kovra::ShippedImage> shipped =
        kovra::packed_open_shipped("fuzz", dir / "wubi86.bin", std::span(&text_path, 1), whole);
    if (!shipped) continue;
    if (!kovra::CodeTable::check_image(shipped->image.bytes())) std::abort();  // taken whole-checked
    if (auto t = kovra::CodeTable::from_image_lazily(shipped->image)) read_every_row(*t);
  }
  (void)kovra::packed_take_notes();
  return 0;
}
