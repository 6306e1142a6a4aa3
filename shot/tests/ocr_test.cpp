/*
 * Tests recognize_text_with by giving it a FakeRecognizer built over a Script. The Script holds
 * what the platform should answer: the largest image side, which language tags have engines,
 * whether a user-profile engine exists, and the lines or error to return. The fakes write back
 * what was asked and the image they received. Each test checks the OcrResult's ok flag and text
 * against that record, so it sees both what reached the engine and what came out. tidy_ocr_text
 * and ocr_unavailable_message are tested on their own as pure functions.
 */
#include "shot/ocr.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "shot/raster.h"

namespace shot {
namespace {

// A recogniser that answers from a script and notes what it was asked.
struct Script {
  // An empty value makes max_image_dimension fail and set the error text, which the unavailable
  // message then quotes.
  std::optional<std::uint32_t> max = 10000;
  // Tags for which engine_for_language returns an engine; any other tag gets nullptr, so the code
  // under test moves on to its next tag.
  std::set<std::string> languages{"zh-Hans-CN"};
  bool profile = false;
  std::vector<std::string> lines;
  // When set, recognize reports this through its error argument and returns nullopt instead of the
  // lines.
  std::optional<std::string> recognize_error;
  // Makes recognize throw, to reach the code's handling of an exception raised during recognition.
  bool throw_in_engine = false;
  // What happened.
  std::vector<std::string> asked;
  // Tag, or "profile", of the last engine constructed, so a test can tell which fallback was used.
  std::string engine_language;
  // Size and bytes of the image the engine received after any upscaling; they stay zero and empty
  // when recognize was never reached.
  std::int32_t seen_w = 0, seen_h = 0;
  std::vector<std::uint8_t> seen_bgra;
};

// Holds the Script by reference, so the Script must outlive the engine; each test keeps both
// inside one loop pass or one test body.
class FakeEngine final : public OcrEngine {
 public:
  FakeEngine(Script& s, std::string language) : s_(s) { s_.engine_language = std::move(language); }
  std::optional<std::vector<std::string>> recognize(std::int32_t w, std::int32_t h,
                                                    const std::vector<std::uint8_t>& bgra,
                                                    std::string& error) override {
    // The throw comes before anything is recorded, so seen_w stays 0 in that case.
    if (s_.throw_in_engine) throw std::runtime_error("engine broke");
    s_.seen_w = w;
    s_.seen_h = h;
    s_.seen_bgra = bgra;
    if (s_.recognize_error) {
      error = *s_.recognize_error;
      return std::nullopt;
    }
    return s_.lines;
  }

 private:
  Script& s_;
};

class FakeRecognizer final : public Recognizer {
 public:
  explicit FakeRecognizer(Script& s) : s_(s) {}
  // The error text is written only on failure; the return value is simply the script's max.
  std::optional<std::uint32_t> max_image_dimension(std::string& error) override {
    if (!s_.max) error = "Class not registered";
    return s_.max;
  }
  std::unique_ptr<OcrEngine> engine_for_language(std::string_view tag) override {
    // Each request is recorded before the check, so asked also lists refused tags and shows the
    // order in which they were tried.
    s_.asked.emplace_back(tag);
    if (!s_.languages.count(std::string(tag))) return nullptr;
    return std::make_unique<FakeEngine>(s_, std::string(tag));
  }
  std::unique_ptr<OcrEngine> engine_for_user_profile() override {
    s_.asked.emplace_back("profile");
    if (!s_.profile) return nullptr;
    return std::make_unique<FakeEngine>(s_, "profile");
  }

