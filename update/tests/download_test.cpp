// The installer download over a fake transport: naming, the expected size,
// the digest check and what stays in the folder after each failure.
#include "update/download.h"

#include <gtest/gtest.h>

#include "testing/fake_web.h"
#include "testing/scratch.h"
#include "update/sha256.h"

namespace kovra::update {
namespace {

using testing::FakeReply;
using testing::FakeWeb;

// Release URLs in these tests sit under this base, so release_url_allowed lets them through unless
// a test changes them.
constexpr const char* kBase = "https://up.example.net";

TEST(InstallerName, PlainNamesOnly) {
  struct Row {
    const char* url;
    const char* name;
  };
  // Each row pairs a URL with the expected name; every refused name falls back to the fixed
  // default: an upper-case extension, a query, an empty or dot-only stem, a double dot, percent
  // escapes, a drive colon, a backslash, non-ASCII, and device names such as CON and com1, while
  // console.exe shows that only the exact device name is refused.
  const Row rows[] = {
      {"https://up.example.net/dl/Setup.exe", "Setup.exe"},
      {"https://up.example.net/dl/Tarnix-0.4.0_x64.exe", "Tarnix-0.4.0_x64.exe"},
      {"https://up.example.net/dl/Setup.EXE", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/Setup.exe?x=1", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/..exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/a..b.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/a%2F..%2Fb.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/C:evil.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/a\\b.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/安装.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/CON.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/com1.exe", "Kovra-Windows-Setup.exe"},
      {"https://up.example.net/dl/console.exe", "console.exe"},
  };
  for (const Row& row : rows) EXPECT_EQ(installer_name(row.url), row.name) << row.url;
  // The partial file swaps .exe for .part.
  EXPECT_EQ(partial_name("Setup.exe"), "Setup.part");
  EXPECT_EQ(partial_name("Kovra-Windows-Setup.exe"), "Kovra-Windows-Setup.part");
}

// A leading '+' is accepted, UINT64_MAX itself is a valid total and one more overflows, and any
// other bad header, or none, falls back to the release size; a release size of 0 stays 0.
TEST(DownloadTotal, ContentLengthElseTheReleaseSize) {
  EXPECT_EQ(download_total(std::string("1000"), 5), 1000u);
  EXPECT_EQ(download_total(std::string("+1000"), 5), 1000u);
  EXPECT_EQ(download_total(std::string("18446744073709551615"), 5), 18446744073709551615u);
  EXPECT_EQ(download_total(std::string("18446744073709551616"), 5), 5u);
  EXPECT_EQ(download_total(std::string("-1"), 5), 5u);
  EXPECT_EQ(download_total(std::string(""), 5), 5u);
  EXPECT_EQ(download_total(std::string("+"), 5), 5u);
  EXPECT_EQ(download_total(std::string("1e3"), 5), 5u);
  EXPECT_EQ(download_total(std::nullopt, 5), 5u);
  EXPECT_EQ(download_total(std::nullopt, 0), 0u);
}

struct DownloadFixture : ::testing::Test {
  testing::ScratchFolder dir{"download"};
  FakeWeb fake;
  WebContext context{kBase, &fake};
  std::string body = std::string(200000, 'x') + "end";
  // The release size is 7 while the body is 200003 bytes, so a test can tell which source a total
  // came from.
  Release release{"0.4.0", std::nullopt, std::string(kBase) + "/dl/Setup.exe", sha256_hex(body), 7, ""};

