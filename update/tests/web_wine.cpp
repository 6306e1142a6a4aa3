// The web client through WinHTTP against the loopback service of
// fake_web.py (started by wine_web.sh, which passes its address in
// TARNIX_TEST_WEB_BASE): the same rules as over the fake transport, now with
// real sockets, status lines, short and slow bodies, and the installer held
// open after it was verified.
#include <windows.h>
#include <gtest/gtest.h>

#include "kovra/base/json.h"
#include "testing/scratch.h"
#include "update/download.h"
#include "update/web.h"

namespace kovra::update {
namespace {

// A function-local static, so WebContext::system() runs once, on first use, and every test shares
// the same base and transport. SetUp checks that base before anything else.
const WebContext& service() {
  static const WebContext c = WebContext::system();
  return c;
}

// Sends a GET straight through the system transport with default HttpLimits, skipping the update
// client's own rules. It reads at most 1 << 20 = 1048576 bytes of body. Any failure becomes a
// "(failed...)" string, so a caller comparing against "ok" fails with a readable value instead of
// crashing on a variant.
std::string get_text(const std::string& path) {
  auto sent = system_transport().send(HttpRequest{"GET", service().base + path, "test", {}, {}}, HttpLimits{});
  auto* answer = std::get_if<std::unique_ptr<HttpAnswer>>(&sent);
  if (!answer) return "(failed: " + std::get<HttpFailure>(sent).description + ")";
  auto body = read_body(**answer, 1 << 20);
  return std::holds_alternative<std::string>(body) ? std::get<std::string>(body) : "(failed)";
}

// Switches the service's behaviour with a control query such as "latest=status:404". An ASSERT
// inside a void helper only returns from this helper, so the calling test keeps running after a
// failed switch.
void mode(const std::string& query) { ASSERT_EQ(get_text("/_mode?" + query), "ok"); }

// The requests the service saw since the last reset.
json::Value seen() {
  // If the log cannot be parsed, this returns an empty array. The size checks in the tests then
  // fail cleanly instead of dereferencing nothing.
  auto v = json::parse(get_text("/_log"));
  return v ? std::move(*v) : json::Value::array();
}

// A successful release maps to "(a release)". That text matches none of the expected prefixes, so
// getting a release where an error was expected fails the starts_with checks.
std::string error_of(const std::variant<Release, std::string>& r) {
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "(a release)";
}

class Web : public ::testing::Test {
 protected:
  // The base check stops each test early when the service address is absent or not on loopback.
  // The reset makes /_log hold only this test's requests.
  void SetUp() override {
    ASSERT_TRUE(service().base.starts_with("http://127.0.0.1:")) << "TARNIX_TEST_WEB_BASE is not set";
    ASSERT_EQ(get_text("/_reset"), "ok");
  }
};

TEST_F(Web, FetchesTheLatestReleaseWithTheAgent) {
  auto r = fetch_latest_release();
  ASSERT_TRUE(std::holds_alternative<Release>(r)) << error_of(r);
  const Release& rel = std::get<Release>(r);
  EXPECT_EQ(rel.version, "0.9.0");
  EXPECT_EQ(rel.sha256.size(), 64u);
  EXPECT_EQ(rel.notes, "- 更快\n- 更稳");
  json::Value log = seen();
  // Exactly one logged request means the client made no retry and no second request.
  ASSERT_EQ(log.as_array()->size(), 1u);
  const json::Value& req = log.as_array()->at(0);
  EXPECT_EQ(*req.find("path")->as_string(), "/latest.json?platform=windows");
  EXPECT_EQ(*req.find("ua")->as_string(), "Tarnix-Windows/0.3.20");
}

TEST_F(Web, ReleaseFailureRows) {
  struct Row {
    const char* mode;
    std::string expected_start;
  };
  const Row rows[] = {
      {"status:404", "服务器返回 404"},
      {"status:503", "服务器返回 503"},
      {"badjson", "看不懂服务器的回答（Failed to read JSON: "},
      {"short", "看不懂服务器的回答（"},
      {"foreign", "服务器的回答不完整"},
  };
  // Every row switches the mode and fetches again. All rows run after the single reset from SetUp.
  for (const Row& row : rows) {
    mode(std::string("latest=") + row.mode);
    const std::string text = error_of(fetch_latest_release());
    EXPECT_TRUE(text.starts_with(row.expected_start)) << row.mode << ": " << text;
  }
}

// Nothing accepts connections on loopback port 1. The failure therefore has to come out as the
// network message, with its detail inside the full-width parentheses.
TEST_F(Web, NoServiceIsNoNetwork) {
  // Port 1: nobody listens there.
  WebContext nowhere{"http://127.0.0.1:1", &system_transport()};
  const std::string text = error_of(fetch_latest_release(nowhere));
  EXPECT_TRUE(text.starts_with("网络不通（")) << text;
  EXPECT_TRUE(text.ends_with("）")) << text;
}

// The first half sets only a total limit of 1 second on a slow latest.json. The second half turns
// the total limit off with kNoLimit and sets an idle-read limit of 1 second. The 16 << 20 cap (16
// MiB) keeps the size cap from being what ends the stalled installer body.
TEST_F(Web, LimitsEndSlowBodies) {
  mode("latest=slow");
  HttpLimits total;
  total.total_seconds = 1;
  auto sent = system_transport().send(HttpRequest{"GET", service().base + "/latest.json", "test", {}, {}}, total);
  // send has to succeed, which means the status line arrived within the limit. The TimedOut must
  // then come from read_body.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HttpAnswer>>(sent));
  auto body = read_body(*std::get<std::unique_ptr<HttpAnswer>>(sent), 1 << 20);
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(body));
  EXPECT_EQ(std::get<HttpFailure>(body).kind, FailureKind::TimedOut) << std::get<HttpFailure>(body).description;

