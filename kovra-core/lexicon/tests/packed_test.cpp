#include "kovra/lexicon/packed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <span>

#include "kovra/base/bytes.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using platform::Path;

// A fresh folder per test, removed afterwards; the cache variable is pointed
// into it and restored.
class PackedFiles : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch_{"packed"};
  Path dir_ = scratch_.path();
  Path cache_ = dir_ / "cache";
  testing::ScopedEnv cache_env_{"KOVRA_CACHE_DIR", platform::path_to_utf8(cache_)};
  // Notes are the process's: what earlier tests left is not this test's.
  void SetUp() override { (void)packed_take_notes(); }
};

// Images of a toy format: "IMG!" then the source bytes upper-cased.
bool toy_valid(std::string_view b) { return b.size() >= 4 && b.substr(0, 4) == "IMG!"; }
std::optional<std::string> toy_build(std::string_view src) {
  std::string out = "IMG!";
  for (char c : src) out += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

TEST_F(PackedFiles, CacheDirFollowsTheVariable) {
  platform::env_set("KOVRA_CACHE_DIR", "off");
  EXPECT_FALSE(packed_cache_dir());
  for (const char* v : {"OFF", "Off", "somewhere"}) {
    platform::env_set("KOVRA_CACHE_DIR", v);
    ASSERT_TRUE(packed_cache_dir()) << v;
    EXPECT_EQ(*packed_cache_dir(), Path(v));
  }
  // Empty counts as unset, never as the working folder (inside the text
  // service that is the host application's): the next place is taken, and
  // a cache path always has a folder.
  platform::env_set("KOVRA_CACHE_DIR", "");
  auto local = platform::env_get("LOCALAPPDATA");
  platform::env_set("LOCALAPPDATA", "L");
  EXPECT_EQ(packed_cache_dir(), Path("L") / "Tarnix" / "cache" / "tables");
  Path src = dir_ / "wubi86.tsv";
  Path srcs[] = {src};
  auto p = packed_cache_path("v2|4", srcs);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->parent_path(), Path("L") / "Tarnix" / "cache" / "tables");
  EXPECT_TRUE(platform::path_to_utf8(p->filename()).starts_with("wubi86-"));
  platform::env_set("LOCALAPPDATA", "");
  EXPECT_NE(packed_cache_dir(), Path("Tarnix") / "cache" / "tables");

  platform::env_set("KOVRA_CACHE_DIR", std::nullopt);
  platform::env_set("LOCALAPPDATA", "L");
  EXPECT_EQ(packed_cache_dir(), Path("L") / "Tarnix" / "cache" / "tables");
  platform::env_set("LOCALAPPDATA", std::nullopt);
#ifdef _WIN32
  EXPECT_FALSE(packed_cache_dir());
#else
  // Elsewhere the user's cache folder; relative names are not taken.
  {
    testing::ScopedEnv xdg("XDG_CACHE_HOME", "/x/cache");
    testing::ScopedEnv home("HOME", "/h");
    EXPECT_EQ(packed_cache_dir(), Path("/x/cache") / "tarnix" / "tables");
    platform::env_set("XDG_CACHE_HOME", "rel");
    EXPECT_EQ(packed_cache_dir(), Path("/h") / ".cache" / "tarnix" / "tables");
    platform::env_set("HOME", std::nullopt);
    EXPECT_FALSE(packed_cache_dir());
  }
#endif
  if (local.state == platform::EnvState::Set) platform::env_set("LOCALAPPDATA", local.utf8);
}

// A toy image shipped beside its sources, stamped as the data build stamps.
std::string shipped_toy(std::string_view image, std::initializer_list<StampSource> sources) {
  return packed_stamp_image(std::string(image), std::span(sources.begin(), sources.size()));
}

// A whole check that counts its runs.
struct CountingCheck {
  int runs = 0;
  PackedValidator check() {
    return [this](std::string_view b) {
      ++runs;
      return toy_valid(b);
    };
  }
};

