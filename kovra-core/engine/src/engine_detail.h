// Helpers shared by the engine's source files.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/numbers.h"
#include "kovra/base/text.h"

namespace kovra::engine_detail {

// A phrase may not begin or end with one of these; alone they bound a phrase.
inline constexpr std::u32string_view kStopChars =
    U"的了是在和与及或也都就还又很吗呢吧啊呀哦嗯着过把被给让从对向往于而且但并个这那哪些我你他她它们";
// A gram that begins with one of these may be a name: the rest of it does not
// have to stand on its own.
inline constexpr std::u32string_view kSurnameChars =
    U"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭"
    U"陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤常温康施文牛樊葛邢安齐易"
    U"乔伍庞颜倪庄聂章鲁岳翟殷詹申欧耿关兰焦俞左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴霍涂成苗谷盛曲翁冉骆蓝路游辛靳管柴"
    U"蒙鲍华喻祁蒲房滕屈饶解牟艾尤阳时穆农司卓古吉缪简车项连芦麦褚娄窦戚岑景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧闵苟邬边"
    U"卞姬师和仇栾隋商刁沙荣巫寇桑郎甄丛仲虞敖巩明佘池查麻苑迟邝";

inline bool is_stop_char(char32_t c) { return kStopChars.find(c) != std::u32string_view::npos; }
inline bool is_surname_char(char32_t c) { return kSurnameChars.find(c) != std::u32string_view::npos; }

// The characters of a text as byte slices; empty for text that is not UTF-8.
inline std::vector<std::string_view> split_chars(std::string_view s) {
  std::vector<std::string_view> out;
  if (!utf8_valid(s)) return out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    utf8_next(s, pos);
    out.push_back(s.substr(start, pos - start));
  }
  return out;
}

inline char32_t first_char(std::string_view s) {
  if (s.empty() || !utf8_valid(s)) return 0;
  std::size_t pos = 0;
  return utf8_next(s, pos);
}

inline char32_t last_char(std::string_view s) {
  std::vector<std::string_view> chars = split_chars(s);
  if (chars.empty()) return 0;
  std::size_t pos = 0;
  return utf8_next(chars.back(), pos);
}

inline double decayed(double count, double last_used, double now, double half_life) {
  return decayed_count(count, last_used, now, half_life);
}

}  // namespace kovra::engine_detail
