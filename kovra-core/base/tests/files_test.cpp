#include "kovra/base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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
    // The new file does not fit: the unreadable one, kept aside only just
    // before a replacement, stays as it is.
    EXPECT_FALSE(file.save([] { return std::string(4096, 'y'); }).ok());
  }
  EXPECT_EQ(read(path), "{}");
  EXPECT_EQ(read(*file.path()), "\xFF");
  EXPECT_TRUE(file.dirty());
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"stats.json", "words.tsv"}));
  {
    FullDisk full(0);
    EXPECT_FALSE(keep_unreadable_file(*file.path()).ok());  // not even the copy fits
  }
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"stats.json", "words.tsv"}));
}
#endif

// Temporary files of our own names whose process is gone are removed at
// start; those of running processes, and every other file, stay.
TEST(StaleTemporaryFiles, OnlyOursOfProcessesThatAreGone) {
  ScratchFolder dir{"stale"};
  const std::string gone = "999999999";  // no process has this id
  const std::string running = std::to_string(platform::process_id());
  const std::vector<std::string> removed{
      "user_dict.tmp" + gone,         "user_dict.tsv.tmp" + gone, "user_dict.tsv.bad.tmp" + gone,
      "user_dict.tsv.old.tmp" + gone, "stats.tmp" + gone,         "pinyin-user.tmp0"};
  const std::vector<std::string> kept{
      "user_dict.tmp" + running,     "notes.tmp" + gone, "user_dict.tmp",     "user_dict.tmp12x",
      "user_dict.tmp99999999999",    "user_dict.tsv",    "settings.json.tmp", "context.tmp" + gone + ".bak",
      "user_dict.tsv.new.tmp" + gone};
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
  // A version kept aside is not kept again, and pushes no older copy out: not
  // by a second look before the same write, nor by the next save after a
  // write that failed.
  dir.file("fresh.tsv", "theirs again\n");
  ASSERT_TRUE(fresh.before_write(*fresh.path()).ok());
  ASSERT_TRUE(fresh.before_write(*fresh.path()).ok());
  expect_saved(fresh, "ours\n", "theirs again\n");
  EXPECT_EQ(read(dir / "fresh.tsv.bad.1"), "theirs\n");
  EXPECT_FALSE(fs::exists(dir / "fresh.tsv.bad.2"));

  // A folder made where the file was is nothing of ours to move: the save
  // fails and the folder stays.
  fs::remove(dir / "words.tsv");
  fs::create_directories(dir / "words.tsv" / "inside");
  file.mark_dirty();
  EXPECT_FALSE(file.save([] { return std::string("x\n"); }).ok());
  EXPECT_TRUE(fs::exists(dir / "words.tsv" / "inside"));
  EXPECT_FALSE(fs::exists(dir / "words.tsv.bad.1"));
}

// A merging store saves while another program keeps writing to the file:
// a change made after the store took the file in, before its new text
// replaces it, replaces nothing; the store takes the change in and writes
// again. A file that changes at every round is neither replaced nor kept
// aside: after the last round the save fails, the store stays dirty, and the
// next save tries again.
TEST(LearnedFile, MergingSaveTakesInWhatChangedWhileItSaved) {
  ScratchFolder dir{"learned"};
  LearnedFile file = read_once(dir, "words.tsv", "ours\n", true);
  std::string held = "ours\n";
  int rounds = 0;
  const auto take_in = [&] {
    ++rounds;
    if (std::optional<std::string> bytes = file.read_outside_change()) held = *bytes + "mine\n";
  };
  // The other program appends while the first text is being made.
  int texts = 0;
  const auto text_while_appending = [&] {
    if (texts++ == 0) dir.file("words.tsv", "ours\ntheirs\n");
    return held;
  };
  file.mark_dirty();
  held = "ours\nmine\n";
  ASSERT_TRUE(file.save_merging(take_in, text_while_appending).ok());
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(read(*file.path()), "ours\ntheirs\nmine\n");
  EXPECT_FALSE(fs::exists(dir / "words.tsv.bad"));
  EXPECT_FALSE(file.dirty());
  EXPECT_FALSE(file.changed_outside());

  // Changed again before every replacement: after the last round the save
  // gives up, replacing and keeping aside nothing; the next one tries again.
  rounds = 0;
  std::string theirs = read(*file.path());
  const auto text_always_changing = [&] {
    theirs += "more\n";
    dir.file("words.tsv", theirs);
    return std::string("ours only\n");
  };
  file.mark_dirty();
  EXPECT_FALSE(file.save_merging([&] { ++rounds, (void)file.read_outside_change(); }, text_always_changing).ok());
  EXPECT_EQ(rounds, LearnedFile::kMergeRounds);
  EXPECT_EQ(read(*file.path()), theirs);
  EXPECT_TRUE(file.dirty());
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"words.tsv"}));
  ASSERT_TRUE(file.save_merging([&] { (void)file.read_outside_change(); }, [] { return std::string("ours\n"); }).ok());
  EXPECT_EQ(read(*file.path()), "ours\n");
}