std::vector<std::string> verdicts(const Path& cache) {
  std::vector<std::string> out;
  for (const std::string& n : testing::file_names(cache))
    if (n.ends_with(".verdict")) out.push_back(platform::read_file(cache / n).value_or(""));
  return out;
}

// The image shipped beside its source serves before the cache, with nothing
// built and no image written: a fresh installation maps what it was given.
// Its whole check runs at its first open only; the verdict is remembered.
TEST_F(PackedFiles, ShippedImageIsCheckedWholeOnceThenTakenOnItsVerdict) {
  fs::create_directories(dir_ / "models");
  Path src = dir_ / "models" / "words.txt";
  testing::put_file(src, "abc");
  testing::put_file(dir_ / "models" / "words.bin", shipped_toy("IMG!SHIPPED", {{"words.txt", "abc"}}));
  Path srcs[] = {src};
  int builds = 0;
  PackedBuilder counting = [&](std::string_view s) {
    ++builds;
    return toy_build(s);
  };
  EXPECT_EQ(packed_prebuilt_path(src), dir_ / "models" / "words.bin");
  CountingCheck whole;
  auto img = packed_load_or_build("toy1", srcs, whole.check(), counting);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->bytes(), "IMG!SHIPPED");  // the stamp is not part of the image
  EXPECT_TRUE(img->is_mapped());
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(whole.runs, 1);
  ASSERT_EQ(verdicts(cache_).size(), 1u);
  EXPECT_TRUE(verdicts(cache_)[0].ends_with("\ntaken\n"));
  for (const std::string& n : testing::file_names(cache_)) EXPECT_TRUE(n.starts_with("shipped-words-")) << n;

  // Later opens read the verdict: no whole check, no hash.
  auto later = packed_open_shipped("toy1", dir_ / "models" / "words.bin", srcs, whole.check());
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->checked_whole);
  EXPECT_EQ(later->image.bytes(), "IMG!SHIPPED");
  EXPECT_EQ(whole.runs, 1);
  EXPECT_EQ(packed_load_cached("toy1", srcs, toy_valid)->bytes(), "IMG!SHIPPED");
  EXPECT_TRUE(packed_take_notes().empty());
  // A source that is itself a ".bin" has no image beside it.
  EXPECT_FALSE(packed_prebuilt_path(dir_ / "models" / "words.bin"));

  // Without a cache folder nothing is remembered: checked whole each time.
  platform::env_set("KOVRA_CACHE_DIR", "off");
  for (int i = 0; i < 2; ++i) {
    auto off = packed_open_shipped("toy1", dir_ / "models" / "words.bin", srcs, whole.check());
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->checked_whole);
  }
  EXPECT_EQ(whole.runs, 3);
}

// A new version of the image or of its source (another length, time or
// file) is checked again; an edited source refuses the image, which is noted
// once, and the source serves through the cache.
TEST_F(PackedFiles, ChangedImageOrSourceIsCheckedAgain) {
  fs::create_directories(dir_ / "models");
  const Path src = dir_ / "models" / "words.txt", bin = dir_ / "models" / "words.bin";
  testing::put_file(src, "abc");
  testing::put_file(bin, shipped_toy("IMG!SHIPPED", {{"words.txt", "abc"}}));
  const Path srcs[] = {src};
  CountingCheck whole;
  ASSERT_TRUE(packed_open_shipped("toy1", bin, srcs, whole.check()));
  ASSERT_EQ(whole.runs, 1);

  // Touched source: the same bytes, checked again and taken.
  ASSERT_FALSE(platform::set_file_mtime(src, 1700000000000000000));
  auto touched = packed_open_shipped("toy1", bin, srcs, whole.check());
  ASSERT_TRUE(touched);
  EXPECT_TRUE(touched->checked_whole);
  touched.reset();
  // The image replaced by a copy of itself: another file, checked again.
  testing::put_file(dir_ / "copy", platform::read_file(bin).value_or(""));
  ASSERT_FALSE(platform::replace_file(dir_ / "copy", bin));
  auto replaced = packed_open_shipped("toy1", bin, srcs, whole.check());
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->checked_whole);
  replaced.reset();
  EXPECT_EQ(whole.runs, 3);
  // Only the newest verdict of the image stays.
  EXPECT_EQ(verdicts(cache_).size(), 1u);
  EXPECT_TRUE(packed_take_notes().empty());

  // The source edited, even to the same length: refused, noted once.
  testing::put_file(src, "abd");
  int builds = 0;
  PackedBuilder counting = [&](std::string_view s) {
    ++builds;
    return toy_build(s);
  };
  for (int i = 0; i < 2; ++i) {
    auto img = packed_load_or_build("toy1", srcs, toy_valid, counting);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bytes(), "IMG!ABD");
  }
  EXPECT_EQ(builds, 1);
  const std::vector<std::string> notes = packed_take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("words.bin refused (words.txt changed)"), std::string::npos) << notes[0];
  EXPECT_TRUE(packed_take_notes().empty());
  // The refusal is remembered too: a later process neither checks nor notes.
  auto refused = packed_open_shipped("toy1", bin, srcs, whole.check());
  EXPECT_FALSE(refused);
  EXPECT_EQ(whole.runs, 3);
}

