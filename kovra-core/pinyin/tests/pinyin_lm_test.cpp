#include "kovra/pinyin/pinyin_lm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "kovra/base/bytes.h"
#include "kovra/base/platform.h"
#include "kovra/lexicon/packed.h"
#include "kovra/pinyin/pinyin_lm_writer.h"
#include "testing/pinyin_fixture.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

using testing::fixture_image;
using testing::fixture_model;
using testing::fixture_source;

std::string pieces_of(const Segmentation& s) {
  std::string out;
  for (const auto& p : s.pieces) {
    if (!out.empty()) out += ' ';
    out += p.text + (p.complete ? "" : "*");
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<PinyinChoice>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.text);
  return out;
}

std::ptrdiff_t index_of(const std::vector<PinyinChoice>& cs, const std::string& text) {
  for (std::size_t i = 0; i < cs.size(); ++i)
    if (cs[i].text == text) return std::ptrdiff_t(i);
  return -1;
}

// Everything a session reads of a model, as text: what it must answer the
// same whether its sets came from the records or from a sets image.
std::string answers_of(PinyinLm& lm) {
  std::string out;
  for (const char* typed : {"zhongguo", "nihao", "wm", "xian", "zg", "zhongguoren", "n", "zh", "xi'an", "women"}) {
    lm.clear_caches();
    for (const auto& c : lm.decode(typed, 3, "我们", true, 40)) out += c.text + "/" + c.pinyin + " ";
    out += "|";
    if (auto split = lm.split_syllables(typed)) out += *split;
    out += lm.is_syllable(typed) ? "+" : "-";
  }
  for (std::uint32_t id = 0; id <= lm.text_count(); ++id) out += std::to_string(lm.best_cost(id).value_or(-1)) + ",";
  return out;
}

// ---- file and opening ------------------------------------------------------

TEST(PinyinLmFile, RoundTripKeepsEveryRecord) {
  PinyinLmSource src = fixture_source();
  PinyinLm lm = fixture_model();
  ASSERT_EQ(lm.record_count(), src.words.size());
  EXPECT_EQ(lm.text_count(), 1 + 31u);  // id 0 plus the distinct texts
  EXPECT_EQ(lm.pair_entry_count(), 3u);
  EXPECT_FLOAT_EQ(lm.backoff(), 4.0f);
  EXPECT_EQ(lm.text(0), "");

  // Records come back sorted by pinyin, each with its text, cost and attributes.
  auto sorted = src.words;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.pinyin < b.pinyin; });
  for (std::uint32_t r = 0; r < lm.record_count(); ++r) {
    PinyinRecord rec = lm.record(r);
    EXPECT_EQ(rec.pinyin, sorted[r].pinyin) << r;
    EXPECT_EQ(lm.text(rec.text_id), sorted[r].text) << r;
    EXPECT_EQ(rec.cost, sorted[r].cost) << r;
    EXPECT_EQ(rec.weight, sorted[r].weight) << r;
    EXPECT_EQ(rec.usage, sorted[r].usage) << r;
    EXPECT_EQ(rec.order_key, sorted[r].order_key) << r;
  }
  auto id_of = [&](const std::string& text) -> std::int64_t {
    for (std::uint32_t i = 0; i < lm.text_count(); ++i)
      if (lm.text(i) == text) return i;
    return -1;
  };
  for (const auto& p : src.pairs) {
    auto cost = lm.pair_cost(p.earlier.empty() ? 0 : id_of(p.earlier), id_of(p.later));
    ASSERT_TRUE(cost) << p.earlier << " " << p.later;
    EXPECT_FLOAT_EQ(*cost, p.cost / 8.0f);
  }
  EXPECT_FALSE(lm.pair_cost(id_of("几"), id_of("好")));
  EXPECT_FALSE(lm.pair_cost(-1, id_of("号")));
  EXPECT_FALSE(lm.pair_cost(id_of("几"), 0));
  EXPECT_EQ(lm.extra_rows_text(), src.extra_rows_text);
  EXPECT_EQ(lm.extra_order_keys(), src.extra_order_keys);
  EXPECT_FLOAT_EQ(*lm.best_cost(id_of("中国")), 1.5f);
}

// Whatever the writer accepts opens: long and odd initials included.
TEST(PinyinLmFile, OpensEveryImageTheWriterMakes) {
  PinyinLmSource s;
  const char* pinyins[] = {"a'b'c'd'e'f'g'h'i", "a'b'c'd'e'f'g",      "a'b'c'd'e'f'g'h", "'a", "a''b", "a'", "b", "a",
                           "a'b'c'd'e'f'g'a",   "z'z'z'z'z'z'z'z'z'z"};
  int k = 0;
  for (const char* p : pinyins) s.words.push_back({p, "字" + std::to_string(k++), 1, 1, 0, 0});
  auto lm = PinyinLm::from_bytes(*build_pinyin_lm(s));
  ASSERT_TRUE(lm);
  auto hits = lm->lookup_syllables(
      {{"a", false}, {"b", false}, {"c", false}, {"d", false}, {"e", false}, {"f", false}, {"g", false}, {"h", false}},
      10, 6000);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].pinyin, "a'b'c'd'e'f'g'h");
}