  mode("installer=slow");
  HttpLimits idle;
  idle.total_seconds = kNoLimit;
  idle.idle_read_seconds = 1;
  sent = system_transport().send(
      HttpRequest{"GET", service().base + "/download/Tarnix-Setup-0.9.0.exe", "test", {}, {}}, idle);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HttpAnswer>>(sent));
  body = read_body(*std::get<std::unique_ptr<HttpAnswer>>(sent), 16 << 20);
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(body));
  EXPECT_EQ(std::get<HttpFailure>(body).kind, FailureKind::TimedOut) << std::get<HttpFailure>(body).description;
}

// release() records a non-fatal failure and returns an empty Release, so the test goes on and
// fails at its own checks. exists() only asks whether file metadata is available in the scratch
// folder.
class Download : public Web {
 protected:
  testing::ScratchFolder dir{"web-download"};
  Release release() {
    auto r = fetch_latest_release();
    EXPECT_TRUE(std::holds_alternative<Release>(r)) << error_of(r);
    return std::holds_alternative<Release>(r) ? std::get<Release>(r) : Release{};
  }
  bool exists(const char* name) { return platform::file_meta(dir / name).has_value(); }
};

// The installer has to end at its final name with no .part left behind. Its size must be 3 * 1024
// * 1024 = 3145728 bytes, and the last progress report must show 3u << 20 done of 3u << 20 total.
TEST_F(Download, VerifiesAndHoldsTheInstaller) {
  const Release rel = release();
  std::vector<DownloadProgress> progress;
  DownloadResult r =
      download_installer_with_progress(rel, dir.path(), [&](const DownloadProgress& p) { progress.push_back(p); });
  auto* file = std::get_if<std::shared_ptr<InstallerFile>>(&r);
  ASSERT_TRUE(file) << std::get<std::string>(r);
  EXPECT_EQ((*file)->path(), dir / "Tarnix-Setup-0.9.0.exe");
  EXPECT_FALSE(exists("Tarnix-Setup-0.9.0.part"));
  EXPECT_EQ(platform::file_meta((*file)->path())->length, 3 * 1024 * 1024);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (DownloadProgress{3u << 20, 3u << 20}));

  // While it is held, nobody may change or delete it; reading is fine.
  HANDLE w = ::CreateFileW((*file)->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  // The write open fails even though it offers full read and write sharing, so the held handle
  // refuses write sharing.
  EXPECT_EQ(w, INVALID_HANDLE_VALUE);
  if (w != INVALID_HANDLE_VALUE) ::CloseHandle(w);
  EXPECT_FALSE(::DeleteFileW((*file)->path().c_str()));
  // This open shares only reading. It succeeds only if the held handle has no write access, so the
  // file is held read-only.
  HANDLE rd = ::CreateFileW((*file)->path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(rd, INVALID_HANDLE_VALUE);
  if (rd != INVALID_HANDLE_VALUE) ::CloseHandle(rd);
  (*file)->close();
  // Deleting succeeds only after close(), which shows the hold came from that handle.
  EXPECT_TRUE(::DeleteFileW((*file)->path().c_str()));

  json::Value log = seen();
  // The agent check covers every logged request, the installer download included.
  for (const json::Value& req : *log.as_array()) EXPECT_EQ(*req.find("ua")->as_string(), "Tarnix-Windows/0.3.20");
}

// The release is fetched once, before any installer mode is set. After each failing row, neither
// the .part nor the .exe may remain, so every row starts from an empty folder.
TEST_F(Download, FailureRows) {
  const Release rel = release();
  struct Row {
    const char* mode;
    std::string expected_start;
  };
  // "short": half of the installer under a Content-Length of the whole.
  const Row rows[] = {
      {"tampered", "安装包校验没有通过，已删除"},
      {"short", "下载中断（"},
      {"status:410", "服务器返回 410"},
  };
  for (const Row& row : rows) {
    mode(std::string("installer=") + row.mode);
    DownloadResult r = download_installer(rel, dir.path());
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << row.mode;
    EXPECT_TRUE(std::get<std::string>(r).starts_with(row.expected_start))
        << row.mode << ": " << std::get<std::string>(r);
    EXPECT_FALSE(exists("Tarnix-Setup-0.9.0.part")) << row.mode;
    EXPECT_FALSE(exists("Tarnix-Setup-0.9.0.exe")) << row.mode;
  }
}

// The body must equal feedback_json(p) exactly. In the rows, the JSON 500 expects a message other
// than the status text, and the HTML 500 falls back to the status text.
TEST_F(Web, FeedbackRows) {
  FeedbackPayload p{"记事本", "", "", "按键没反应", feedback_version_text()};
  EXPECT_TRUE(std::holds_alternative<Success>(post_feedback(p)));
  json::Value log = seen();
  ASSERT_EQ(log.as_array()->size(), 1u);
  const json::Value& req = log.as_array()->at(0);
  EXPECT_EQ(*req.find("content_type")->as_string(), "application/json");
  EXPECT_EQ(*req.find("body")->as_string(), feedback_json(p));
  EXPECT_EQ(*req.find("ua")->as_string(), "Tarnix-Windows/0.3.20");

  struct Row {
    const char* mode;
    const char* text;
  };
  for (const Row& row :
       {Row{"notok", "提交失败"}, Row{"error500json", "维护中"}, Row{"error500html", "服务器返回 500"}}) {
    mode(std::string("feedback=") + row.mode);
    auto r = post_feedback(p);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << row.mode;
    EXPECT_EQ(std::get<std::string>(r), row.text) << row.mode;
  }
}

// The default mode gives Success. With status 500 the result is exactly the status text, with no
// body detail appended.
TEST_F(Web, JsonPostsSucceedOnAnyNonErrorStatus) {
  EXPECT_TRUE(std::holds_alternative<Success>(post_json("/api/telemetry", "{}", service())));
  mode("telemetry=status:500");
  auto r = post_json("/api/telemetry", "{}", service());
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "服务器返回 500");
}

}  // namespace
}  // namespace kovra::update