// Shipped files that must not be taken, whatever their structure says: each
// is refused at its first open, and the source serves.
TEST_F(PackedFiles, DamagedOrForeignShippedImagesAreRefused) {
  fs::create_directories(dir_ / "models");
  const Path src = dir_ / "models" / "words.txt", bin = dir_ / "models" / "words.bin";
  testing::put_file(src, "abc");
  const Path srcs[] = {src};
  const std::string good = shipped_toy("IMG!SHIPPED", {{"words.txt", "abc"}});
  std::string flipped = good;
  flipped[5] = 'X';  // the image's content, its structure intact
  std::string stamp_flipped = good;
  stamp_flipped[11 + 4 + 9 + 8] ^= 1;  // the source's hash in the stamp
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"content changed", flipped, "its bytes changed"},
      {"stamp changed", stamp_flipped, "its bytes changed"},
      {"no stamp", "IMG!SHIPPED", "no record of its sources"},
      {"truncated", good.substr(0, good.size() - 3), "no record of its sources"},
      {"empty", "", "empty or unreadable"},
      {"built from another source", shipped_toy("IMG!SHIPPED", {{"other.txt", "abc"}}), "built from other sources"},
      {"built from more sources", shipped_toy("IMG!SHIPPED", {{"words.txt", "abc"}, {"more.txt", "x"}}),
       "built from other sources"},
      {"built from another version", shipped_toy("IMG!SHIPPED", {{"words.txt", "abd"}}), "words.txt changed"},
      {"fails the format's check", shipped_toy("BAD!SHIPPED", {{"words.txt", "abc"}}), "damaged"},
  };
  for (const Case& c : cases) {
    // A replaced file may come back under the inode and the coarse time of
    // the one before: each case is a first sight.
    fs::remove_all(cache_);
    testing::put_file(dir_ / "next", c.bytes);
    ASSERT_FALSE(platform::replace_file(dir_ / "next", bin));
    EXPECT_FALSE(packed_open_shipped("toy1", bin, srcs, toy_valid)) << c.what;
    auto img = packed_load_or_build("toy1", srcs, toy_valid, toy_build);
    ASSERT_TRUE(img) << c.what;
    EXPECT_EQ(img->bytes(), "IMG!ABC") << c.what;
    const std::vector<std::string> notes = packed_take_notes();
    ASSERT_EQ(notes.size(), 1u) << c.what;
    EXPECT_NE(notes[0].find(std::string("(") + c.reason), std::string::npos) << c.what << ": " << notes[0];
  }
}