TEST(PinyinLmFile, SizeRuleRefusesOneByteMoreOrLess) {
  std::string img = fixture_image();
  EXPECT_TRUE(PinyinLm::from_bytes(img));
  EXPECT_FALSE(PinyinLm::from_bytes(img + '\0'));
  EXPECT_FALSE(PinyinLm::from_bytes(img.substr(0, img.size() - 1)));
  EXPECT_FALSE(PinyinLm::from_bytes(img.substr(0, 35)));
  std::string bad_magic = img;
  bad_magic[4] = '1';
  EXPECT_FALSE(PinyinLm::from_bytes(bad_magic));

  // The same through a mapped file.
  testing::ScratchFolder dir("pinyin");
  auto path = dir.file("pinyin-lm.bin", img);
  {
    // Scoped: Windows refuses to rewrite a file while it is mapped.
    auto opened = PinyinLm::open(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->record_count(), fixture_source().words.size());
  }
  ASSERT_FALSE(platform::write_file(path, img + "x"));
  EXPECT_FALSE(PinyinLm::open(path));
  EXPECT_FALSE(PinyinLm::open(dir / "missing.bin"));
}

TEST(PinyinLmFile, EmptyModelOpens) {
  auto img = build_pinyin_lm(PinyinLmSource{});
  ASSERT_TRUE(img);
  auto lm = PinyinLm::from_bytes(*img);
  ASSERT_TRUE(lm);
  EXPECT_TRUE(lm->decode("nihao", 0, "", true, 20).empty());
  EXPECT_TRUE(lm->table_entries().empty());
}

// Damage to the records is refused on opening; damage elsewhere opens, and
// every read of the damaged part stays inside the image (under the sanitizers
// a read past the buffer fails the test).
TEST(PinyinLmFile, DamagedImagesAreRefusedOrReadInsideTheImage) {
  const std::string img = fixture_image();
  const auto* d = reinterpret_cast<const std::uint8_t*>(img.data());
  const std::uint32_t n = read_u32(d + 8), g = read_u32(d + 12), V = read_u32(d + 16), h = read_u32(d + 20);
  const std::size_t rec = 36, toff = rec + 10 * n, abbr = toff + 4 * g, attr = abbr + 4 * n, range = attr + 8 * n,
                    pairs = range + 4 * (g + 1);
  auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    std::string b;
    packed_write_u32(b, v);
    s.replace(at, 4, b);
    return s;
  };
  struct Case {
    const char* what;
    std::string image;
  };
  const Case refused[] = {
      {"pinyin offset past the string area", put32(img, rec, h)},
      {"pinyin length past the string area", put32(img, rec + 10, h - 1)},
      {"text id not below g", put32(img, rec + 4, (read_u32(d + rec + 4) & 0xFF000000u) | g)},
      {"records out of order", put32(img, rec, read_u32(d + rec + 10 * (n - 1)))},
  };
  for (const auto& c : refused) EXPECT_FALSE(PinyinLm::from_bytes(c.image)) << c.what;

  const Case read_safely[] = {
      {"text offset past the string area", put32(img, toff + 4, h)},
      {"text offset far past the string area", put32(img, toff + 4, 0xFFFFFFFFu)},
      {"text length past the string area", put32(img, toff + 4 * (g - 1), h - 1)},
      {"abbreviation entry beyond the records", put32(img, abbr, 0xFFFFFFFFu)},
      {"abbreviation index out of order",
       put32(put32(img, abbr, read_u32(d + abbr + 4 * (n - 1))), abbr + 4 * (n - 1), read_u32(d + abbr))},
      {"pair range beyond the entries", put32(img, range + 4 * g, V + 1)},
      {"pair range far beyond the entries", put32(img, range + 4, 0xFFFFFFFFu)},
      {"pair ranges decreasing", put32(img, range + 4, V)},
      {"pair later id zero", put32(img, pairs, 0)},
      {"pair later id not below g", put32(img, pairs, g << 8)},
  };
  for (const auto& c : read_safely) {
    auto lm = PinyinLm::from_bytes(c.image);
    ASSERT_TRUE(lm) << c.what;
    for (std::uint32_t i = 0; i <= g; ++i) {
      (void)lm->text(i);
      for (std::uint32_t j = 0; j <= g; ++j) (void)lm->pair_cost(i, j);
    }
    for (const char* typed : {"zhongguo", "nihao", "wm", "xian", "zg"}) {
      lm->clear_caches();
      EXPECT_LE(lm->decode(typed, 3, "我们", true, 40).size(), 40u) << c.what;
    }
    EXPECT_EQ(lm->table_entries().size(), n + 2) << c.what;
  }
  // A text that would pass the string area reads as empty; its neighbours do not.
  auto lm = PinyinLm::from_bytes(put32(img, toff + 4 * (g - 1), h - 1));
  ASSERT_TRUE(lm);
  EXPECT_EQ(lm->text(g - 1), "");
  EXPECT_NE(lm->text(g - 2), "");
}

TEST(PinyinLmWriter, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    PinyinLmSource src;
  };
  auto with_word = [](std::string py, std::string text) {
    PinyinLmSource s;
    s.words.push_back({std::move(py), std::move(text), 1, 1, 0, 0});
    return s;
  };
  PinyinLmSource unknown_pair = with_word("a", "啊");
  unknown_pair.pairs.push_back({"啊", "不", 1});
  PinyinLmSource twice = with_word("a", "啊");
  twice.pairs.push_back({"", "啊", 1});
  twice.pairs.push_back({"", "啊", 2});
  Case cases[] = {
      {"empty pinyin", with_word("", "啊")},
      {"upper-case pinyin", with_word("A", "啊")},
      {"pinyin of 256 bytes", with_word(std::string(256, 'a'), "啊")},
      {"empty text", with_word("a", "")},
      {"text of 256 bytes", with_word("a", std::string(256, 'x'))},
      {"pair with an unknown text", unknown_pair},
      {"pair given twice", twice},
  };
  for (const auto& c : cases) EXPECT_FALSE(build_pinyin_lm(c.src)) << c.what;
}

// ---- code-table rows -------------------------------------------------------

