#include "kovra/base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/scratch.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string read(const platform::Path& p) { return platform::read_file(p).value_or("<none>"); }

// A learned file over `content` written as `name`, read once.
LearnedFile read_once(const ScratchFolder& dir, const std::string& name, std::string_view content, bool reads) {
  LearnedFile file(dir.file(name, content));
  EXPECT_EQ(file.read().has_value(), reads) << name;
  return file;
}

// Saves `text` as a change, then expects it in the file and `kept` in the
// file's ".bad" copy.
void expect_saved(LearnedFile& file, const std::string& text, const std::string& kept) {
  file.mark_dirty();
  ASSERT_TRUE(file.save([&] { return text; }).ok());
  platform::Path bad = *file.path();
  bad += ".bad";
  EXPECT_EQ(read(bad), kept);
  EXPECT_EQ(read(*file.path()), text);
}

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
  LearnedFile file = read_once(dir, "words.tsv", "\xFE\xFF\xFF", false);
  const platform::Path path = *file.path();
  // Another path takes the writes: the unreadable file stays untouched.
  file.set_path(dir / "other.tsv");
  file.mark_dirty();
  ASSERT_TRUE(file.save([] { return std::string("1\n"); }).ok());
  EXPECT_FALSE(fs::exists(dir / "other.tsv.bad"));
  EXPECT_EQ(read(path), "\xFE\xFF\xFF");
  // Back on its path: kept once, then overwritten freely.
  file.set_path(path);
  expect_saved(file, "2\n", "\xFE\xFF\xFF");
  expect_saved(file, "3\n", "\xFE\xFF\xFF");
}

TEST(LearnedFile, NoWriteWhenTheUnreadableFileCannotBeKept) {
  ScratchFolder dir{"learned"};
  LearnedFile file = read_once(dir, "words.tsv", "\xFF", false);
  // A folder where the copy must go: keeping fails, so nothing is written.
  fs::create_directories(dir / "words.tsv.bad" / "busy");
  file.mark_dirty();
  EXPECT_FALSE(file.save([] { return std::string("new\n"); }).ok());
  EXPECT_TRUE(file.dirty());
  EXPECT_EQ(read(*file.path()), "\xFF");
  fs::remove_all(dir / "words.tsv.bad");
  expect_saved(file, "new\n", "\xFF");
}

// Each file that could not be read is kept: the newest as ".bad", the older
// ones numbered from ".bad.1" up, the oldest dropped past the cap.
TEST(KeepUnreadableFile, KeepsEveryCopyUpToTheCap) {
  ScratchFolder dir{"keep"};
  const platform::Path path = dir / "context.tsv";
  const int n = kKeptUnreadableCopies + 2;
  for (int i = 0; i < n; ++i) {
    testing::put_file(path, "damaged " + std::to_string(i));
    ASSERT_TRUE(keep_unreadable_file(path).ok()) << i;
  }
  std::vector<std::string> names{"context.tsv", "context.tsv.bad"};
  EXPECT_EQ(read(dir / "context.tsv.bad"), "damaged " + std::to_string(n - 1));
  for (int k = 1; k < kKeptUnreadableCopies; ++k) {
    const std::string name = "context.tsv.bad." + std::to_string(k);
    names.push_back(name);
    EXPECT_EQ(read(dir / name), "damaged " + std::to_string(n - 1 - k)) << name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(testing::file_names(dir.path()), names);
}

// Two damaged files in a row, each read by a store that then saved.
TEST(LearnedFile, TwoDamagedFilesInARowLeaveTwoCopies) {
  ScratchFolder dir{"learned"};
  for (const char* damaged : {"\xFF first", "\xFF second"}) {
    LearnedFile file = read_once(dir, "words.tsv", damaged, false);
    expect_saved(file, "new\n", damaged);
  }
  EXPECT_EQ(read(dir / "words.tsv.bad.1"), "\xFF first");
  EXPECT_EQ(testing::file_names(dir.path()),
            (std::vector<std::string>{"words.tsv", "words.tsv.bad", "words.tsv.bad.1"}));
}

// An older copy that cannot make room keeps the new one from being made, and
// so the save: nothing is lost.
TEST(KeepUnreadableFile, NoRoomForTheOlderCopyMeansNoSave) {
  ScratchFolder dir{"keep"};
  LearnedFile file = read_once(dir, "words.tsv", "\xFF second", false);
  dir.file("words.tsv.bad", "\xFF first");
  fs::create_directories(dir / "words.tsv.bad.1" / "busy");
  file.mark_dirty();
  EXPECT_FALSE(file.save([] { return std::string("new\n"); }).ok());
  EXPECT_EQ(read(*file.path()), "\xFF second");
  EXPECT_EQ(read(dir / "words.tsv.bad"), "\xFF first");
  EXPECT_EQ(testing::file_names(dir.path()),
            (std::vector<std::string>{"words.tsv", "words.tsv.bad", "words.tsv.bad.1"}));
  fs::remove_all(dir / "words.tsv.bad.1");
  expect_saved(file, "new\n", "\xFF second");
  EXPECT_EQ(read(dir / "words.tsv.bad.1"), "\xFF first");
}

#ifndef _WIN32
// A disk that is full after `bytes` more bytes: the process's file size limit
// stands in for it.
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
};