// An image read block by block may be taken on its stamp and sources before
// its whole check, which runs off the caller's path: until one has ended,
// each open hands it out again; it settles the verdict either way.
TEST_F(PackedFiles, WholeCheckLaterSettlesTheVerdict) {
  fs::create_directories(dir_ / "models");
  const Path src = dir_ / "models" / "words.txt", bin = dir_ / "models" / "words.bin";
  testing::put_file(src, "abc");
  const Path srcs[] = {src};
  CountingCheck whole;
  for (const char* image : {"IMG!SOUND", "BAD!STAMPED"}) {
    fs::remove_all(cache_);
    testing::put_file(dir_ / "next", shipped_toy(image, {{"words.txt", "abc"}}));
    ASSERT_FALSE(platform::replace_file(dir_ / "next", bin));
    const int before = whole.runs;
    for (int open = 0; open < 2; ++open) {
      auto taken = packed_open_shipped("toy1", bin, srcs, whole.check(), ShippedCheck::Later);
      ASSERT_TRUE(taken) << image;
      EXPECT_EQ(taken->image.bytes(), image);
      EXPECT_FALSE(taken->checked_whole);
      ASSERT_TRUE(taken->check_whole) << "not yet checked whole";
      EXPECT_TRUE(verdicts(cache_)[0].ends_with("\nvouched\n"));
    }
    EXPECT_EQ(whole.runs, before);
    packed_open_shipped("toy1", bin, srcs, whole.check(), ShippedCheck::Later)->check_whole();
    EXPECT_EQ(whole.runs, before + 1);
    auto after = packed_open_shipped("toy1", bin, srcs, whole.check(), ShippedCheck::Later);
    if (std::string_view(image) == "IMG!SOUND") {
      ASSERT_TRUE(after);
      EXPECT_FALSE(after->check_whole);
      EXPECT_TRUE(verdicts(cache_)[0].ends_with("\ntaken\n"));
      EXPECT_TRUE(packed_take_notes().empty());
    } else {
      EXPECT_FALSE(after);
      EXPECT_TRUE(verdicts(cache_)[0].ends_with("\nrefused: damaged\n"));
      EXPECT_EQ(packed_take_notes().size(), 1u);
    }
  }
  // Content the stamp does not vouch for is refused before it is answered.
  fs::remove_all(cache_);
  std::string changed = shipped_toy("IMG!SOUND", {{"words.txt", "abc"}});
  changed[4] = 'X';
  testing::put_file(dir_ / "next", changed);
  ASSERT_FALSE(platform::replace_file(dir_ / "next", bin));
  EXPECT_FALSE(packed_open_shipped("toy1", bin, srcs, whole.check(), ShippedCheck::Later));
}

// An image that is itself the table file (no source named by the loader)
// is taken without a stamp on its whole check, and with one it is compared
// with the sources the stamp names that lie beside it.
TEST_F(PackedFiles, ImageWithoutSourcesComparesTheSourcesItNames) {
  fs::create_directories(dir_ / "models");
  const Path bin = dir_ / "models" / "table.bin";
  testing::put_file(bin, "IMG!PLAIN");
  auto plain = packed_open_shipped("toy1", bin, {}, toy_valid);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->image.bytes(), "IMG!PLAIN");
  plain.reset();
  testing::put_file(dir_ / "next", shipped_toy("IMG!STAMPED", {{"model.bin", "m1"}}));
  ASSERT_FALSE(platform::replace_file(dir_ / "next", bin));
  EXPECT_EQ(packed_open_shipped("toy1", bin, {}, toy_valid)->image.bytes(), "IMG!STAMPED");  // no model beside it
  testing::put_file(dir_ / "models" / "model.bin", "m1");
  EXPECT_TRUE(packed_open_shipped("toy1", bin, {}, toy_valid));
  testing::put_file(dir_ / "models" / "model.bin", "m2");
  ASSERT_FALSE(platform::set_file_mtime(dir_ / "models" / "model.bin", 1600000000000000000));
  EXPECT_FALSE(packed_open_shipped("toy1", bin, {}, toy_valid));
  EXPECT_EQ(packed_take_notes().size(), 1u);
}