TEST(PinyinLmTable, RowsSortedByCodeWeightAndOrderKey) {
  PinyinLmSource s;
  s.words = {{"zhong'guo", "中国", 1, 10, 3, 5},
             {"zhong'guo", "种果", 1, 10, 0, 2},
             {"a", "啊", 1, 7, 0, 0},
             {"zhong", "中", 1, 9, 0, 0}};
  s.extra_rows_text = "zg\t中国\t20\t4\nab\t阿布\t5\n";
  s.extra_order_keys = {1, 0};
  auto lm = *PinyinLm::from_bytes(*build_pinyin_lm(s));
  auto rows = lm.table_entries();
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(r.code + " " + r.text + " " + std::to_string(r.weight) + " " + std::to_string(r.usage));
  std::vector<std::string> want{"a 啊 7 0",     "ab 阿布 5 0",        "zg 中国 20 4",
                                "zhong 中 9 0", "zhongguo 种果 10 0", "zhongguo 中国 10 3"};
  EXPECT_EQ(got, want);

  // Extra rows that do not parse to exactly m rows are left out.
  s.extra_order_keys = {1};
  auto lm2 = *PinyinLm::from_bytes(*build_pinyin_lm(s));
  EXPECT_EQ(lm2.table_entries().size(), 4u);
}

// The sets shipped beside the model serve its opening when they were built
// from this model and fit it (what they hold is what the model answers), and
// setting up the table writes no sets of its own. Sets stamped with another
// model are refused. The model itself is still checked whole at its first
// open: a record that fails its check refuses it, whatever sets come with it.
TEST(PinyinLmTable, SetsShippedBesideTheModelServeItsOpening) {
  testing::ScratchFolder dir("pysets");
  testing::ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(dir / "cache"));
  // Each file is replaced, never rewritten: a rewrite may keep the file, its
  // length and its coarse time, which is what the remembered verdicts go by.
  auto put = [&](const char* name, const std::string& bytes) {
    dir.file("next", bytes);
    EXPECT_FALSE(platform::replace_file(dir / "next", dir / name));
    return dir / name;
  };
  auto stamped = [](const std::string& sets, const std::string& model) {
    const StampSource from[] = {{"pinyin-lm.bin", model}};
    return packed_stamp_image(sets, from);
  };
  const std::string good = fixture_image();
  const std::string sets = PinyinLm::from_bytes(good)->sets_image();
  // The same sets with a syllable the model lacks: it shows where they served.
  auto marked = [](std::string s) {
    std::string bytes;
    packed_write_u32(bytes, read_u32(reinterpret_cast<const std::uint8_t*>(s.data()) + 12) + 3);
    return s.replace(12, 4, bytes) + "qq\n";
  };
  std::string bad = good;
  for (int k = 4; k < 7; ++k) bad[36 + k] = char(0xff);  // record 0 names a text past the texts
  ASSERT_FALSE(PinyinLm::from_bytes(bad));
  auto model = put("pinyin-lm.bin", good);
  ASSERT_EQ(pinyin_sets_prebuilt_path(model), dir.path() / "pinyin-lm-sets.bin");
  auto knows_qq = [&] {
    auto lm = PinyinLm::open(model);
    EXPECT_TRUE(lm);
    return lm && lm->is_syllable("qq");
  };
  EXPECT_FALSE(knows_qq());
  put("pinyin-lm-sets.bin", stamped(marked(sets), good));
  EXPECT_TRUE(knows_qq());
  // Sets of another model (another text count) do not fit and are passed over.
  std::string other = marked(sets);
  other[8] = char(other[8] + 1);
  put("pinyin-lm-sets.bin", stamped(other, good));
  EXPECT_FALSE(knows_qq());
  // Nor are sets made for another version of the model.
  put("pinyin-lm-sets.bin", stamped(marked(sets), bad));
  EXPECT_FALSE(knows_qq());
  put("pinyin-lm.bin", bad);
  EXPECT_FALSE(PinyinLm::open(model));
  (void)packed_take_notes();

  put("pinyin-lm-sets.bin", stamped(sets, good));
  put("pinyin-lm.bin", good);
  ASSERT_TRUE(code_table_from_pinyin_model(model, 24));
  const auto sets_path = pinyin_sets_cache_path(model);
  ASSERT_TRUE(sets_path);
  EXPECT_FALSE(platform::file_meta(*sets_path));
  auto lm = PinyinLm::open(model);
  ASSERT_TRUE(lm);
  auto plain = PinyinLm::from_bytes(good);
  EXPECT_EQ(answers_of(*lm), answers_of(*plain));
  lm.reset();  // Windows cannot replace a mapped file
  // Sets that record another model than the one beside them do not serve:
  // the table's set-up writes the model's own.
  put("pinyin-lm-sets.bin", stamped(sets, bad));
  ASSERT_TRUE(code_table_from_pinyin_model(model, 24));
  EXPECT_TRUE(platform::file_meta(*sets_path));
  EXPECT_EQ(packed_take_notes().size(), 1u);
}