// A save that fails on a full disk leaves the old file and no temporary file:
// a partial one would take the space the next saves need.
TEST(WriteFileAtomically, FullDiskLeavesNoTemporaryFile) {
  ScratchFolder dir{"full"};
  const platform::Path path = dir.file("stats.json", "{}");
  LearnedFile file = read_once(dir, "words.tsv", "\xFF", false);
  {
    FullDisk full(64);
    EXPECT_FALSE(write_file_atomically(path, std::string(4096, 'x')).ok());
    file.mark_dirty();
    EXPECT_FALSE(file.save([] { return std::string(4096, 'y'); }).ok());  // the copy fits, the file does not
  }
  EXPECT_EQ(read(path), "{}");
  EXPECT_TRUE(file.dirty());
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"stats.json", "words.tsv", "words.tsv.bad"}));
  {
    FullDisk full(0);
    EXPECT_FALSE(keep_unreadable_file(*file.path()).ok());  // not even the copy fits
  }
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"stats.json", "words.tsv", "words.tsv.bad"}));
}
#endif

// Temporary files of our own names whose process is gone are removed at
// start; those of running processes, and every other file, stay.
TEST(StaleTemporaryFiles, OnlyOursOfProcessesThatAreGone) {
  ScratchFolder dir{"stale"};
  const std::string gone = "999999999";  // no process has this id
  const std::string running = std::to_string(platform::process_id());
  const std::vector<std::string> removed{"user_dict.tmp" + gone, "user_dict.tsv.tmp" + gone, "stats.tmp" + gone,
                                         "pinyin-user.tmp0"};
  const std::vector<std::string> kept{"user_dict.tmp" + running, "notes.tmp" + gone,           "user_dict.tmp",
                                      "user_dict.tmp12x",        "user_dict.tmp99999999999",   "user_dict.tsv",
                                      "settings.json.tmp",       "context.tmp" + gone + ".bak"};
  for (const auto& names : {removed, kept})
    for (const std::string& n : names) dir.file(n, "partial");
  fs::create_directories(dir / ("context.tmp" + gone));
  const std::string_view ours[] = {"user_dict.tsv", "stats.json", "context.tsv", "pinyin-user.tsv"};
  EXPECT_EQ(remove_stale_temporary_files(dir.path(), ours), removed.size());
  std::vector<std::string> left = kept;
  left.push_back("context.tmp" + gone);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(testing::file_names(dir.path()), left);
  EXPECT_EQ(remove_stale_temporary_files(dir / "missing", ours), 0u);
}

// Another program wrote the file after the store read it. A store that does
// not take rows in has that version kept aside before its save; one that
// takes the change in (read_outside_change) has nothing kept.
TEST(LearnedFile, AVersionWrittenOutsideIsNeverOverwrittenBlindly) {
  ScratchFolder dir{"learned"};
  LearnedFile file = read_once(dir, "words.tsv", "ours\n", true);
  EXPECT_FALSE(file.changed_outside());
  EXPECT_FALSE(file.read_outside_change());
  dir.file("words.tsv", "ours\ntheirs\n");
  EXPECT_TRUE(file.changed_outside());
  expect_saved(file, "ours\nmore\n", "ours\ntheirs\n");
  // Its own write is the version it knows: nothing more is kept.
  EXPECT_FALSE(file.changed_outside());
  expect_saved(file, "ours\nmore\nagain\n", "ours\ntheirs\n");

  dir.file("words.tsv", "ours\nmore\nagain\nlater\n");
  EXPECT_EQ(file.read_outside_change(), "ours\nmore\nagain\nlater\n");
  EXPECT_FALSE(file.read_outside_change());
  expect_saved(file, "ours\nmore\nagain\nlater\n", "ours\ntheirs\n");
  EXPECT_FALSE(fs::exists(dir / "words.tsv.bad.1"));

  // A file that appeared where there was none changed outside too.
  LearnedFile fresh(dir / "fresh.tsv");
  EXPECT_FALSE(fresh.read());
  dir.file("fresh.tsv", "theirs\n");
  expect_saved(fresh, "ours\n", "theirs\n");

  // A folder made where the file was is nothing of ours to move: the save
  // fails and the folder stays.
  fs::remove(dir / "words.tsv");
  fs::create_directories(dir / "words.tsv" / "inside");
  file.mark_dirty();
  EXPECT_FALSE(file.save([] { return std::string("x\n"); }).ok());
  EXPECT_TRUE(fs::exists(dir / "words.tsv" / "inside"));
  EXPECT_FALSE(fs::exists(dir / "words.tsv.bad.1"));
}

TEST(LearnedFile, NotedAndTakenOverUnreadable) {
  ScratchFolder dir{"learned"};
  LearnedFile reader = read_once(dir, "stats.json", "{not json", true);
  reader.note_unreadable();  // the store could not make sense of it
  LearnedFile owner(*reader.path());
  owner.take_reading(reader);
  expect_saved(owner, "{}", "{not json");
  // Removing forgets it: nothing is kept when the user asked for it to go.
  LearnedFile gone = read_once(dir, "again.tsv", "\xFF", false);
  gone.remove();
  EXPECT_FALSE(fs::exists(*gone.path()));
  expect_saved(gone, "y\n", "<none>");
}

}  // namespace
}  // namespace kovra