TEST(PackedStamp, ReadsBackWhatWasWritten) {
  const std::string source = "wqvb\t你好\t10\n";
  const StampSource sources[] = {{"wubi86.tsv", source}, {"absent.txt", std::nullopt}};
  const std::string file = packed_stamp_image("IMAGE", sources);
  std::optional<PackedStamp> stamp = packed_read_stamp(file);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->image_length, 5u);
  EXPECT_EQ(stamp->hash, content_hash64(std::string_view(file).substr(0, file.size() - 8)));
  ASSERT_EQ(stamp->sources.size(), 2u);
  EXPECT_EQ(stamp->sources[0].name, "wubi86.tsv");
  EXPECT_EQ(stamp->sources[0].length, std::int64_t(source.size()));
  EXPECT_EQ(stamp->sources[0].hash, content_hash64(source));
  EXPECT_EQ(stamp->sources[1].length, -1);
  // Any cut or growth at either end leaves no stamp that reads.
  EXPECT_FALSE(packed_read_stamp(file.substr(1)));
  EXPECT_FALSE(packed_read_stamp(file.substr(0, file.size() - 1)));
  EXPECT_FALSE(packed_read_stamp(file + "x"));
  EXPECT_FALSE(packed_read_stamp("IMAGE"));
}

TEST(ContentHash, EveryByteAndTheLengthCount) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  const std::uint64_t whole = content_hash64(bytes);
  // Each position of a stripe, of the 8-byte tail words and of the last bytes.
  for (std::size_t at : {0u, 7u, 31u, 32u, 500u, 991u, 992u, 999u}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    EXPECT_NE(content_hash64(changed), whole) << at;
  }
  EXPECT_NE(content_hash64(bytes + '\0'), whole);
  EXPECT_NE(content_hash64(std::string_view(bytes).substr(0, 999)), whole);
  EXPECT_NE(content_hash64(""), content_hash64(std::string(1, '\0')));
}

TEST_F(PackedFiles, OneSourceNamedTwoWaysHasOneCacheFile) {
  fs::create_directories(dir_ / "models");
  Path src = dir_ / "models" / "words.txt";
  testing::put_file(src, "abc");
  const Path named[][1] = {
      {src}, {dir_ / "models" / ".." / "models" / "words.txt"}, {dir_ / "models" / "." / "words.txt"}};
  std::optional<Path> first = packed_cache_path("toy1", named[0]);
  ASSERT_TRUE(first);
  for (const auto& n : named) EXPECT_EQ(packed_cache_path("toy1", n), first);
  // Relative to the working folder.
  std::error_code ec;
  const Path was = fs::current_path();
  fs::current_path(dir_, ec);
  ASSERT_FALSE(ec);
  const Path relative[] = {Path("models") / "words.txt"};
  std::optional<Path> from_here = packed_cache_path("toy1", relative);
  fs::current_path(was, ec);
  EXPECT_EQ(from_here, first);
}

TEST_F(PackedFiles, KeyAndFileName) {
  // The documented example: a missing second source counts as -1 and 0.
  std::string key =
      "traditional1|D:\\Lex\\opencc-st-characters.txt|60120|1700000000123|"
      "D:\\Lex\\opencc-st-phrases.txt|-1|0";
  Path srcs[] = {platform::path_from_utf8("D:\\Lex\\opencc-st-characters.txt"),
                 platform::path_from_utf8("D:\\Lex\\opencc-st-phrases.txt")};
  std::string name = packed_cache_file_name(key, srcs);
  EXPECT_TRUE(name.ends_with("-838d4365d6b2d64f-eb14a1cb61c552f6.bin")) << name;
#ifdef _WIN32
  EXPECT_EQ(name, "opencc-st-characters-838d4365d6b2d64f-eb14a1cb61c552f6.bin");
#endif

  Path a = dir_ / "chars.txt", b = dir_ / "phrases.txt";
  testing::put_file(a, "12345");
  Path both[] = {a, b};
  auto meta = platform::file_meta(a);
  ASSERT_TRUE(meta);
  EXPECT_EQ(packed_cache_key("k1", both), "k1|" + platform::path_to_utf8(a) + "|5|" + std::to_string(meta->mtime_ms) +
                                              "|" + platform::path_to_utf8(b) + "|-1|0");
  auto before = packed_cache_path("k1", both);
  testing::put_file(b, "x");  // creating the missing source changes only h2
  auto after = packed_cache_path("k1", both);
  ASSERT_TRUE(before && after);
  EXPECT_NE(*before, *after);
  std::string sb = platform::path_to_utf8(before->filename()), sa = platform::path_to_utf8(after->filename());
  EXPECT_EQ(sb.substr(0, sb.rfind('-')), sa.substr(0, sa.rfind('-')));
  EXPECT_TRUE(sb.starts_with("chars-"));
}