TEST(PinyinLmTable, CodeTableFromTheModel) {
  testing::ScratchFolder dir("pytable");
  std::filesystem::create_directories(dir / "cache");
  testing::ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(dir / "cache"));
  auto model = dir.file("pinyin-lm.bin", fixture_image());
  {
    auto table = code_table_from_pinyin_model(model, 24);
    ASSERT_TRUE(table);
    auto rows = table->lookup_exact("zhongguo", 5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "中国");
    EXPECT_EQ(table->lookup_exact("zgr", 5).at(0).text, "中国人");  // an extra row
    // Served again, now from the cache.
    auto again = code_table_from_pinyin_model(model, 24);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), table->size());
    auto packed = table_file_from_pinyin_model(model, dir / "pinyin.bin", 24);
    ASSERT_TRUE(packed);
    EXPECT_EQ(*packed, table->size());
  }
  // The model's sets were cached beside the table (neither pruning the
  // other), and opening the model reads them; the model's verdict is there
  // too.
  const auto sets_path = pinyin_sets_cache_path(model);
  ASSERT_TRUE(sets_path);
  EXPECT_TRUE(platform::file_meta(*sets_path));
  EXPECT_EQ(platform::list_dir(dir / "cache")->size(), 3u);
  EXPECT_EQ(platform::read_file(*sets_path), PinyinLm::from_bytes(fixture_image())->sets_image());
  // Lost sets are written again by the next set-up, even when the table is
  // served from the cache.
  ASSERT_FALSE(platform::remove_file(*sets_path));
  ASSERT_TRUE(code_table_from_pinyin_model(model, 24));
  EXPECT_TRUE(platform::file_meta(*sets_path));
  // A sets file damaged after it was written is passed over: the model opens
  // on its records.
  ASSERT_FALSE(platform::write_file(*sets_path, "TXPS"));
  auto lm = PinyinLm::open(model);
  ASSERT_TRUE(lm);
  auto plain = PinyinLm::from_bytes(fixture_image());
  EXPECT_EQ(answers_of(*lm), answers_of(*plain));
  EXPECT_FALSE(code_table_from_pinyin_model(dir / "missing.bin", 24));
  ASSERT_FALSE(platform::write_file(dir / "junk.bin", "TXPL2"));
  auto bad = table_file_from_pinyin_model(dir / "junk.bin", dir / "out.bin", 24);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a pinyin-lm.bin");
}

// The model as the data build writes it carries a stamp of its bytes. Its
// first open checks it whole and the verdict is remembered; a span of it
// zeroed, which every other check of the format lets through, refuses it at
// that open and the later ones, noted once; so does damage to the stamp.
// A model without a stamp is taken on its whole check.
TEST(PinyinLmFile, StampedModelWithAZeroedSpanIsRefused) {
  (void)packed_take_notes();
  testing::ScratchFolder dir("pystamp");
  testing::ScopedEnv cache("KOVRA_CACHE_DIR", platform::path_to_utf8(dir / "cache"));
  auto put = [&](const std::string& bytes) {
    dir.file("next", bytes);
    EXPECT_FALSE(platform::replace_file(dir / "next", dir / "pinyin-lm.bin"));
    return dir / "pinyin-lm.bin";
  };
  const std::string image = fixture_image();
  const std::string stamped = packed_stamp_image(image, {});
  const auto model = put(stamped);
  PinyinLm plain = fixture_model();
  for (int open = 0; open < 2; ++open) {
    auto lm = PinyinLm::open(model);
    ASSERT_TRUE(lm) << open;
    EXPECT_EQ(answers_of(*lm), answers_of(plain)) << open;
  }
  const std::vector<std::string> verdicts = testing::file_names(dir / "cache");
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(platform::read_file(dir / "cache" / verdicts[0]).value_or("").ends_with("\ntaken\n"));
  ASSERT_TRUE(PinyinLm::from_bytes(stamped));
  ASSERT_TRUE(packed_take_notes().empty());

  // The pair entries zeroed: the model's own checks pass it.
  const auto* d = reinterpret_cast<const std::uint8_t*>(image.data());
  const std::size_t pairs_at = 40 + 22 * std::size_t(read_u32(d + 8)) + 8 * std::size_t(read_u32(d + 12));
  auto zeroed = [](std::string bytes, std::size_t at, std::size_t n) { return bytes.replace(at, n, n, '\0'); };
  const std::string unstamped_damage = zeroed(image, pairs_at, 4 * read_u32(d + 16));
  ASSERT_NE(unstamped_damage, image);
  ASSERT_TRUE(PinyinLm::from_bytes(unstamped_damage));
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"pair entries zeroed", zeroed(stamped, pairs_at, 4 * read_u32(d + 16)), "its bytes changed"},
      {"stamp zeroed", zeroed(stamped, image.size(), stamped.size() - image.size()), "damaged"},
  };
  for (const Case& c : cases) {
    put(c.bytes);
    EXPECT_FALSE(PinyinLm::open(model)) << c.what;
    EXPECT_FALSE(PinyinLm::open(model)) << c.what;
    EXPECT_FALSE(PinyinLm::from_bytes(c.bytes)) << c.what;
    const std::vector<std::string> notes = packed_take_notes();
    ASSERT_EQ(notes.size(), 1u) << c.what;
    EXPECT_NE(notes[0].find(std::string("pinyin-lm.bin refused (") + c.reason + "): it is not used"), std::string::npos)
        << notes[0];
  }
  put(unstamped_damage);
  EXPECT_TRUE(PinyinLm::open(model));
}

TEST(PinyinLmFile, SetsImageOpensTheSameModelWithoutReadingTheRecords) {
  const std::string img = fixture_image();
  auto plain = PinyinLm::from_bytes(img);
  ASSERT_TRUE(plain);
  const std::string sets = plain->sets_image();
  auto with_sets = PinyinLm::from_bytes(img, sets);
  ASSERT_TRUE(with_sets);
  EXPECT_EQ(answers_of(*with_sets), answers_of(*plain));
  EXPECT_EQ(with_sets->sets_image().size(), sets.size());

  // Sets that do not fit the model are passed over: the records are read
  // and checked instead.
  auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    std::string b;
    packed_write_u32(b, v);
    s.replace(at, 4, b);
    return s;
  };
  const std::pair<const char*, std::string> unfit[] = {
      {"magic", "TXPX" + sets.substr(4)},
      {"version", put32(sets, 4, 2)},
      {"count", put32(sets, 8, plain->text_count() + 2)},
      {"syllable bytes", put32(sets, 12, 0)},
      {"cut short", sets.substr(0, sets.size() - 1)},
      {"empty", ""},
  };
  const auto* d = reinterpret_cast<const std::uint8_t*>(img.data());
  const std::string bad_records = put32(img, 36, read_u32(d + 20));  // first pinyin past the area
  for (const auto& [what, bytes] : unfit) {
    auto lm = PinyinLm::from_bytes(img, bytes);
    ASSERT_TRUE(lm) << what;
    EXPECT_EQ(answers_of(*lm), answers_of(*plain)) << what;
    EXPECT_FALSE(PinyinLm::from_bytes(bad_records, bytes)) << what;
  }
}

