// Builds TXPL2 images (the layout is described in kovra/pinyin_lm.h): used by
// the data build and by tests that need a small model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kovra/base/result.h"

namespace kovra {

struct PinyinLmWord {
  std::string pinyin;      // lower-case syllables joined by "'"
  std::string text;        // 1 to 255 bytes of UTF-8
  std::uint16_t cost = 0;  // sixteenths
  std::int32_t weight = 0;
  std::uint16_t usage = 0;
  std::uint16_t order_key = 0;
};

struct PinyinLmPair {
  std::string earlier;    // empty: the start of input (text id 0)
  std::string later;      // a text of some word
  std::uint8_t cost = 0;  // eighths
};

struct PinyinLmSource {
  std::vector<PinyinLmWord> words;  // any order; records are sorted by pinyin
  std::vector<PinyinLmPair> pairs;
  std::uint32_t backoff = 0;                    // sixteenths
  std::string extra_rows_text;                  // code-table text rows
  std::vector<std::uint16_t> extra_order_keys;  // one per extra row
};

// Text ids: 0 is the empty "no previous word" text; the distinct word texts
// follow from 1 in order of first appearance. Errors: a pinyin that is empty,
// longer than 255 bytes or not a-z and apostrophes; a text empty or longer
// than 255 bytes; more texts than 24-bit ids hold; a pair naming an unknown
// text or given twice.
Result<std::string> build_pinyin_lm(const PinyinLmSource& source);

}  // namespace kovra
