// English word list images come from a user-writable cache folder: whatever
// the bytes, opening either refuses them or gives a list whose every read stays
// inside the image. Text sources must always build an image that opens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovra/base/text.h"
#include "kovra/lexicon/english.h"

namespace {

void exercise(const kovra::EnglishList& list, std::string_view probe) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) sum += list.word(i).size() + list.rank(i);
  (void)sum;
  for (std::string_view p : {std::string_view("a"), std::string_view("th"), probe.substr(0, 3)}) {
    for (const auto& w : list.complete(p, 5))
      if (!kovra::utf8_valid(w)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // An exact-size copy, so a read past the end is caught.
    std::string bytes;
    bytes.reserve(in.size());
    bytes.assign(in);
    if (auto list = kovra::EnglishList::from_image(kovra::PackedImage::from_owned(std::move(bytes))))
      exercise(*list, in);
  } else if (kovra::utf8_valid(in)) {
    std::string image = kovra::EnglishList::build_image(in);
    auto list = kovra::EnglishList::from_image(kovra::PackedImage::from_owned(image));
    if (!list) std::abort();
    for (std::size_t i = 1; i < list->size(); ++i)
      if (!(list->word(i - 1) < list->word(i))) std::abort();
    exercise(*list, in);
  }
  return 0;
}
