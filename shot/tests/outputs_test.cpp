/*
 * Tests the byte-level output helpers: the DIB and UTF-16 text blocks for the clipboard, the
 * default save name, PNG writing and its failure handling, the log line formats and the log file,
 * and command-line parsing. u32, be32 and slurp read the produced bytes back so each test checks
 * layout directly. Saved PNGs are also decoded with stb_image to confirm the pixels survive.
 * set_write_budget_for_testing limits how many bytes a save may write, simulating a full disk. It
 * must be reset after each save so that later saves are not limited.
 */
#include "shot/outputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "shot/files.h"
#include "shot/options.h"
#include "testing/scratch.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

namespace shot {
namespace {

// Little-endian read, matching DIB header fields; the top byte is widened before shifting by 24 so
// the result stays unsigned.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Big-endian read, matching PNG lengths and IHDR sizes; each char goes through unsigned char so
// bytes from 0x80 up don't sign-extend.
std::uint32_t be32(const std::string& b, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A one-pixel row holds 3 bytes and is padded to 4, so 1 x 2 gives the 40-byte header plus 8 bytes
// of rows.
TEST(Dib, HeaderStrideAndBottomRowFirst) {
  // 1 x 2: stride 4 (3 bytes of pixel, one of padding).
  const std::uint32_t tall[] = {0xFF112233, 0x445566};
  auto a = dib_block(1, 2, tall, 2);
  ASSERT_EQ(a.size(), 40u + 4 * 2);
  EXPECT_EQ(u32(a, 0), 40u);
  EXPECT_EQ(u32(a, 4), 1u);
  EXPECT_EQ(u32(a, 8), 2u);             // positive: bottom-up
  EXPECT_EQ(a[12] | (a[13] << 8), 1);   // planes
  EXPECT_EQ(a[14] | (a[15] << 8), 24);  // bits
  EXPECT_EQ(u32(a, 16), 0u);            // BI_RGB
  EXPECT_EQ(u32(a, 20), 8u);            // stride x height
  for (std::size_t at = 24; at < 40; at += 4) EXPECT_EQ(u32(a, at), 0u);
  // The bottom image row comes first, blue green red, then a zero pad byte.
  EXPECT_EQ((std::vector<std::uint8_t>(a.begin() + 40, a.end())),
            (std::vector<std::uint8_t>{0x66, 0x55, 0x44, 0, 0x33, 0x22, 0x11, 0}));

  // A 4-pixel row is 12 bytes, already a multiple of 4, so there is no padding: 12 * 3 = 36.
  std::vector<std::uint32_t> wide(4 * 3, 0x010203);
  auto b = dib_block(4, 3, wide.data(), wide.size());
  EXPECT_EQ(u32(b, 20), 12u * 3);
  EXPECT_EQ(b.size(), 40u + 36);

  EXPECT_TRUE(dib_block(4, 3, wide.data(), 5).empty());  // fewer pixels than the size says
}

// Each ASCII character becomes one 16-bit unit, plus a two-byte terminator: 7 characters give 16
// bytes. The four-byte UTF-8 sequence needs a surrogate pair, so the second string is 3 units plus
// the terminator, 8 bytes. Malformed input in either direction becomes U+FFFD.
TEST(ClipboardText, Utf16WithTerminator) {
  auto b = unicode_text_block("#FF3B30");
  EXPECT_EQ(b.size(), 16u);
  EXPECT_EQ(b[0], '#');
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[14], 0);
  EXPECT_EQ(b[15], 0);
  auto c = unicode_text_block("识\xF0\x9F\x98\x80");  // BMP and a surrogate pair
  EXPECT_EQ(c.size(), 2u * 4);
  EXPECT_EQ(c[0] | (c[1] << 8), 0x8BC6);
  EXPECT_EQ(c[2] | (c[3] << 8), 0xD83D);
  EXPECT_EQ(utf16_to_utf8(u"a\xD800z"), "a\xEF\xBF\xBDz");  // lone surrogate
  EXPECT_EQ(utf8_to_utf16("\xC3"), u"\xFFFD");
}

// The year is zero-padded to four digits, and the time is written as hhmmss with no separators.
TEST(SaveDialog, DefaultName) {
  EXPECT_EQ(default_file_name(2026, 1, 2, 3, 4, 5), "Tarnix输入法截图 2026-01-02 030405.png");
  EXPECT_EQ(default_file_name(987, 12, 31, 23, 59, 58), "Tarnix输入法截图 0987-12-31 235958.png");
}

TEST(Png, ParsedBackChunkByChunk) {
  kovra::testing::ScratchFolder dir("shot-png");
  // The top byte of 0xAB123456 must not reach the file, since colour type 2 is RGB without alpha.
  const std::uint32_t px[] = {0xFF3B30, 0x00FF00, 0x0000FF, 0xAB123456, 0xFFFFFF, 0x000000};
  const auto path = dir / "out.png";
  ASSERT_FALSE(save_png(path, 3, 2, px, 6));
  const std::string f = slurp(path);
  ASSERT_GT(f.size(), 8u);
  EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::vector<std::string> chunks;
  std::size_t at = 8;
  // Each chunk is 4 bytes of length, 4 of type, the data, then a 4-byte CRC, hence the step of 12
  // plus len; ending exactly at the file size shows there are no stray bytes.
  while (at + 12 <= f.size()) {
    const std::uint32_t len = be32(f, at);
    chunks.push_back(f.substr(at + 4, 4));
    if (chunks.back() == "IHDR") {
      EXPECT_EQ(len, 13u);
      EXPECT_EQ(be32(f, at + 8), 3u);
      EXPECT_EQ(be32(f, at + 12), 2u);
      EXPECT_EQ(f[at + 16], 8);  // bit depth
      EXPECT_EQ(f[at + 17], 2);  // RGB
      EXPECT_EQ(f[at + 18], 0);
      EXPECT_EQ(f[at + 19], 0);
      EXPECT_EQ(f[at + 20], 0);  // not interlaced
    }
    at += 12 + len;
  }
  EXPECT_EQ(at, f.size());
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");

  int w = 0, h = 0, n = 0;
  unsigned char* rgb = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(f.data()),
                                             static_cast<int>(f.size()), &w, &h, &n, 3);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(n, 3);
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t got = (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
    EXPECT_EQ(got, px[i] & 0xFFFFFF) << i;
  }
  stbi_image_free(rgb);

