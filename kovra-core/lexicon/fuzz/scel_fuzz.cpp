// Word-list and code-table readers on arbitrary bytes. The first byte picks
// the file name, so that the Sogou reader (by name and by signature), the Rime
// reader and the plain-text reader all see the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kovra/lexicon/dictimport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kNames[] = {"words.scel", "words.bin", "words.dict.yaml", "words.txt"};
  std::string_view name = kNames[data[0] % 4];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Short inputs reach the word area only when placed after a valid header.
  if (data[0] & 0x80) {
    std::string header("\x40\x15\x00\x00\x44\x43\x53\x01\x01\x00\x00\x00", 12);
    header.resize(0x2628, '\0');
    bytes = header + bytes;
  }
  (void)kovra::dictimport_parse_word_list(name, bytes);
  (void)kovra::dictimport_parse_code_table(name, bytes);
  return 0;
}