TEST(PinyinLmFile, RecordsDamagedAfterTheSetsWereWrittenReadInsideTheImage) {
  const std::string img = fixture_image();
  const std::string sets = PinyinLm::from_bytes(img)->sets_image();
  const auto* d = reinterpret_cast<const std::uint8_t*>(img.data());
  const std::uint32_t n = read_u32(d + 8), g = read_u32(d + 12), h = read_u32(d + 20);
  const std::size_t rec = 36;
  auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    std::string b;
    packed_write_u32(b, v);
    s.replace(at, 4, b);
    return s;
  };
  // What a whole check refuses: with the sets of the sound model the records
  // are not checked at opening, so every read must hold itself inside.
  const std::pair<const char*, std::string> damaged[] = {
      {"pinyin offset past the string area", put32(img, rec, h)},
      {"pinyin offset far past the string area", put32(img, rec + 10 * (n / 2), 0xFFFFFFF0u)},
      {"pinyin length past the string area", put32(img, rec + 10, h - 1)},
      {"text id not below g", put32(img, rec + 4, (read_u32(d + rec + 4) & 0xFF000000u) | 0xFFFFFFu)},
      {"records out of order", put32(img, rec, read_u32(d + rec + 10 * (n - 1)))},
  };
  for (const auto& [what, bytes] : damaged) {
    EXPECT_FALSE(PinyinLm::from_bytes(bytes)) << what;
    auto lm = PinyinLm::from_bytes(bytes, sets);
    ASSERT_TRUE(lm) << what;
    for (std::uint32_t r = 0; r < n; ++r) {
      const PinyinRecord record = lm->record(r);
      EXPECT_LT(record.text_id, g) << what;
    }
    for (const char* typed : {"zhongguo", "nihao", "wm", "xian", "zg", "a", "zz"}) {
      lm->clear_caches();
      EXPECT_LE(lm->decode(typed, 3, "我们", true, 40).size(), 40u) << what;
      (void)lm->lookup_exact(typed, 10);
    }
    EXPECT_EQ(lm->table_entries().size(), n + 2) << what;
  }
}

// ---- segmentation ----------------------------------------------------------

TEST(PinyinLmSegment, Cases) {
  PinyinLm lm = fixture_model();
  struct Case {
    const char* letters;
    std::vector<std::string> segs;  // pieces, incomplete ones marked *
  } cases[] = {
      {"xian", {"xian", "xi an", "xi a n*"}},
      {"xi'an", {"xi an", "xi a n*"}},
      {"zho", {"zho*"}},
      {"zhguo", {"zh* guo", "z* h* guo"}},
      {"zhoguo", {}},  // zho is a piece only at the end
      {"zg", {"z* g*"}},
      {"n", {"n*"}},
      {"nihao", {"ni hao", "ni ha* o*", "n* i* hao"}},
      {"'''", {""}},
      {"qqqq", {"q* q* q* q*"}},
      {"vvv", {}},
  };
  for (const auto& c : cases) {
    auto res = lm.segment(c.letters);
    std::vector<std::string> got;
    for (const auto& s : res.segmentations) got.push_back(pieces_of(s));
    if (std::string(c.letters) == "nihao") {
      // Only the best is pinned where the runners-up depend on prefix rules.
      ASSERT_FALSE(got.empty()) << c.letters;
      EXPECT_EQ(got[0], c.segs[0]) << c.letters;
      continue;
    }
    EXPECT_EQ(got, c.segs) << c.letters;
  }
  // Piece ends count the apostrophes after a piece.
  auto res = lm.segment("xi'an");
  ASSERT_FALSE(res.segmentations.empty());
  EXPECT_EQ(res.segmentations[0].pieces[0].end, 3u);
  EXPECT_EQ(res.segmentations[0].pieces[1].end, 5u);
}

TEST(PinyinLmSegment, TransposedNasalIsCorrected) {
  PinyinLm lm = fixture_model();
  for (const char* typed : {"zhagn", "zhamg"}) {
    auto res = lm.segment(typed);
    EXPECT_EQ(res.letters, "zhang") << typed;
    ASSERT_FALSE(res.segmentations.empty());
    EXPECT_EQ(pieces_of(res.segmentations[0]), "zhang");
  }
  EXPECT_EQ(lm.segment("zhang").letters, "zhang");
  EXPECT_EQ(*lm.split_syllables("zhagn"), "zhang");
}

TEST(PinyinLmSegment, SplitSyllables) {
  PinyinLm lm = fixture_model();
  EXPECT_EQ(*lm.split_syllables("NiHao"), "ni'hao");
  EXPECT_EQ(*lm.split_syllables("xi'an"), "xi'an");
  EXPECT_EQ(*lm.split_syllables("zg"), "z'g");
  EXPECT_FALSE(lm.split_syllables("'''"));
  EXPECT_FALSE(lm.split_syllables("vvv"));
  EXPECT_FALSE(lm.split_syllables("12"));
}

