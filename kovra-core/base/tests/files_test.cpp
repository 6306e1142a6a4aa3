#include "kovra/base/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string read(const platform::Path& p) { return platform::read_file(p).value_or("<none>"); }

TEST(LearnedFile, ReadsUtf8AndNotesWhatItCannotRead) {
  ScratchFolder dir{"learned"};
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool folder;
    bool reads;
    bool kept;  // the first save keeps the old file as ".bad"
  };
  const Case cases[] = {
      {"text", "a\tb\n", false, true, false},         {"empty", "", false, true, false},
      {"missing", std::nullopt, false, false, false}, {"not-utf8", "a\xFF\n", false, false, true},
      {"folder", std::nullopt, true, false, false},
  };
  for (const Case& c : cases) {
    const platform::Path path = dir / c.name;
    if (c.content) dir.file(c.name, *c.content);
    if (c.folder) fs::create_directories(path);
    LearnedFile file(path);
    EXPECT_EQ(file.read().has_value(), c.reads) << c.name;
    file.mark_dirty();
    const Status saved = file.save([] { return std::string("new\n"); });
    EXPECT_EQ(saved.ok(), !c.folder) << c.name;
    EXPECT_EQ(file.dirty(), c.folder) << c.name;
    EXPECT_EQ(fs::exists(dir / (std::string(c.name) + ".bad")), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(read(dir / (std::string(c.name) + ".bad")), *c.content) << c.name;
    }
    if (!c.folder) {
      EXPECT_EQ(read(path), "new\n") << c.name;
    }
  }
}

TEST(LearnedFile, SaveRules) {
  ScratchFolder dir{"learned"};
  int made = 0;
  auto text = [&] {
    ++made;
    return std::string("x\n");
  };
  // Not dirty: nothing at all.
  LearnedFile clean(dir / "clean.tsv");
  EXPECT_TRUE(clean.save(text).ok());
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(fs::exists(dir / "clean.tsv"));
  // No path: nothing written, and clean.
  LearnedFile none;
  none.mark_dirty();
  EXPECT_TRUE(none.save(text).ok());
  EXPECT_FALSE(none.dirty());
  EXPECT_EQ(made, 0);
  // A failed write is answered and retried by the next save.
  LearnedFile blocked(dir / "file" / "inside.tsv");
  dir.file("file", "a file where a folder should be");
  blocked.mark_dirty();
  EXPECT_FALSE(blocked.save(text).ok());
  EXPECT_TRUE(blocked.dirty());
  fs::remove(dir / "file");
  EXPECT_TRUE(blocked.save(text).ok());
  EXPECT_FALSE(blocked.dirty());
  EXPECT_EQ(read(dir / "file" / "inside.tsv"), "x\n");
}

TEST(LearnedFile, UnreadableFileIsKeptOnceAndOnlyForItsOwnPath) {
  ScratchFolder dir{"learned"};
  const auto path = dir.file("words.tsv", "\xFE\xFF\xFF");
  LearnedFile file(path);
  EXPECT_FALSE(file.read());
  // Another path takes the writes: the unreadable file stays untouched.
  file.set_path(dir / "other.tsv");
  file.mark_dirty();
  ASSERT_TRUE(file.save([] { return std::string("1\n"); }).ok());
  EXPECT_FALSE(fs::exists(dir / "other.tsv.bad"));
  EXPECT_EQ(read(path), "\xFE\xFF\xFF");
  // Back on its path: kept once, then overwritten freely.
  file.set_path(path);
  file.mark_dirty();
  ASSERT_TRUE(file.save([] { return std::string("2\n"); }).ok());
  EXPECT_EQ(read(dir / "words.tsv.bad"), "\xFE\xFF\xFF");
  EXPECT_EQ(read(path), "2\n");
  file.mark_dirty();
  ASSERT_TRUE(file.save([] { return std::string("3\n"); }).ok());
  EXPECT_EQ(read(dir / "words.tsv.bad"), "\xFE\xFF\xFF");
  EXPECT_EQ(read(path), "3\n");
}

TEST(LearnedFile, NoWriteWhenTheUnreadableFileCannotBeKept) {
  ScratchFolder dir{"learned"};
  const auto path = dir.file("words.tsv", "\xFF");
  LearnedFile file(path);
  EXPECT_FALSE(file.read());
  // A folder where the copy must go: keeping fails, so nothing is written.
  fs::create_directories(dir / "words.tsv.bad" / "busy");
  file.mark_dirty();
  EXPECT_FALSE(file.save([] { return std::string("new\n"); }).ok());
  EXPECT_TRUE(file.dirty());
  EXPECT_EQ(read(path), "\xFF");
  fs::remove_all(dir / "words.tsv.bad");
  EXPECT_TRUE(file.save([] { return std::string("new\n"); }).ok());
  EXPECT_EQ(read(dir / "words.tsv.bad"), "\xFF");
  EXPECT_EQ(read(path), "new\n");
}

TEST(LearnedFile, NotedAndTakenOverUnreadable) {
  ScratchFolder dir{"learned"};
  const auto path = dir.file("stats.json", "{not json");
  LearnedFile reader(path);
  ASSERT_TRUE(reader.read());
  reader.note_unreadable();  // the store could not make sense of it
  LearnedFile owner(path);
  owner.take_unreadable(reader);
  owner.mark_dirty();
  ASSERT_TRUE(owner.save([] { return std::string("{}"); }).ok());
  EXPECT_EQ(read(dir / "stats.json.bad"), "{not json");
  // Removing forgets it: nothing is kept when the user asked for it to go.
  const auto again = dir.file("again.tsv", "\xFF");
  LearnedFile gone(again);
  EXPECT_FALSE(gone.read());
  gone.remove();
  EXPECT_FALSE(fs::exists(again));
  gone.mark_dirty();
  ASSERT_TRUE(gone.save([] { return std::string("y\n"); }).ok());
  EXPECT_FALSE(fs::exists(dir / "again.tsv.bad"));
}

}  // namespace
}  // namespace kovra