TEST_F(PackedFiles, LoadBuildsOnceThenMaps) {
  Path src = dir_ / "words.txt";
  testing::put_file(src, "abc");
  Path srcs[] = {src};
  int builds = 0;
  PackedBuilder counting = [&](std::string_view s) {
    ++builds;
    return toy_build(s);
  };
  auto first = packed_load_or_build("toy1", srcs, toy_valid, counting);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes(), "IMG!ABC");
  EXPECT_TRUE(first->is_mapped());
  auto second = packed_load_or_build("toy1", srcs, toy_valid, counting);
  ASSERT_TRUE(second);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(second->bytes(), "IMG!ABC");
  auto files = testing::file_names(cache_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("words-"));
  EXPECT_TRUE(packed_load_cached("toy1", srcs, toy_valid));

  // A damaged cache file fails the validator and is rebuilt in place.
  first.reset();
  second.reset();
  testing::put_file(cache_ / files[0], "garbage");
  auto third = packed_load_or_build("toy1", srcs, toy_valid, counting);
  ASSERT_TRUE(third);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(third->bytes(), "IMG!ABC");
  EXPECT_EQ(testing::file_names(cache_), files);

  // An image that was handed out keeps its bytes while another kind writes
  // its own file and prunes the stale one. Windows refuses to delete a file
  // that is mapped: it stays until a later write prunes again.
  auto other = packed_load_or_build("toy2", srcs, toy_valid, counting);
  ASSERT_TRUE(other);
  EXPECT_EQ(third->bytes(), "IMG!ABC");
  auto now = testing::file_names(cache_);
#ifdef _WIN32
  EXPECT_EQ(now.size(), 2u);
#else
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], files[0]);
#endif
}

TEST_F(PackedFiles, TouchingASourceReplacesTheFile) {
  Path src = dir_ / "words.txt";
  testing::put_file(src, "abc");
  Path srcs[] = {src};
  ASSERT_TRUE(packed_load_or_build("toy1", srcs, toy_valid, toy_build));
  auto before = testing::file_names(cache_);
  testing::put_file(src, "abcd");  // new length
  auto img = packed_load_or_build("toy1", srcs, toy_valid, toy_build);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->bytes(), "IMG!ABCD");
  img.reset();
  auto after = testing::file_names(cache_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after, before);
  // A sibling of other sources stays; so do files that are not ".bin".
  testing::put_file(cache_ / "other-1-2.bin", "x");
  testing::put_file(cache_ / (after[0].substr(0, after[0].rfind('-') + 1) + "x.txt"), "x");
  testing::put_file(src, "abcde");
  ASSERT_TRUE(packed_load_or_build("toy1", srcs, toy_valid, toy_build));
  EXPECT_EQ(testing::file_names(cache_).size(), 3u);
}