TEST(PinyinLmSegment, Helpers) {
  EXPECT_EQ(pinyin_clean_input("Ni'hao 1x"), "i'haox");
  EXPECT_EQ(pinyin_normalize("Ni'hao 1x"), "ni'haox");
  EXPECT_EQ(pinyin_initials({"zhong", "", "guo"}), "zg");
  auto parts = split_apostrophes("a''b");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "");
}

TEST(PinyinLmFuzzy, VariantsPerSwitch) {
  PinyinLm lm = fixture_model();
  EXPECT_TRUE(lm.fuzzy_variants("si").empty());  // all switches off
  struct Case {
    bool retroflex, nasal, nl;
    const char* syllable;
    std::vector<std::string> want;
  } cases[] = {
      {true, false, false, "si", {"shi"}},   {true, false, false, "zhi", {"zi"}},
      {true, false, false, "shi", {"si"}},   {false, true, false, "lin", {"ling"}},
      {false, true, false, "ling", {"lin"}}, {false, false, true, "nv", {"lv"}},
      {false, false, true, "lv", {"nv"}},    {false, false, false, "nv", {}},
      {true, true, true, "an", {}},  // no initial, and "ang" is not in the model
  };
  for (const auto& c : cases) {
    lm.set_fuzzy(c.retroflex, c.nasal, c.nl);
    EXPECT_EQ(lm.fuzzy_variants(c.syllable), c.want) << c.syllable;
  }
}

// ---- lookups ---------------------------------------------------------------

TEST(PinyinLmLookup, ExactAndBySyllables) {
  PinyinLm lm = fixture_model();
  auto hits = lm.lookup_exact("xian", 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].text, "先");
  EXPECT_FLOAT_EQ(hits[0].cost, 12 / 16.0f);
  EXPECT_EQ(lm.lookup_exact("xian", 1).size(), 1u);
  EXPECT_TRUE(lm.lookup_exact("xia", 10).empty());

  auto zg = lm.lookup_syllables({{"z", false}, {"g", false}}, 10, 6000);
  ASSERT_EQ(zg.size(), 1u);
  EXPECT_EQ(zg[0].text, "中国");
  EXPECT_EQ(zg[0].pinyin, "zhong'guo");
  EXPECT_EQ(lm.lookup_syllables({{"zhong", true}, {"g", false}}, 10, 6000).size(), 1u);
  EXPECT_TRUE(lm.lookup_syllables({{"zhon", true}, {"g", false}}, 10, 6000).empty());
  EXPECT_TRUE(lm.lookup_syllables({{"z", false}}, 10, 0).empty());  // no probes
  auto z = lm.lookup_syllables({{"zh", false}}, 10, 6000);
  std::vector<std::string> zt;
  for (auto& h : z) zt.push_back(h.text);
  std::sort(zt.begin(), zt.end());
  EXPECT_EQ(zt, (std::vector<std::string>{"中", "之", "张"}));
}

// ---- decoding --------------------------------------------------------------

TEST(PinyinLmDecode, Cases) {
  PinyinLm lm = fixture_model();
  struct Case {
    const char* typed;
    const char* first;
    bool sentence;
  } cases[] = {
      {"xian", "先", false},
      {"xi'an", "西安", false},
      {"zg", "中国", false},
      {"zhongguo", "中国", false},
      {"nih", "你好", false},  // incomplete final syllable
      {"zho", "中", false},    // a partial syllable at the end
      {"nihaowomen", "你好我们", true},
      {"NiHao", "你好", false},
  };
  for (const auto& c : cases) {
    auto out = lm.decode(c.typed, 0, "", true, 120);
    ASSERT_FALSE(out.empty()) << c.typed;
    EXPECT_EQ(out[0].text, c.first) << c.typed;
    EXPECT_EQ(out[0].sentence, c.sentence) << c.typed;
  }
  EXPECT_TRUE(lm.decode("", 0, "", true, 10).empty());
  EXPECT_TRUE(lm.decode("123", 0, "", true, 10).empty());
  EXPECT_TRUE(lm.decode("'''", 0, "", true, 10).empty());
  EXPECT_TRUE(lm.decode("vvv", 0, "", true, 10).empty());
}

