// A user's folder as it may be found: any bytes in user_dict.tsv and
// wubi_user_freq.tsv must give an engine that queries, learns and edits
// without harm, and the frequency file must read back as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/tsv.h"
#include "kovra/engine/engine.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("kovra-engine-fuzz-" + std::to_string(kovra::platform::process_id()));
    fs::create_directories(d / "data");
    fs::create_directories(d / "user");
    kovra::platform::env_set("KOVRA_CACHE_DIR", "off");
    (void)kovra::platform::write_file(d / "data" / "wubi86.tsv",
                                      "wqiy\t你\t10\t5\nvbg\t好\t10\t300\nwqvb\t你好\t10\t2\n"
                                      "a\t工\t10\t40\naaaa\t工\t10\t40\nmmmm\t山\t10\nab\t式\t5\n");
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr double kNow = 1700000000.0;
  // The first part up to a NUL is the dictionary, the rest the frequencies.
  std::size_t cut = bytes.find('\0');
  std::string_view dict = bytes.substr(0, cut);
  std::string_view freq = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  const fs::path& dir = scratch();
  if (kovra::platform::write_file(dir / "user" / "user_dict.tsv", dict)) return 0;
  if (kovra::platform::write_file(dir / "user" / "wubi_user_freq.tsv", freq)) return 0;

  std::vector<fs::path> folders{dir / "data"};
  kovra::Engine engine = kovra::Engine::create(folders, dir / "user");
  engine.freq_path.reset();  // nothing is saved from here
  engine.user_dict.set_path(std::nullopt);

  std::vector<std::string> texts;
  for (const auto& [text, phrase] : engine.user_dict.phrases()) {
    texts.push_back(text);
    if (texts.size() >= 8) break;
  }
  for (const char* code : {"a", "wq", "wqv", "wqvb", "zhao", "aaaa"}) {
    auto list = engine.query(code, 40, kNow);
    (void)engine.is_dominant(code, list);
    (void)engine.guess_code(code, 5);
  }
  for (const std::string& t : texts) {
    (void)engine.phrase_code(t);
    engine.note_commit(t, true, kNow);
    (void)engine.query(engine.char_code(t).value_or("a"), 40, kNow + 1);
  }
  (void)engine.import_words(texts, true, kNow);
  // Named by the very entry that is erased: the engine must not read it after.
  for (const auto& [code, inner] : engine.user_freq) {
    if (!inner.empty()) {
      (void)engine.delete_or_demote(code, inner.begin()->first, kNow);
      break;
    }
  }
  if (!engine.user_dict.phrases().empty()) engine.remove_word(engine.user_dict.phrases().begin()->first);
  engine.clear_learned();

  kovra::Engine::FreqMap once = kovra::Engine::parse_freq_text(freq);
  kovra::Engine written;
  written.user_freq = once;
  // What was read is written so that every line of it reads back.
  kovra::EntryLines again;
  if (kovra::Engine::parse_freq_text(written.freq_to_text(), &again) != once || !again.whole()) std::abort();
  return 0;
}
