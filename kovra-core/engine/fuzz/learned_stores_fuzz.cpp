// user_dict.tsv and context.tsv as a user's folder may hold them: any bytes
// must load without harm, what a store writes must read back whole to the
// same text, and the word-library listing must list it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "kovra/base/platform.h"
#include "kovra/engine/user_words.h"
#include "kovra/lexicon/context.h"
#include "kovra/lexicon/userdict.h"
#include "testing/fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path scratch = kovra::testing::fuzz_folder("stores");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto dict_path = scratch / "user_dict.tsv";
  const auto context_path = scratch / "context.tsv";
  constexpr double kNow = 1700000000.0;

  if (kovra::platform::write_file(dict_path, bytes)) return 0;
  kovra::UserDict dict = kovra::UserDict::load(dict_path);
  std::string text = dict.to_text();
  (void)dict.lookup_prefix("a", 200);
  (void)kovra::user_words_query(dict, "");
  (void)kovra::user_words_status(dict);
  if (kovra::platform::write_file(dict_path, text)) return 0;
  kovra::UserDict again = kovra::UserDict::load(dict_path);
  if (again.to_text() != text) std::abort();
  // What a store writes reads whole: saving it again keeps no copy aside.
  std::error_code ec;
  std::filesystem::remove(scratch / "user_dict.tsv.bad", ec);
  again.undemote("", "");  // dirty, nothing changed
  if (again.save() && std::filesystem::exists(scratch / "user_dict.tsv.bad", ec)) std::abort();

  if (kovra::platform::write_file(context_path, bytes)) return 0;
  kovra::ContextModel context = kovra::ContextModel::load(context_path);
  text = context.to_text(kNow);
  if (kovra::platform::write_file(context_path, text)) return 0;
  if (kovra::ContextModel::load(context_path).to_text(kNow) != text) std::abort();
  return 0;
}