// Typing letter by letter reuses the lattice of the previous key; every answer
// must be the one a decode from nothing gives, whatever changed between keys.
TEST(PinyinLmDecode, KeyByKeyEqualsDecodingFromNothing) {
  PinyinLm typed = fixture_model(), fresh = fixture_model();
  auto both = [&](auto&& change) {
    change(typed);
    change(fresh);
  };
  auto dump = [](const std::vector<PinyinChoice>& cs) {
    std::string out;
    for (const auto& c : cs)
      out += c.text + "|" + c.pinyin + "|" + c.last_word + "|" + std::to_string(c.consumed) + "|" +
             std::to_string(c.last_id) + (c.sentence ? "|s\n" : "\n");
    return out;
  };
  std::int32_t context_id = 0;
  std::string context_text;
  auto key = [&](const std::string& input, bool nothing_chosen = true) {
    PinyinLm scratch = fresh;  // a copy indexes its learned words anew
    scratch.clear_caches();
    EXPECT_EQ(dump(typed.decode(input, context_id, context_text, nothing_chosen, 120)),
              dump(scratch.decode(input, context_id, context_text, nothing_chosen, 120)))
        << input << " after " << context_text;
  };
  both([](PinyinLm& lm) { lm.user_words().record_word("ni'hao", "拟好"); });
  const std::string line = "nihaowomenzhongguoxianhaohaowmzgxi'anlinnv";
  for (std::size_t i = 1; i <= line.size(); ++i) key(line.substr(0, i));
  for (std::size_t i = line.size(); i-- > 1;) key(line.substr(0, i));  // Backspace

  // The context word changing between two keys: after 几, 号 beats 好.
  auto id_of = [&](std::string_view text) {
    for (std::uint32_t i = 0; i < typed.text_count(); ++i)
      if (typed.text(i) == text) return std::int32_t(i);
    return 0;
  };
  const std::string after = "haowomenai";
  for (std::size_t i = 1; i <= after.size(); ++i) {
    context_text = i <= 4 ? "几" : i <= 8 ? "" : "我们";
    context_id = id_of(context_text);
    key(after.substr(0, i), i % 4 != 0);
  }
  context_id = 0;
  context_text = "我们";
  // Learned words and pairs, and the switches, changing between two keys; a
  // learned pair reweighs words already behind the typed end.
  const std::string more = "xianzhongguonihaowomen";
  for (std::size_t i = 1; i <= more.size(); ++i) {
    if (i == 8)
      both([](PinyinLm& lm) {
        for (int k = 0; k < 20; ++k) lm.user_words().record_pair("我们", "现");
      });
    if (i == 11)
      both([](PinyinLm& lm) {
        for (const char* w : {"中果", "种果", "重果"}) lm.user_words().record_word("zhong'guo", w);
        lm.user_words().record_word("xian", "仙");
        lm.clear_caches();  // as callers must after learning words
      });
    if (i == 14) both([](PinyinLm& lm) { lm.clear_caches(); });
    if (i == 16) both([](PinyinLm& lm) { lm.set_fuzzy(true, true, true); });
    key(more.substr(0, i));
  }
}

TEST(PinyinLmDecode, ChoicesCarryWhatTheyCover) {
  PinyinLm lm = fixture_model();
  auto out = lm.decode("ni'hao", 0, "", true, 120);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].text, "你好");
  EXPECT_EQ(out[0].pinyin, "ni'hao");
  EXPECT_EQ(out[0].consumed, 6u);
  EXPECT_EQ(out[0].last_word, "你好");
  EXPECT_NE(out[0].last_id, 0u);
  // A prefix word covers the first piece and the apostrophe after it.
  auto ni = index_of(out, "你");
  ASSERT_GE(ni, 0);
  EXPECT_EQ(out[std::size_t(ni)].consumed, 3u);
  // Every text once.
  auto texts = texts_of(out);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
  EXPECT_LE(lm.decode("ni'hao", 0, "", true, 2).size(), 2u);
}

TEST(PinyinLmDecode, ContextIsUsedAndDroppedAfterAnInitialMidInput) {
  PinyinLm lm = fixture_model();
  std::int32_t ji = 0;
  for (std::uint32_t i = 0; i < lm.text_count(); ++i)
    if (lm.text(i) == "几") ji = std::int32_t(i);
  ASSERT_NE(ji, 0);

  // Model pair: after 几, 号 beats 好.
  EXPECT_EQ(lm.decode("hao", 0, "", true, 20)[0].text, "好");
  EXPECT_EQ(lm.decode("hao", ji, "几", true, 20)[0].text, "号");

  // An initial alone before the last piece drops the context while nothing is chosen.
  auto order = [&](bool nothing_chosen) {
    auto out = lm.decode("hhao", ji, "几", nothing_chosen, 120);
    return index_of(out, "号") < index_of(out, "好");
  };
  EXPECT_FALSE(order(true));
  EXPECT_TRUE(order(false));

  // Learned pairs act through the context text.
  lm.user_words().record_pair("西", "号");
  lm.clear_caches();
  EXPECT_EQ(lm.decode("hao", 0, "西", true, 20)[0].text, "号");
}

// Pairs are found whatever the number of entries after the earlier word (a
// few, thousands, more than any filter holds), and a pair missing from a long
// list is not made up; many earlier words in one session stay right too.
TEST(PinyinLmDecode, PairsAfterEarlierWordsWithFewOrManyEntries) {
  PinyinLmSource src = fixture_source();
  constexpr int kFillers = 12000;
  for (int i = 0; i < kFillers; ++i) src.words.push_back(PinyinLmWord{"zzz", "填" + std::to_string(i), 200});
  for (int i = 0; i < kFillers; ++i) {
    const std::string filler = "填" + std::to_string(i);
    src.pairs.push_back(PinyinLmPair{"几", filler, 8});               // 几: 12001 entries
    if (i < 300) src.pairs.push_back(PinyinLmPair{"西", filler, 8});  // 西: 301
    if (i < 40) src.pairs.push_back(PinyinLmPair{"你", filler, 8});   // 你: 40, none for 号
    if (i < 2500) src.pairs.push_back(PinyinLmPair{filler, "号", 0});
  }
  src.pairs.push_back(PinyinLmPair{"西", "号", 0});
  PinyinLm lm = *PinyinLm::from_bytes(build_pinyin_lm(src).value());
  std::unordered_map<std::string, std::int32_t> ids;
  for (std::uint32_t i = 0; i < lm.text_count(); ++i) ids[lm.text(i)] = std::int32_t(i);
  auto id_of = [&](const std::string& text) { return ids.at(text); };
  for (const char* earlier : {"几", "西"}) {
    EXPECT_EQ(lm.decode("hao", id_of(earlier), earlier, true, 20)[0].text, "号") << earlier;
  }
  EXPECT_EQ(lm.decode("hao", id_of("你"), "你", true, 20)[0].text, "好");
  EXPECT_EQ(lm.decode("jihao", 0, "", true, 20)[0].text, "几号");
  EXPECT_EQ(lm.decode("xihao", 0, "", true, 20)[0].text, "西号");
  // Hundreds of words of one syllable: each offered once, up to the limit.
  for (std::size_t limit : {std::size_t(50), std::size_t(1000)}) {
    auto all = lm.decode("zzz", 0, "", true, limit);
    auto texts = texts_of(all);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    EXPECT_EQ(all.size(), limit == 50 ? 50u : 401u);  // the sentence, then 400 words of one syllable
  }
  for (int i = 0; i < 2500; ++i) {
    const std::string filler = "填" + std::to_string(i);
    ASSERT_EQ(lm.decode("hao", id_of(filler), filler, true, 5)[0].text, "号") << filler;
    if (i % 500 == 0) EXPECT_EQ(lm.decode("jihao", 0, "", true, 5)[0].text, "几号");
  }
}

