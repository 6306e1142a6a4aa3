// pinyin-user.tsv as a user's folder may hold it: any bytes load without
// harm, what loads writes a text that loads back to the same words, and a
// save after learning one more word writes a file that reads back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"
#include "kovra/pinyin/pinyin_user.h"
#include "testing/fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path scratch = kovra::testing::fuzz_folder("pinyin-user");
  using kovra::PinyinUserWords;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto path = scratch / "pinyin-user.tsv";
  if (kovra::platform::write_file(path, bytes)) return 0;
  PinyinUserWords words = PinyinUserWords::load(path);
  const std::string text = words.serialize();
  if (kovra::platform::write_file(path, text)) return 0;
  if (PinyinUserWords::load(path).serialize() != text) std::abort();

  // Through the writer thread, over the file as it was.
  if (kovra::platform::write_file(path, bytes)) return 0;
  PinyinUserWords learning = PinyinUserWords::load(path);
  if (!learning.record_word("ni", "\xE4\xBD\xA0")) std::abort();
  if (!learning.save() || !learning.flush()) return 0;
  if (PinyinUserWords::load(path).serialize() != learning.serialize()) std::abort();
  return 0;
}
