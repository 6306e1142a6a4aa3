// kovra-lm-eval: decodes the sentences of a list with a Pinyin model and
// reports how many come out right as the first choice.
//
//   kovra-lm-eval pinyin-lm.bin SENTENCES.tsv
//
// SENTENCES.tsv: toneless pinyin TAB the intended text; "#" lines are comments.
#include <cstdio>
#include <fstream>
#include <string>

#include "kovra/pinyin/pinyin_lm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kovra-lm-eval pinyin-lm.bin SENTENCES.tsv\n");
    return 2;
  }
  auto lm = kovra::PinyinLm::open(argv[1]);
  if (!lm) {
    std::fprintf(stderr, "kovra-lm-eval: cannot open %s\n", argv[1]);
    return 1;
  }
  std::ifstream in(argv[2]);
  std::string line;
  int total = 0, right = 0;
  std::size_t chars = 0, chars_right = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string pinyin = line.substr(0, tab), want = line.substr(tab + 1);
    auto choices = lm->decode(pinyin, 0, "", true, 120);
    std::string got = choices.empty() ? "" : choices[0].text;
    ++total;
    // Characters in place (same length texts only; a different length counts 0).
    std::u32string a, b;
    for (std::size_t i = 0; i < want.size(); ++i)
      if ((want[i] & 0xC0) != 0x80) ++chars;
    if (got == want) {
      ++right;
      for (std::size_t i = 0; i < want.size(); ++i)
        if ((want[i] & 0xC0) != 0x80) ++chars_right;
    } else {
      std::printf("miss: %s -> %s (want %s)\n", pinyin.c_str(), got.c_str(), want.c_str());
      // count equal characters at equal positions
      std::size_t i = 0, j = 0;
      while (i < want.size() && j < got.size()) {
        std::size_t li = 1, lj = 1;
        while (i + li < want.size() && (want[i + li] & 0xC0) == 0x80) ++li;
        while (j + lj < got.size() && (got[j + lj] & 0xC0) == 0x80) ++lj;
        if (want.compare(i, li, got, j, lj) == 0) ++chars_right;
        i += li;
        j += lj;
      }
    }
  }
  std::printf("sentences: %d/%d first choice right; characters %zu/%zu\n", right, total, chars_right, chars);
  return 0;
}