TEST(PinyinLmDecode, FuzzySwitchesWidenAndRefreshTheCaches) {
  PinyinLm lm = fixture_model();
  struct Case {
    bool retroflex, nasal, nl;
    const char* typed;
    const char* gained;
  } cases[] = {
      {true, false, false, "si", "是"},  {true, false, false, "zhi", "字"}, {false, true, false, "lin", "零"},
      {true, false, false, "shi", "四"}, {false, false, true, "nv", "绿"},
  };
  for (const auto& c : cases) {
    lm.set_fuzzy(false, false, false);
    EXPECT_LT(index_of(lm.decode(c.typed, 0, "", true, 120), c.gained), 0) << c.typed;
    lm.set_fuzzy(c.retroflex, c.nasal, c.nl);
    auto out = lm.decode(c.typed, 0, "", true, 120);
    EXPECT_GE(index_of(out, c.gained), 0) << c.typed;
  }
  lm.set_fuzzy(true, false, false);
  auto hits = lm.words_for({{"si", true}}, false);
  auto shi = std::find_if(hits.begin(), hits.end(), [](auto& h) { return h.text == "是"; });
  ASSERT_NE(shi, hits.end());
  EXPECT_FLOAT_EQ(shi->cost, 1.0f + 0.4f);
  lm.set_fuzzy(false, false, false);
  EXPECT_EQ(lm.general_cache_size(), 0u);

  // Fuzzy hits are told apart by their text as read: two texts that are not
  // UTF-8 and read the same come once; each hit keeps its cost and id.
  PinyinLmSource src = fixture_source();
  src.words.push_back(PinyinLmWord{"ci", "\xff", 8});
  src.words.push_back(PinyinLmWord{"chi", "\xfe", 4});
  src.words.push_back(PinyinLmWord{"chi", "吃", 6});
  PinyinLm damaged = *PinyinLm::from_bytes(build_pinyin_lm(src).value());
  damaged.set_fuzzy(true, false, false);
  auto ci = damaged.words_for({{"ci", true}}, false);
  ASSERT_EQ(ci.size(), 2u);
  EXPECT_EQ(ci[0].text, "\xEF\xBF\xBD");
  EXPECT_FLOAT_EQ(ci[0].cost, 0.5f);
  EXPECT_EQ(ci[0].pinyin, "ci");
  EXPECT_EQ(ci[1].text, "吃");
  EXPECT_FLOAT_EQ(ci[1].cost, 6 / 16.0f + 0.4f);
  EXPECT_EQ(ci[1].pinyin, "chi");
  EXPECT_EQ(damaged.text(ci[1].text_id), "吃");
}

TEST(PinyinLmDecode, LearnedWordAbsentFromTheModel) {
  PinyinLm lm = fixture_model();
  ASSERT_TRUE(lm.user_words().record_word("ni'hao", "拟好"));
  lm.clear_caches();
  auto hits = lm.words_for({{"ni", true}, {"hao", true}}, false);
  auto it = std::find_if(hits.begin(), hits.end(), [](auto& h) { return h.text == "拟好"; });
  ASSERT_NE(it, hits.end());
  EXPECT_EQ(it->text_id, 0);
  EXPECT_FALSE(it->record);
  EXPECT_GE(it->cost, 5.0f);
  auto out = lm.decode("nihao", 0, "", true, 120);
  auto i = index_of(out, "拟好");
  ASSERT_GE(i, 0);
  EXPECT_EQ(out[std::size_t(i)].last_id, 0u);
  // Also by abbreviation.
  EXPECT_GE(index_of(lm.decode("nh", 0, "", true, 120), "拟好"), 0);

  // A learned word the model knows gains its bonus (at most 4.0, cost at least
  // 2.0) and keeps its id.
  EXPECT_EQ(lm.decode("xi", 0, "", true, 20)[0].text, "西");
  for (int k = 0; k < 20; ++k) lm.user_words().record_word("xi", "系");
  lm.clear_caches();
  EXPECT_EQ(lm.decode("xi", 0, "", true, 20)[0].text, "系");
  auto h2 = lm.words_for({{"xi", true}}, false);
  EXPECT_EQ(h2[0].text, "系");
  EXPECT_NE(h2[0].text_id, 0);
  EXPECT_FLOAT_EQ(h2[0].cost, 2.0f);
}

TEST(PinyinLmDecode, OverLongInputStaysBounded) {
  PinyinLm lm = fixture_model();
  std::string typed;
  for (int i = 0; i < 40; ++i) typed += "nihao";
  auto out = lm.decode(typed, 0, "", true, 120);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].consumed, typed.size());
  EXPECT_TRUE(out[0].sentence);
  // Past 8 pieces only sentences cover the whole input.
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (!out[i].sentence) {
      EXPECT_LT(out[i].consumed, typed.size()) << out[i].text;
    }
  }
  std::string garbage(5000, 'q');
  EXPECT_LE(lm.decode(garbage, 0, "", true, 120).size(), 120u);
}

}  // namespace
}  // namespace kovra