#ifndef _WIN32
// Lines of `more` that `held` lacks, added at its end.
std::string with_lines(std::string held, std::string_view more) {
  for (std::size_t at = 0; at < more.size();) {
    const std::size_t end = more.find('\n', at);
    const std::string line(more.substr(at, end - at + 1));
    if (held.find(line) == std::string::npos) held += line;
    at = end + 1;
  }
  return held;
}

// A program that opened the file before a merging save replaced it writes a
// moment later, into the version replaced (on Windows such a handle, unless
// it lets others delete the file, makes the replacement fail instead). That
// version keeps a second name until the next save, which takes the write in
// even when the store has nothing of its own to write.
TEST(LearnedFile, MergingSaveFollowsTheVersionItReplaced) {
  ScratchFolder dir{"learned"};
  const std::string link = "words.tsv.old.tmp" + std::to_string(platform::process_id());
  const std::vector<std::string> both{"words.tsv", link};
  const std::vector<std::string> one{"words.tsv"};
  {
    LearnedFile file = read_once(dir, "words.tsv", "ours\n", true);
    std::string held = "ours\nmine\n";
    const auto take_in = [&] {
      if (std::optional<std::string> bytes = file.read_outside_change()) held = with_lines(held, *bytes);
    };
    int fd = -1;
    file.mark_dirty();
    ASSERT_TRUE(file.save_merging(take_in,
                                  [&] {
                                    fd = ::open(file.path()->c_str(), O_WRONLY | O_APPEND);
                                    return held;
                                  })
                    .ok());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(testing::file_names(dir.path()), both);
    ASSERT_EQ(::write(fd, "theirs\n", 7), 7);
    ::close(fd);
    EXPECT_EQ(read(*file.path()), "ours\nmine\n");
    EXPECT_FALSE(file.dirty());
    ASSERT_TRUE(file.save_merging(take_in, [&] { return held; }).ok());
    EXPECT_EQ(read(*file.path()), "ours\nmine\ntheirs\n");
    EXPECT_FALSE(file.dirty());
    // Not written into: the next save lets the name go.
    EXPECT_EQ(testing::file_names(dir.path()), both);
    ASSERT_TRUE(file.save_merging(take_in, [&] { return held; }).ok());
    EXPECT_EQ(testing::file_names(dir.path()), one);
    // A copy of the store does not share the name; the store's end removes it.
    file.mark_dirty();
    held += "again\n";
    ASSERT_TRUE(file.save_merging(take_in, [&] { return held; }).ok());
    { LearnedFile copy = file; }
    EXPECT_EQ(testing::file_names(dir.path()), both);
  }
  EXPECT_EQ(testing::file_names(dir.path()), one);
  EXPECT_EQ(read(dir / "words.tsv"), "ours\nmine\ntheirs\nagain\n");
}
#endif

// A store that takes nothing in keeps aside the version another program
// wrote while its save ran, as it is just before the replacement.
TEST(LearnedFile, ChangeWhileSavingIsKeptAsItIsAtTheReplacement) {
  ScratchFolder dir{"learned"};
  LearnedFile file = read_once(dir, "stats.json", "{}", true);
  file.mark_dirty();
  ASSERT_TRUE(file.save([&] {
                    dir.file("stats.json", R"({"theirs":1})");
                    return std::string(R"({"ours":1})");
                  })
                  .ok());
  EXPECT_EQ(read(*file.path()), R"({"ours":1})");
  EXPECT_EQ(read(dir / "stats.json.bad"), R"({"theirs":1})");
}

// Another program wrote to the file between its replacement and the store's
// look at it: the length is not the one written, so the store does not take
// that version for its own, and the next save keeps it aside.
TEST(LearnedFile, AWriteRightAfterTheReplacementIsNotTakenForOurs) {
  ScratchFolder dir{"learned"};
  LearnedFile file = read_once(dir, "words.tsv", "ours\n", true);
  const platform::Path& path = *file.path();
  ASSERT_TRUE(write_file_atomically(path, "ours\nmore\n").ok());
  dir.file("words.tsv", "ours\nmore\ntheirs\n");
  file.after_write(path, std::string_view("ours\nmore\n").size());
  EXPECT_TRUE(file.changed_outside());
  expect_saved(file, "ours\nmore\nagain\n", "ours\nmore\ntheirs\n");
  // Its own write of the same length is its own.
  ASSERT_TRUE(write_file_atomically(path, "x\n").ok());
  file.after_write(path, 2);
  EXPECT_FALSE(file.changed_outside());
}

// The hook runs once the temporary file is whole; its error replaces nothing
// and leaves no temporary file.
TEST(WriteFileAtomically, HookBeforeTheReplacement) {
  ScratchFolder dir{"hook"};
  const platform::Path path = dir.file("stats.json", "{}");
  std::string seen;
  EXPECT_FALSE(write_file_atomically(path, "new", [&]() -> Status {
                 for (const std::string& name : testing::file_names(dir.path()))
                   if (temporary_name(name)) seen = read(dir / name);
                 return Error{"not now"};
               }).ok());
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(read(path), "{}");
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"stats.json"}));
  EXPECT_TRUE(write_file_atomically(path, "new", [] { return Status(); }).ok());
  EXPECT_EQ(read(path), "new");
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
