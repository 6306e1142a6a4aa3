// A small Pinyin model for tests, built with the writer.
#pragma once

#include <string>

#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/pinyin/pinyin_lm_writer.h"

namespace kovra::testing {

// Describes the model as source data for the writer: words with costs, text pairs, a backoff and
// extra rows.
inline PinyinLmSource fixture_source() {
  PinyinLmSource s;
  // Each call appends one word; cost16, usage and key are narrowed to std::uint16_t, so only
  // values from 0 to 65535 survive unchanged, while weight stays an int and defaults to 100.
  auto w = [&](const char* py, const char* text, int cost16, int weight = 100, int usage = 0, int key = 0) {
    s.words.push_back(PinyinLmWord{py, text, std::uint16_t(cost16), weight, std::uint16_t(usage), std::uint16_t(key)});
  };
  w("xi", "西", 32);
  w("xi", "系", 40);
  w("an", "安", 40);
  w("xian", "先", 12);
  w("xian", "现", 40);
  // Every apostrophe-joined phrase here also has each of its syllables listed on its own as a
  // word.
  w("xi'an", "西安", 40);
  w("zhong", "中", 32);
  w("guo", "国", 36);
  w("zhong'guo", "中国", 24);
  w("ni", "你", 20);
  w("hao", "好", 24);
  w("hao", "号", 40);
  w("ni'hao", "你好", 16);
  w("hao'hao", "好好", 48);
  w("ji", "几", 32);
  w("shi", "是", 16);
  w("si", "四", 40);
  w("zi", "字", 40);
  w("zhi", "之", 36);
  w("lin", "林", 40);
  w("ling", "零", 40);
  w("nv", "女", 40);
  w("lv", "绿", 40);
  w("n", "嗯", 80);
  w("wo", "我", 20);
  w("men", "们", 36);
  w("wo'men", "我们", 20);
  w("a", "啊", 40);
  w("ai", "爱", 36);
  w("zhang", "张", 40);
  w("he", "和", 30);
  // Every text named in these pairs is also listed as a word above.
  s.pairs.push_back(PinyinLmPair{"几", "号", 0});
  s.pairs.push_back(PinyinLmPair{"我们", "爱", 2});
  s.pairs.push_back(PinyinLmPair{"", "我", 4});
  s.backoff = 64;  // 4.0
  // Tab-separated rows: the first has four fields and the second has three.
  s.extra_rows_text = "zgr\t中国人\t50\t7\nwm\t我们\t300\n";
  s.extra_order_keys = {3, 1};
  return s;
}

// Each call builds a new image from fixture_source() and calls value() on the writer's result
// directly.
inline std::string fixture_image() { return build_pinyin_lm(fixture_source()).value(); }

// Each call builds and parses a fresh image; the result of from_bytes is dereferenced with no
// check.
inline PinyinLm fixture_model() { return *PinyinLm::from_bytes(fixture_image()); }

}  // namespace kovra::testing
