// Opens arbitrary bytes as a Pinyin model and, when they open, reads and
// decodes through every path. Two shapes of input:
//   even first byte: [letters length][letters][image bytes]
//   odd first byte:  a model described by the bytes is written with the
//                    writer, then patched at positions the bytes name, so
//                    that near-valid images reach every check of opening.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/pinyin/pinyin_lm_writer.h"

namespace {

const char* const kSyllables[] = {"a",   "ai", "an",  "ang",  "ba", "zhong", "guo", "ni",    "hao", "xi", "xian",
                                  "shi", "si", "lin", "ling", "nv", "lv",    "n",   "zhang", "men", "wo", "e"};
const char* const kTexts[] = {"中", "国", "中国", "你", "好", "你好", "西", "安", "\xff\xfe", "是"};

// Everything exercise reads, as text, for comparing two openings.
std::string answers(kovra::PinyinLm& lm, std::string_view letters) {
  std::string out;
  lm.clear_caches();
  for (const auto& c : lm.decode(letters, 3, "中", true, 20)) out += c.text + "/" + c.pinyin + "|";
  if (auto split = lm.split_syllables(letters)) out += *split;
  for (std::uint32_t i = 0; i <= lm.text_count() && i < 64; ++i) out += std::to_string(lm.best_cost(i).value_or(-1));
  return out;
}

void exercise(kovra::PinyinLm& lm, std::string_view letters) {
  for (bool fuzzy : {false, true}) {
    lm.set_fuzzy(fuzzy, fuzzy, fuzzy);
    auto out = lm.decode(letters, static_cast<std::int32_t>(letters.size() % 7), "中", letters.size() % 2 == 0, 40);
    for (const auto& c : out) (void)lm.text(c.last_id);
    (void)lm.decode(letters, -1, "", false, 5);
  }
  (void)lm.split_syllables(letters);
  (void)lm.table_entries();
  (void)lm.lookup_exact(letters, 10);
  for (std::uint32_t i = 0; i < lm.text_count() && i < 64; ++i) {
    (void)lm.text(i);
    (void)lm.pair_cost(i, i + 1);
    (void)lm.best_cost(i);
  }
  for (std::uint32_t r = 0; r < lm.record_count() && r < 64; ++r) (void)lm.record(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if ((data[0] & 1) == 0) {
    std::size_t l = std::min<std::size_t>(data[1], size - 2);
    std::string_view letters = in.substr(2, l);
    auto lm = kovra::PinyinLm::from_bytes(std::string(in.substr(2 + l)));
    if (lm) exercise(*lm, letters);
    return 0;
  }
  // Described model: groups of 4 bytes make words until a zero byte.
  kovra::PinyinLmSource src;
  std::size_t i = 1;
  for (; i + 4 <= size && data[i] != 0; i += 4) {
    std::string py = kSyllables[data[i] % std::size(kSyllables)];
    if (data[i + 1] & 1) py += std::string("'") + kSyllables[data[i + 1] % std::size(kSyllables)];
    src.words.push_back({py, kTexts[data[i + 2] % std::size(kTexts)], std::uint16_t(data[i + 3] * 3),
                         std::int32_t(data[i + 3]) - 50, data[i + 2], data[i + 1]});
  }
  if (!src.words.empty()) {
    src.pairs.push_back({"", src.words[0].text, 3});
    if (src.words.back().text != src.words[0].text) src.pairs.push_back({src.words[0].text, src.words.back().text, 9});
  }
  src.backoff = 40;
  src.extra_rows_text = "zg\t中国\t5\t2\n";
  src.extra_order_keys = {1};
  auto img = kovra::build_pinyin_lm(src);
  if (!img) return 0;
  std::string image = std::move(*img);
  auto written = kovra::PinyinLm::from_bytes(image);
  if (!written) std::abort();  // whatever the writer makes must open
  const std::string written_sets = written->sets_image();
  ++i;
  // Patches: (offset u16, value) triples; the letters are what is left.
  std::size_t patches = i < size ? data[i] % 4 : 0;
  ++i;
  for (std::size_t k = 0; k < patches && i + 3 <= size; ++k, i += 3) {
    std::size_t at = (std::size_t(data[i]) | std::size_t(data[i + 1]) << 8) % image.size();
    image[at] = char(data[i + 2]);
  }
  std::string_view letters = i < size ? in.substr(i) : std::string_view("zhongguo");
  // Opened on the sets of the model as written (the records changed after
  // the sets were cached are not checked): it must open whenever the whole
  // check does, and read only inside the image.
  auto lazy = kovra::PinyinLm::from_bytes(image, written_sets);
  auto lm = kovra::PinyinLm::from_bytes(image);
  if (lm && !lazy) std::abort();
  if (lazy) exercise(*lazy, letters);
  if (lm) {
    // Opened on its own sets, it answers as opened on its records.
    auto own = kovra::PinyinLm::from_bytes(image, lm->sets_image());
    if (!own || answers(*own, letters) != answers(*lm, letters)) std::abort();
    exercise(*lm, letters);
  }
  return 0;
}