  std::vector<DownloadProgress> progress;
  // Records every progress callback in the order it arrives.
  DownloadResult run() {
    return download_installer_with_progress(
        release, dir.path(), [&](const DownloadProgress& p) { progress.push_back(p); }, context);
  }
  std::string error_of(const DownloadResult& r) {
    const std::string* e = std::get_if<std::string>(&r);
    return e ? *e : "(no error)";
  }
  // Tests metadata rather than content, so it is true for folders as well as files.
  bool exists(const char* name) { return platform::file_meta(dir / name).has_value(); }
};

TEST_F(DownloadFixture, VerifiesAndHandsOverTheInstaller) {
  release.sha256 = sha256_hex(body);
  // The digest is upper-cased, so the check has to compare hex without regard to case.
  for (char& c : release.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Leftovers from an earlier run: the old installer must be replaced and the broken partial file
  // removed.
  platform::write_file(dir / "Setup.exe", "an older installer");
  platform::write_file(dir / "Setup.part", "a broken download");
  // The body is served in 65536-byte chunks, which drives the progress count below.
  fake.on(release.url, FakeReply{.body = body, .chunk = 65536});
  DownloadResult r = run();
  auto* file = std::get_if<std::shared_ptr<InstallerFile>>(&r);
  ASSERT_TRUE(file) << error_of(r);
  EXPECT_EQ((*file)->path(), dir / "Setup.exe");
  // The installer comes back still held open, so it cannot change between the check and its start.
  EXPECT_TRUE((*file)->held());
  EXPECT_EQ(platform::read_file(dir / "Setup.exe"), body);
  EXPECT_FALSE(exists("Setup.part"));
  ASSERT_EQ(progress.size(), 4u);  // 65536 × 3 + the rest
  // 200003 bytes arrive as three chunks of 65536 and one of 3395, one progress call each; the
  // first reports 65536 of the full body size.
  EXPECT_EQ(progress.front(), (DownloadProgress{65536, body.size()}));
  EXPECT_EQ(progress.back(), (DownloadProgress{body.size(), body.size()}));
  // The download's limits have no total cap, only an idle-read limit, so a slow but steady
  // download is not cut off.
  const HttpLimits limits = fake.limits()[0];
  EXPECT_EQ(limits.connect_seconds, 15);
  EXPECT_EQ(limits.headers_seconds, 120);
  EXPECT_EQ(limits.total_seconds, kNoLimit);
  EXPECT_EQ(limits.idle_read_seconds, kDownloadIdleSeconds);
  // The download uses the same agent as the release check.
  EXPECT_EQ(fake.requests()[0].user_agent, "Tarnix-Windows/0.3.20");
}

TEST_F(DownloadFixture, WithoutContentLengthTheTotalIsTheReleaseSize) {
  fake.on(release.url, FakeReply{.content_length = "", .body = body, .chunk = 65536});
  DownloadResult r = run();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<InstallerFile>>(r)) << error_of(r);
  // An empty Content-Length is ignored and the release size 7 becomes the total, though 200003
  // bytes arrive.
  EXPECT_EQ(progress.back(), (DownloadProgress{body.size(), 7}));
}

TEST_F(DownloadFixture, ATamperedBodyIsDeleted) {
  std::string tampered = body;
  // One changed byte is enough to break the digest.
  tampered[1000] = 'y';
  fake.on(release.url, FakeReply{.body = tampered});
  // Neither the partial file nor the final name may be left after a failed check.
  DownloadResult r = run();
  EXPECT_EQ(error_of(r), "安装包校验没有通过，已删除");
  EXPECT_FALSE(exists("Setup.part"));
  EXPECT_FALSE(exists("Setup.exe"));
}

TEST_F(DownloadFixture, AnEmptyBodyOnlyMatchesTheEmptyDigest) {
  fake.on(release.url, FakeReply{.body = ""});
  // The digest of the 200003-byte body refuses the empty answer; the empty-input digest then lets
  // a zero-byte installer through.
  EXPECT_EQ(error_of(run()), "安装包校验没有通过，已删除");
  release.sha256 = sha256_hex("");
  DownloadResult r = run();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<InstallerFile>>(r)) << error_of(r);
  EXPECT_EQ(platform::read_file(dir / "Setup.exe"), "");
}

// No failure leaves its partial file behind, however far the download got.
TEST_F(DownloadFixture, FailureRows) {
  struct Row {
    const char* name;
    FakeReply reply;
    std::string error;
  };
  // The last two rows show that a short body fails even after many chunks, and the Content-Length
  // text comes through inside the same prefix as a read time-out.
  const Row rows[] = {
      {"no connection", {.send_failure = HttpFailure{FailureKind::Transport, 0, "refused"}}, "网络不通（refused）"},
      {"status 404", {.status = 404}, "服务器返回 404"},
      {"read time-out",
       {.body = "abc", .read_failure = HttpFailure{FailureKind::TimedOut, 0, "timed out"}},
       "下载中断（timed out）"},
      {"cut short",
       {.content_length = "999999", .body = "abc"},
       "下载中断（the answer ended after 3 of 999999 bytes）"},
      {"half of what Content-Length promised",
       {.content_length = "3145728", .body = std::string(1572864, 'x'), .chunk = 65536},
       "下载中断（the answer ended after 1572864 of 3145728 bytes）"},
  };
  // One fixture serves every row, so each row also shows that the row before it left nothing
  // behind.
  for (const Row& row : rows) {
    fake.on(release.url, row.reply);
    EXPECT_EQ(error_of(run()), row.error) << row.name;
    EXPECT_FALSE(exists("Setup.part")) << row.name;
    EXPECT_FALSE(exists("Setup.exe")) << row.name;
  }
}

TEST_F(DownloadFixture, AFailedRenameTakesThePartialFileAlong) {
  // A folder in the installer's place that cannot be removed.
  platform::create_directories(dir / "Setup.exe" / "inside");
  // Whatever error the rename gives, the partial file must go and the folder must stay untouched.
  fake.on(release.url, FakeReply{.body = body});
  EXPECT_NE(error_of(run()), "(no error)");
  EXPECT_FALSE(exists("Setup.part"));
  EXPECT_TRUE(exists("Setup.exe/inside"));
}

TEST_F(DownloadFixture, OddNamesFallBackAndForeignUrlsAreRefused) {
  // The query makes the name fall back while the URL stays under the base, so the download still
  // succeeds under the default name.
  release.url = std::string(kBase) + "/dl/Setup.exe?x=1";
  fake.on(release.url, FakeReply{.body = body});
  DownloadResult r = run();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<InstallerFile>>(r)) << error_of(r);
  EXPECT_EQ(std::get<std::shared_ptr<InstallerFile>>(r)->path(), dir / "Kovra-Windows-Setup.exe");