  // A 1 x 1 picture, and an existing file is replaced.
  ASSERT_FALSE(save_png(path, 1, 1, px, 1));
  rgb = stbi_load(path.string().c_str(), &w, &h, &n, 3);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(w * h, 1);
  EXPECT_EQ(rgb[0], 0xFF);
  EXPECT_EQ(rgb[1], 0x3B);
  stbi_image_free(rgb);

  // A returned text means failure: a missing folder, a zero width and fewer pixels than 3 x 3 all
  // fail.
  EXPECT_TRUE(save_png(dir / "no-such-folder" / "x.png", 1, 1, px, 1));
  EXPECT_TRUE(save_png(dir / "empty.png", 0, 1, px, 1));
  EXPECT_TRUE(save_png(dir / "short.png", 3, 3, px, 6));
}

// A save that fails part way leaves the file the user chose to replace as it
// was, and nothing beside it; the text says in Chinese what failed and why.
TEST(Png, FailedSaveKeepsTheFileItReplaces) {
  const std::uint32_t px[64 * 64] = {};
  const std::string old = "the picture saved yesterday";
  enum class Chosen { AFile, InAMissingFolder, AFolder };
  struct Case {
    Chosen chosen;
    std::optional<std::size_t> disk_takes;  // bytes; none: no limit
    const char* want;                       // the text's start
  };
  const Case cases[] = {
      {Chosen::AFile, 0, "无法写入文件（磁盘空间不足）"},
      {Chosen::AFile, 100, "无法写入文件（磁盘空间不足）"},  // part of the picture fits
      {Chosen::InAMissingFolder, std::nullopt, "无法创建文件（文件夹不存在）"},
      {Chosen::AFolder, std::nullopt, "无法替换所选的文件（"},  // in the system's words
  };
  for (const Case& c : cases) {
    kovra::testing::ScratchFolder dir("shot-png-fail");
    std::filesystem::path target = dir / "shot.png";
    if (c.chosen == Chosen::AFile) dir.file("shot.png", old);
    if (c.chosen == Chosen::InAMissingFolder) target = dir / "gone" / "shot.png";
    if (c.chosen == Chosen::AFolder) std::filesystem::create_directories(target / "inside");
    // Caps the bytes a save may write; it is cleared right after the call so the next case writes
    // freely.
    set_write_budget_for_testing(c.disk_takes);
    const auto error = save_png(target, 64, 64, px, 64 * 64);
    set_write_budget_for_testing(std::nullopt);
    ASSERT_TRUE(error) << c.want;
    EXPECT_TRUE(error->starts_with(c.want)) << *error;
    EXPECT_TRUE(error->ends_with("）")) << *error;
    EXPECT_GT(error->size(), std::strlen("无法替换所选的文件（）")) << *error;  // a reason inside
    // Only a file that existed beforehand can be shown unchanged; the other cases rely on the
    // folder listing below.
    if (c.chosen == Chosen::AFile) {
      EXPECT_EQ(slurp(target), old);
    }
    // No temporary file is left behind: the folder holds only the original file or the blocking
    // folder, or nothing when the target's folder was missing.
    EXPECT_EQ(kovra::testing::file_names(dir.path()),
              c.chosen == Chosen::InAMissingFolder ? std::vector<std::string>{} : std::vector<std::string>{"shot.png"})
        << c.want;
  }

  // A leftover file of this process's temporary name is left alone, and
  // the chosen file is replaced whole.
  kovra::testing::ScratchFolder dir("shot-png-replace");
  // The temporary name includes the process id; a file planted under that exact name must survive
  // the save while shot.png is still replaced.
  const std::string stale = "~tarnix-shot-" + std::to_string(kovra::platform::process_id()) + ".tmp";
  dir.file(stale, "someone else's");
  const auto target = dir.file("shot.png", old);
  ASSERT_FALSE(save_png(target, 64, 64, px, 64 * 64));
  EXPECT_EQ(slurp(target).substr(1, 3), "PNG");
  EXPECT_EQ(slurp(dir / stale), "someone else's");
  EXPECT_EQ(kovra::testing::file_names(dir.path()), (std::vector<std::string>{"shot.png", stale}));
}

TEST(StartupLog, LineShapes) {
  // Times round to whole milliseconds, with halves going to the even neighbour (0.5 gives 0, 1.5
  // and 2.5 give 2), and negatives become 0; the resident and not-foreground suffixes follow in
  // that order.
  EXPECT_EQ(startup_line(1920, 1080, 12.4, 48.6, 20.5, false, false),
            "1920×1080: window in 12 ms, frame in 49 ms (capture 20)");
  EXPECT_EQ(startup_line(800, 600, 0.5, 1.5, 2.5, true, true),
            "800×600: window in 0 ms, frame in 2 ms (capture 2) · resident · not foreground");
  EXPECT_EQ(startup_line(1, 1, -3, 0, 0, false, true),
            "1×1: window in 0 ms, frame in 0 ms (capture 0) · not foreground");
  // Seconds are written with three decimals and clamped to 0 when negative, followed by the
  // bracketed process id, the text and a newline.
  EXPECT_EQ(log_line(1700000000.1234, 42, "x"), "1700000000.123 [42] x\n");
  EXPECT_EQ(log_line(-5, 7, "y"), "0.000 [7] y\n");
}

// append_log writes nothing when LOCALAPPDATA is unset or its subfolder is absent, and it never
// creates that folder; once the folder exists, each call appends.
TEST(StartupLog, AppendsOnlyIntoAnExistingFolder) {
  kovra::testing::ScratchFolder dir("shot-log");
  {
    kovra::testing::ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    EXPECT_FALSE(log_file_path());
    append_log("nowhere\n");
  }
  kovra::testing::ScopedEnv local("LOCALAPPDATA", dir.path().string());
  append_log("a\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "Tarnix"));
  std::filesystem::create_directories(dir / "Tarnix");
  append_log("a\n");
  append_log("b\n");
  EXPECT_EQ(slurp(dir.path() / "Tarnix" / "shot.log"), "a\nb\n");
}

// --resident switches mode only when followed by digits fitting in 32 unsigned bits, with an
// optional leading plus; empty, negative, overflowing or partly numeric values leave Plain.
// --ui-test followed by an argument wins in any order and takes that argument verbatim as the
// folder, even when it looks like a flag; it also resets owner_pid to 0.
TEST(Options, Table) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::string folder;
    std::uint32_t pid;
  };
  const Case cases[] = {
      {{"shot"}, Mode::Plain, "", 0},
      {{"shot", "--resident"}, Mode::Plain, "", 0},
      {{"shot", "--resident", ""}, Mode::Plain, "", 0},
      {{"shot", "--resident", "-5"}, Mode::Plain, "", 0},
      {{"shot", "--resident", "4294967296"}, Mode::Plain, "", 0},
      {{"shot", "--resident", "+"}, Mode::Plain, "", 0},
      {{"shot", "--resident", "12a"}, Mode::Plain, "", 0},
      {{"shot", "--resident", "+1234"}, Mode::Resident, "", 1234},
      {{"shot", "--resident", "4294967295"}, Mode::Resident, "", 4294967295u},
      {{"shot", "--auto-test", "D", "--ui-test"}, Mode::AutoTest, "D", 0},
      {{"shot", "--ui-test", "A", "--auto-test", "B"}, Mode::UiTest, "A", 0},
      {{"shot", "--resident", "5", "--ui-test", "U"}, Mode::UiTest, "U", 0},
      {{"shot", "--ui-test", "--ui-test", "x"}, Mode::UiTest, "--ui-test", 0},
  };
  for (const auto& c : cases) {
    const Options o = parse_options(c.args);
    EXPECT_EQ(o.mode, c.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.folder, c.folder);
    EXPECT_EQ(o.owner_pid, c.pid);
  }
}

}  // namespace
}  // namespace shot
