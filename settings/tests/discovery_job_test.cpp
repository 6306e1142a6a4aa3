/*
 * Tests the discovery job: collecting document paths from files and folders in name order up to a
 * limit, reading documents while skipping unusable ones and stopping past a character limit, and
 * finding new words with their codes from the engine's tables.
 */
#include "settings/discovery_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/scratch.h"
#include "testing/tables.h"

namespace kovra::settings {
namespace {

using kovra::testing::ScratchFolder;
namespace fs = std::filesystem;

// 临溪园区 occurs four times and 秦沐阳 twice.
constexpr std::string_view kDocument =
    "秦沐阳和郑雨桐去临溪园区。临溪园区周五演练。临溪园区停车位不够。秦沐阳在临溪园区。";

// Paths are made relative to the scratch folder and use forward slashes, so Windows and other
// paths compare alike.
std::vector<std::string> names(const std::vector<platform::Path>& paths, const platform::Path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::string name = platform::path_to_utf8(p.lexically_relative(base));
    std::replace(name.begin(), name.end(), '\\', '/');
    out.push_back(name);
  }
  return out;
}

TEST(DiscoveryJob, CollectsFoldersInNameOrder) {
  ScratchFolder dir("disc-collect");
  fs::create_directories(dir / "b" / "deep");
  dir.file("c.txt", "x");
  dir.file("a.md", "x");
  dir.file("b/z.txt", "x");
  dir.file("b/deep/y.docx", "x");
  dir.file("A.txt", "x");
  fs::create_directories(dir / "empty");
  const std::vector<platform::Path> given = {dir / "c.txt", dir.path(), dir / "missing.txt"};
  // Given entries keep their order, and the folder is expanded in byte order: "A.txt" < "a.md" <
  // "b/deep/…" < "b/z.txt". A missing file stays as given, c.txt appears twice, and the empty
  // folder adds nothing.
  EXPECT_EQ(names(collect_document_paths(given), dir.path()),
            (std::vector<std::string>{"c.txt", "A.txt", "a.md", "b/deep/y.docx", "b/z.txt", "c.txt", "missing.txt"}));
  // The walk stops at the limit.
  EXPECT_EQ(names(collect_document_paths(given, 3), dir.path()), (std::vector<std::string>{"c.txt", "A.txt", "a.md"}));
}

TEST(DiscoveryJob, LinksInsideFoldersAreNotFollowed) {
  ScratchFolder dir("disc-links");
  fs::create_directories(dir / "sub");
  dir.file("sub/a.txt", "x");
  std::error_code ec;
  fs::create_directory_symlink(dir.path(), dir / "sub" / "loop", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  const std::vector<platform::Path> given = {dir.path()};
  // The link back to the root is not walked, so only the one real file is listed.
  EXPECT_EQ(names(collect_document_paths(given), dir.path()), std::vector<std::string>{"sub/a.txt"});
}

TEST(DiscoveryJob, ReadsTheFirst2000Files) {
  ScratchFolder dir("disc-many");
  for (int i = 0; i < 2500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "doc%04d.txt", i);
    // Files past the first 2000 hold two characters, so a count of 2000 shows that none of them
    // was read.
    dir.file(name, i < 2000 ? "一" : "一二");
  }
  const std::vector<platform::Path> given = {dir.path()};
  const auto files = collect_document_paths(given);
  ASSERT_EQ(files.size(), 2000u);
  const DocumentTexts read = read_discovery_documents(files);
  EXPECT_EQ(read.documents, 2000u);
  EXPECT_EQ(read.characters, 2000u);  // only the first 2000 (one character each)
}

TEST(DiscoveryJob, SkipsWhatTheReaderCannotUse) {
  ScratchFolder dir("disc-skip");
  dir.file("report.docx", "PK\x03\x04 临溪园区临溪园区临溪园区");
  dir.file("notes.txt", "临溪园区");
  dir.file("bad.txt", "\xFF\xFE\xFF");  // UTF-16 of no whole unit: read, empty
  dir.file("binary.md", "\x81\x30");    // not UTF-8 and not GB18030
  {
    // A 1 GB file without data: never read.
    std::ofstream(dir / "image.txt").put('x');
    fs::resize_file(dir / "image.txt", std::uintmax_t{1} << 30);
  }
  const std::vector<platform::Path> given = {dir.path()};
  const DocumentTexts read = read_discovery_documents(collect_document_paths(given));
  // Only notes.txt (4 characters) and bad.txt (0) count. The fake .docx, the undecodable .md and
  // the 1 GB file add nothing.
  EXPECT_EQ(read.documents, 2u);
  EXPECT_EQ(read.characters, 4u);
}

TEST(DiscoveryJob, StopsReadingPastTheCharacterLimit) {
  ScratchFolder dir("disc-limit");
  const std::string million(1000000, 'a');
  for (const char* n : {"1.txt", "2.txt", "3.txt", "4.txt"}) dir.file(n, million);
  const std::vector<platform::Path> given = {dir.path()};
  const DocumentTexts read = read_discovery_documents(collect_document_paths(given));
  // Four files of a million characters each: three are read and the fourth is not.
  EXPECT_EQ(read.documents, 3u);
  EXPECT_EQ(read.characters, 3000000u);
}

TEST(DiscoveryJob, RowsCarryCodesWhereTheEngineHasThem) {
  ScratchFolder dir("disc-rows");
  dir.file("doc.txt", kDocument);
  dir.file("more.html", "<p>星澜系统</p><p>星澜系统</p><div>星澜系统</div><p>星澜系统</p>");
  Engine engine;
  engine.wubi = kovra::testing::table_from_text("jtyj\t临\t10\niexd\t溪\t10\nlfqv\t园\t10\naqi\t区\t10\n");
  const std::vector<platform::Path> given = {dir.path()};
  // 临溪园区 (4 times) gets a code built from its single characters; 星澜系统 (4 times, between tags) has
  // none in the table. 秦沐阳, seen twice, is not a row.
  const DiscoveryResult result = discover_in_documents(given, engine);
  EXPECT_EQ(result.documents, 2u);
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.rows[0].word, "临溪园区");
  EXPECT_EQ(result.rows[0].count, 4u);
  EXPECT_TRUE(result.rows[0].code.has_value());
  EXPECT_TRUE(result.rows[0].ticked);
  EXPECT_EQ(result.rows[1].word, "星澜系统");
  EXPECT_EQ(result.rows[1].code, std::nullopt);

  // A word the engine knows is not new.
  engine.wubi =
      kovra::testing::table_from_text("jtyj\t临\t10\niexd\t溪\t10\nlfqv\t园\t10\naqi\t区\t10\njila\t临溪园区\t5\n");
  const DiscoveryResult again = discover_in_documents(given, engine);
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0].word, "星澜系统");
}

}  // namespace
}  // namespace kovra::settings