 private:
  Script& s_;
};

// Builds a w by h image of one colour and runs the whole path with a fresh FakeRecognizer; the
// factory lambda captures the Script by reference.
OcrResult run(Script& s, std::int32_t w, std::int32_t h, bool upscale, std::uint32_t fill = 0x112233) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
  return recognize_text_with([&s] { return std::make_unique<FakeRecognizer>(s); }, w, h, std::move(px), upscale);
}

// Both sides are doubled only when each lies from 8 to 2400 and the doubled size stays within the
// maximum. For example, 1300 x 50 with a maximum of 2600 becomes 2600 x 100, while 1301 x 50 would
// be 2602 wide and is sent at its own size.
TEST(Ocr, UpscaleOnlyForSidesOf8To2400ThatStillFitDoubled) {
  struct Case {
    std::int32_t w, h;
    bool upscale;
    std::uint32_t max;
    std::int32_t seen_w, seen_h;
  } cases[] = {
      {7, 7, true, 10000, 7, 7},  // too small to gain anything
      {8, 8, true, 10000, 16, 16},
      {2400, 100, true, 10000, 4800, 200},
      {2401, 100, true, 10000, 2401, 100},
      {100, 2401, true, 10000, 100, 2401},
      {8, 7, true, 10000, 8, 7},           // both sides must qualify
      {100, 100, false, 10000, 100, 100},  // callers at a scale of 1.25 and more
      // At the recogniser's maximum: doubled only while it still fits;
      // otherwise the original size is recognised instead of refused.
      {1300, 50, true, 2600, 2600, 100},
      {1301, 50, true, 2600, 1301, 50},
      {50, 1301, true, 2600, 50, 1301},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " upscale " << c.upscale << " max " << c.max);
    Script s;
    s.max = c.max;
    const auto r = run(s, c.w, c.h, c.upscale);
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(s.seen_w, c.seen_w);
    EXPECT_EQ(s.seen_h, c.seen_h);
    // 4 bytes per pixel, so an 8 x 8 image doubled to 16 x 16 gives 1024 bytes.
    EXPECT_EQ(s.seen_bgra.size(), static_cast<std::size_t>(c.seen_w) * c.seen_h * 4);
  }
}

// A side above the maximum is refused before any engine is asked, and the message states the limit
// for both sides; exactly 2600 x 2600 still passes.
TEST(Ocr, ImageLargerThanTheMaximumIsRefusedWithTheMaximumTwice) {
  for (auto [w, h] : {std::pair{2601, 10}, std::pair{10, 2601}}) {
    Script s;
    s.max = 2600;
    const auto r = run(s, w, h, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "选区太大（最多 2600 × 2600 像素），请框小一些再识别");
    EXPECT_TRUE(s.asked.empty()) << "no engine is made for a refused image";
  }
  Script fits;
  fits.max = 2600;
  EXPECT_TRUE(run(fits, 2600, 2600, false).ok);
}

TEST(Ocr, PixelsReachThePlatformAsOpaqueBgra) {
  Script s;
  s.lines = {"x"};
  std::vector<std::uint32_t> px(8 * 8, 0x00102030);
  px[1] = 0xFFA0B0C0;  // a stray top byte never reaches the platform as alpha
  recognize_text_with([&s] { return std::make_unique<FakeRecognizer>(s); }, 8, 8, px, false);
  ASSERT_EQ(s.seen_bgra.size(), 8u * 8 * 4);
  // 0x00102030 becomes bytes 30 20 10 FF: blue, green, red, then alpha forced to 0xFF whatever the
  // top byte held.
  EXPECT_EQ((std::vector<std::uint8_t>(s.seen_bgra.begin(), s.seen_bgra.begin() + 8)),
            (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0xFF, 0xC0, 0xB0, 0xA0, 0xFF}));
}

TEST(Ocr, LanguagesAreTriedInOrderThenTheUserProfile) {
  const std::vector<std::string> all = {"zh-Hans-CN", "zh-Hans", "zh-CN", "zh-Hant-TW", "profile"};
  struct Case {
    std::set<std::string> languages;
    bool profile;
    std::size_t asked;  // how many of `all` were asked, in order
    std::string used;   // "" when none
  } cases[] = {
      {{"zh-Hans-CN", "zh-CN"}, true, 1, "zh-Hans-CN"},
      {{"zh-CN", "zh-Hant-TW"}, true, 3, "zh-CN"},
      {{"zh-Hant-TW"}, false, 4, "zh-Hant-TW"},
      {{}, true, 5, "profile"},  // an English-only system still recognises
      {{}, false, 5, ""},
  };
  for (const auto& c : cases) {
    Script s;
    s.languages = c.languages;
    s.profile = c.profile;
    s.lines = {"hello"};
    const auto r = run(s, 20, 20, false);
    // asked must equal the first c.asked entries of all, so tags after the one that succeeded are
    // never tried.
    EXPECT_EQ(s.asked, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.asked)));
    if (c.used.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.text, "没有安装文字识别语言包：请在 设置 → 时间和语言 → 语言 里添加中文（简体）");
    } else {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(s.engine_language, c.used);
    }
  }
}