// A build killed while writing leaves its temporary file; the next build of
// the same sources removes it once its process is gone, and nothing else.
TEST_F(PackedFiles, PruningRemovesTemporaryFilesOfProcessesThatAreGone) {
  Path src = dir_ / "words.txt";
  testing::put_file(src, "abc");
  Path srcs[] = {src};
  ASSERT_TRUE(packed_load_or_build("toy1", srcs, toy_valid, toy_build));
  const std::string name = testing::file_names(cache_).at(0);
  const std::string prefix = name.substr(0, name.rfind('-') + 1);
  const std::string gone = prefix + "0.tmp999999999";
  const std::string running = prefix + "0.tmp" + std::to_string(platform::process_id());
  const std::string other = "other-1-2.tmp999999999";
  for (const std::string& f : {gone, running, other}) testing::put_file(cache_ / f, "partial");
  testing::put_file(src, "abcd");
  ASSERT_TRUE(packed_load_or_build("toy1", srcs, toy_valid, toy_build));
  auto names = testing::file_names(cache_);
  EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), running), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), other), 1);
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(PackedFiles, FailuresDegradeToMemory) {
  Path src = dir_ / "words.txt";
  testing::put_file(src, "abc");
  Path srcs[] = {src};
  // Missing source, failing builder.
  Path missing[] = {dir_ / "none.txt"};
  EXPECT_FALSE(packed_load_or_build("toy1", missing, toy_valid, toy_build));
  EXPECT_FALSE(
      packed_load_or_build("toy1", srcs, toy_valid, [](std::string_view) { return std::optional<std::string>(); }));
  // Caching off: owned every time.
  platform::env_set("KOVRA_CACHE_DIR", "off");
  auto owned = packed_load_or_build("toy1", srcs, toy_valid, toy_build);
  ASSERT_TRUE(owned);
  EXPECT_FALSE(owned->is_mapped());
  EXPECT_EQ(owned->bytes(), "IMG!ABC");
  // A cache "folder" that is a file cannot be written.
  testing::put_file(dir_ / "blocked", "");
  platform::env_set("KOVRA_CACHE_DIR", platform::path_to_utf8(dir_ / "blocked"));
  auto mem = packed_load_or_build_bytes("toy1", srcs, toy_valid, toy_build, "xyz");
  ASSERT_TRUE(mem);
  EXPECT_FALSE(mem->is_mapped());
  EXPECT_EQ(mem->bytes(), "IMG!XYZ");
}

// Replacing a cache file that another holder still maps: POSIX renames over it
// (the holder keeps the old bytes); Windows refuses, and then the built image is
// used from memory and no temporary file remains.
TEST_F(PackedFiles, RewriteWhileMapped) {
  Path src = dir_ / "words.txt";
  testing::put_file(src, "abc");
  Path srcs[] = {src};
  auto held = packed_load_or_build("toy1", srcs, toy_valid, toy_build);
  ASSERT_TRUE(held && held->is_mapped());
  // A newer reader rejects the old image, so it rebuilds onto the same name.
  PackedValidator newer = [](std::string_view b) { return b.starts_with("IMG!v2"); };
  PackedBuilder build2 = [](std::string_view s) { return std::optional<std::string>("IMG!v2" + std::string(s)); };
  auto fresh = packed_load_or_build("toy1", srcs, newer, build2);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->bytes(), "IMG!v2abc");
  EXPECT_EQ(held->bytes(), "IMG!ABC");
  auto files = testing::file_names(cache_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".bin"));
#ifdef _WIN32
  EXPECT_FALSE(fresh->is_mapped());
#endif
}

TEST_F(PackedFiles, WriteFileAtomically) {
  Path target = dir_ / "x" / "y" / "stats.json";
  ASSERT_TRUE(write_file_atomically(target, "{}").ok());
  EXPECT_EQ(platform::read_file(target), "{}");
  ASSERT_TRUE(write_file_atomically(target, "{\"a\":1}").ok());
  EXPECT_EQ(platform::read_file(target), "{\"a\":1}");
  EXPECT_EQ(testing::file_names(dir_ / "x" / "y"), std::vector<std::string>{"stats.json"});
  // The temporary name replaces the extension (or adds one).
  Path noext = dir_ / "plain";
  ASSERT_TRUE(write_file_atomically(noext, "1").ok());
  EXPECT_EQ(platform::read_file(noext), "1");
  // A target that is a folder cannot be replaced: the error comes back and the
  // temporary file is gone.
  fs::create_directories(dir_ / "d" / "stats.json");
  Status s = write_file_atomically(dir_ / "d" / "stats.json", "x");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(testing::file_names(dir_ / "d"), std::vector<std::string>{"stats.json"});
  // A parent that is a file cannot be created.
  EXPECT_FALSE(write_file_atomically(dir_ / "plain" / "z.tsv", "x").ok());
}