  // A release read back from a damaged or edited update.json.
  release.url = "https://up.example.net.attacker.net/Setup.exe";
  // The host only begins with the base's, so the URL is refused before any request: the count
  // stays at the one request from the first half.
  fake.on(release.url, FakeReply{.body = body});
  EXPECT_EQ(error_of(run()), "服务器的回答不完整");
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(DownloadFixture, APartFileThatCannotBeCreated) {
  fake.on(release.url, FakeReply{.body = body});
  // A folder named like the partial file blocks its creation.
  std::filesystem::create_directories(dir / "Setup.part");
  EXPECT_FALSE(error_of(run()).empty());
  // A second run fails the same way and still leaves no installer behind.
  EXPECT_NE(error_of(run()), "(no error)");
  EXPECT_FALSE(exists("Setup.exe"));
}

TEST_F(DownloadFixture, TheJobEndsWithOneFinished) {
  fake.on(release.url, FakeReply{.body = body, .chunk = 65536});
  std::vector<DownloadEvent> events;
  download_job([&](DownloadEvent e) { events.push_back(std::move(e)); }, release, dir.path(), context);
  // 200003 bytes in 65536-byte chunks give four progress events, then exactly one
  // DownloadFinished, always last.
  ASSERT_EQ(events.size(), 5u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_TRUE(std::holds_alternative<DownloadProgress>(events[i]));
  auto* fin = std::get_if<DownloadFinished>(&events.back());
  ASSERT_TRUE(fin);
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<InstallerFile>>(fin->result));
}

}  // namespace
}  // namespace kovra::update