// Each line goes through tidy_ocr_text and the lines are joined with CRLF; an empty list gives
// empty text with ok still true.
TEST(Ocr, LinesAreTidiedAndJoinedWithCrLf) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  } cases[] = {
      {{}, ""},  // no text in the picture: the card's empty state
      {{"only"}, "only"},
      {{"识 别 文 字", "The quick  fox"}, "识别文字\r\nThe quick  fox"},
      {{"a", "", "b"}, "a\r\n\r\nb"},  // an unreadable line stays as an empty one
  };
  for (const auto& c : cases) {
    Script s;
    s.lines = c.lines;
    const auto r = run(s, 10, 10, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, c.text);
  }
}

// Both a failed maximum query and a failed recognize produce ocr_unavailable_message with the
// platform's error inside it.
TEST(Ocr, PlatformFailuresGiveTheUnavailableMessage) {
  Script no_runtime;
  no_runtime.max.reset();
  auto r = run(no_runtime, 10, 10, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "这台电脑的 Windows 没有可用的文字识别（Class not registered）");

  Script broken;
  broken.recognize_error = "The operation failed";
  r = run(broken, 10, 10, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, ocr_unavailable_message("The operation failed"));
}

TEST(Ocr, AWorkerThatFailsAbnormallyGivesOneMessage) {
  Script s;
  s.throw_in_engine = true;
  auto r = run(s, 10, 10, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "识别文字出错");

  // A factory that throws is handled like an engine that throws: the same fixed message, with no
  // exception escaping.
  r = recognize_text_with([]() -> std::unique_ptr<Recognizer> { throw std::bad_alloc(); }, 10, 10,
                          std::vector<std::uint32_t>(100), false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "识别文字出错");

  // Pixels that do not make the stated image never reach the platform.
  Script short_image;
  // 99 pixels cannot form a 10 x 10 image, so no engine is ever requested.
  r = recognize_text_with([&] { return std::make_unique<FakeRecognizer>(short_image); }, 10, 10,
                          std::vector<std::uint32_t>(99), false);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(short_image.asked.empty());
}

// A run of ASCII spaces is removed when the character on either side is Chinese (fullwidth
// punctuation and the ideographic space count). Runs between non-Chinese characters stay, as do
// tabs. An invalid byte such as 0xFF counts as non-Chinese.
TEST(TidyOcrText, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"中 文", "中文"},     {"中 a", "中a"},      {"a 中", "a中"},   {"two  words", "two  words"},
      {"，  中", "，中"},  // fullwidth comma U+FF0C
      {"end ", "end "},      {"尾 ", "尾"},        {"   ", "   "},    {" 头", "头"},
      {"a\t 中", "a\t中"},   {"a \tb", "a \tb"},   {"a 　b", "a　b"},  // an ideographic space counts as Chinese
      {"\xff 中", "\xff中"}, {"\xff b", "\xff b"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_ocr_text(c.in), c.out) << c.in;
}

TEST(OcrUnavailable, Wording) {
  EXPECT_EQ(ocr_unavailable_message("Class not registered"),
            "这台电脑的 Windows 没有可用的文字识别（Class not registered）");
}

#ifndef _WIN32
// Outside Windows there is no platform recogniser, so the unavailable message comes back; only its
// opening up to the parenthesis is checked.
TEST(Ocr, WithoutAPlatformRecogniserTheMessageNamesIt) {
  const auto r = recognize_text(10, 10, std::vector<std::uint32_t>(100), true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text.rfind("这台电脑的 Windows 没有可用的文字识别（", 0), 0u);
}
#endif

}  // namespace
}  // namespace shot