TEST_F(PackedFiles, KeepUnreadableFile) {
  Path f = dir_ / "user_dict.tsv";
  EXPECT_TRUE(keep_unreadable_file(f).ok());  // nothing to keep
  EXPECT_TRUE(testing::file_names(dir_).empty());
  testing::put_file(f, "\xff\xfe bad");
  ASSERT_TRUE(keep_unreadable_file(f).ok());
  EXPECT_EQ(platform::read_file(dir_ / "user_dict.tsv.bad"), "\xff\xfe bad");
  EXPECT_EQ(platform::read_file(f), "\xff\xfe bad");
  testing::put_file(f, "\xff later");
  ASSERT_TRUE(keep_unreadable_file(f).ok());
  EXPECT_EQ(platform::read_file(dir_ / "user_dict.tsv.bad"), "\xff later");
  EXPECT_EQ(platform::read_file(dir_ / "user_dict.tsv.bad.1"), "\xff\xfe bad");
  EXPECT_EQ(testing::file_names(dir_),
            (std::vector<std::string>{"user_dict.tsv", "user_dict.tsv.bad", "user_dict.tsv.bad.1"}));
}

TEST(PackedMap, WriteCheckGet) {
  std::vector<std::pair<std::string, std::string>> e = {
      {"a", "1"}, {"ab", "22"}, {"b", ""}, {"bad", "\xff"}, {"\xe5\xa4\xb4", "\xe9\xa0\xad"}};
  std::string bytes = packed_map_write(e);
  EXPECT_EQ(bytes.size(), 12 + 8 * e.size() + 1 + 2 + 1 + 3 + 3 + 1 + 2 + 0 + 1 + 3);
  auto m = packed_map_check(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(packed_map_get(*m, "a"), "1");
  EXPECT_EQ(packed_map_get(*m, "ab"), "22");
  EXPECT_EQ(packed_map_get(*m, "b"), "");
  EXPECT_EQ(packed_map_get(*m, "\xe5\xa4\xb4"), "\xe9\xa0\xad");
  EXPECT_FALSE(packed_map_get(*m, "bad"));  // not UTF-8: absent
  EXPECT_FALSE(packed_map_get(*m, "c"));
  EXPECT_FALSE(packed_map_get(*m, ""));
  // Empty map: 12 bytes; trailing bytes are allowed.
  std::string empty = packed_map_write({});
  EXPECT_EQ(empty, std::string(12, '\0'));
  ASSERT_TRUE(packed_map_check(empty + "zz"));
  EXPECT_FALSE(packed_map_get(*packed_map_check(empty), "a"));
}

TEST(PackedMap, RefusesDamage) {
  std::vector<std::pair<std::string, std::string>> e = {{"a", "x"}, {"b", "y"}};
  std::string good = packed_map_write(e);
  auto with = [&](std::size_t at, std::uint32_t v) {
    std::string b = good;
    std::string le;
    packed_write_u32(le, v);
    b.replace(at, 4, le);
    return b;
  };
  EXPECT_FALSE(packed_map_check(good.substr(0, 11)));
  EXPECT_FALSE(packed_map_check(good.substr(0, good.size() - 1)));
  EXPECT_FALSE(packed_map_check(with(0, 0x40000000)));   // count beyond the region
  EXPECT_FALSE(packed_map_check(with(4, 1)));            // first key offset not 0
  EXPECT_FALSE(packed_map_check(with(8, 3)));            // key offsets decrease
  EXPECT_FALSE(packed_map_check(with(12, 0xffffffff)));  // total beyond the region
  EXPECT_FALSE(packed_map_check(with(16, 1)));           // first value offset not 0
  std::string unsorted = good;
  std::swap(unsorted[28], unsorted[29]);  // keys "ba"
  EXPECT_FALSE(packed_map_check(unsorted));
}

}  // namespace
}  // namespace kovra
