// The web client over a fake transport: every failure row of the release
// check and the feedback upload, release reading, and the URL rule.
#include "update/web.h"

#include <gtest/gtest.h>

#include "testing/fake_web.h"
#include "update/sha256.h"

namespace kovra::update {
namespace {

using testing::FakeReply;
using testing::FakeWeb;

constexpr const char* kBase = "https://up.example.net";
// The exact URL fetch_latest_release asks for, so replies registered under it answer the release
// check.
const std::string kLatest = std::string(kBase) + "/latest.json?platform=windows";
// 64 characters pass the length check; the characters themselves are not checked.
const std::string kDigest(64, 'a');

// Builds a release answer with a chosen URL and digest; size 123 and build 7 let the success test
// check that fields are read.
std::string release_json(std::string_view url = "https://up.example.net/dl/Setup.exe", std::string_view sha = kDigest) {
  return R"({"version":"0.4.0","build":7,"url":")" + std::string(url) + R"(","sha256":")" + std::string(sha) +
         R"(","size":123,"notes":"- faster"})";
}

// Each test or row builds its own Web, so requests and replies from one never reach the next.
struct Web {
  FakeWeb fake;
  WebContext context{kBase, &fake};
};

HttpFailure transport(std::string d) { return HttpFailure{FailureKind::Transport, 0, std::move(d)}; }

TEST(WebErrorText, NamesStatusOrTransport) {
  // Only a status failure loses its description, and only a setup failure loses the brackets.
  EXPECT_EQ(web_error_text({FailureKind::Status, 503, ""}), "服务器返回 503");
  EXPECT_EQ(web_error_text(transport("connection refused")), "网络不通（connection refused）");
  EXPECT_EQ(web_error_text({FailureKind::TimedOut, 0, "timed out"}), "网络不通（timed out）");
  EXPECT_EQ(web_error_text({FailureKind::Setup, 0, "the TLS provider is missing"}), "the TLS provider is missing");
}

TEST(FetchLatestRelease, ReadsAReleaseAndSendsTheAgent) {
  Web w;
  w.fake.on(kLatest, FakeReply{.body = release_json()});
  auto r = fetch_latest_release(w.context);
  // On failure the message prints the error text instead of the release.
  ASSERT_TRUE(std::holds_alternative<Release>(r)) << std::get<std::string>(r);
  const Release& rel = std::get<Release>(r);
  EXPECT_EQ(rel.version, "0.4.0");
  EXPECT_EQ(rel.build, 7u);
  EXPECT_EQ(rel.size, 123u);
  EXPECT_EQ(rel.notes, "- faster");
  // Exactly one request: the release check never retries.
  auto reqs = w.fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].user_agent, "Tarnix-Windows/0.3.20");
  // The release check gets a 120-second total limit and up to 5 redirects, unlike the download's
  // unlimited total.
  const HttpLimits limits = w.fake.limits()[0];
  EXPECT_EQ(limits.connect_seconds, 15);
  EXPECT_EQ(limits.total_seconds, 120);
  EXPECT_EQ(limits.max_redirects, 5);
}

TEST(FetchLatestRelease, FailureRows) {
  struct Row {
    const char* name;
    FakeReply reply;
    std::string expected;  // exact text, or its beginning when it ends with "…"
  };
  const std::string notice = "服务器的回答不完整";
  // Rows follow the order of the checks: send failures, status, body reading, JSON parsing, then
  // digest length and the URL rule, which share one short text.
  const Row rows[] = {
      {"no connection", {.send_failure = transport("host not found")}, "网络不通（host not found）"},
      {"connect time-out",
       {.send_failure = HttpFailure{FailureKind::TimedOut, 0, "timed out"}},
       "网络不通（timed out）"},
      {"status 404", {.status = 404, .body = release_json()}, "服务器返回 404"},
      {"status 500 with a body", {.status = 500, .body = "<html>oops</html>"}, "服务器返回 500"},
      {"time-out in the body",
       {.body = release_json().substr(0, 20), .read_failure = HttpFailure{FailureKind::TimedOut, 0, "timed out"}},
       "看不懂服务器的回答（timed out）"},
      {"body cut short",
       {.content_length = "400", .body = release_json()},
       "看不懂服务器的回答（the answer ended after …"},
      {"not JSON", {.body = "<html>"}, "看不懂服务器的回答（Failed to read JSON: …"},
      {"missing sha256",
       {.body = R"({"version":"1","url":"https://up.example.net/a.exe"})"},
       "看不懂服务器的回答（Failed to read JSON: missing field `sha256` at line 1 column …"},
      {"missing version",
       {.body = R"({"url":"x","sha256":"y"})"},
       "看不懂服务器的回答（Failed to read JSON: missing field `version`…"},
      {"size of the wrong type",
       {.body = R"({"version":"1","url":"u","sha256":"s","size":"12"})"},
       "看不懂服务器的回答（Failed to read JSON: invalid type: string \"12\", expected u64 at line 1 column …"},
      {"negative build",
       {.body = R"({"version":"1","url":"u","sha256":"s","build":-1})"},
       "看不懂服务器的回答（Failed to read JSON: invalid type…"},
      {"a key twice",
       {.body = R"({"version":"1","version":"2","url":"u","sha256":"s"})"},
       "看不懂服务器的回答（Failed to read JSON: …"},
      {"an array",
       {.body = "[]"},
       "看不懂服务器的回答（Failed to read JSON: invalid type: sequence, expected struct Release…"},
      {"digest of 63", {.body = release_json("https://up.example.net/a.exe", std::string(63, 'a'))}, notice},
      {"digest of 65", {.body = release_json("https://up.example.net/a.exe", std::string(65, 'a'))}, notice},
      {"another host", {.body = release_json("https://down.example.net/a.exe")}, notice},
      {"a host that begins with the base's",
       {.body = release_json("https://up.example.net.attacker.net/a.exe")},
       notice},
      {"a sub-host of another", {.body = release_json("https://up.example.attacker.net/a.exe")}, notice},
      {"plain http", {.body = release_json("http://up.example.net/a.exe")}, notice},
      {"another port", {.body = release_json("https://up.example.net:8443/a.exe")}, notice},
      {"user information", {.body = release_json("https://up.example.net@attacker.net/a.exe")}, notice},
  };
  for (const Row& row : rows) {
    Web w;
    w.fake.on(kLatest, row.reply);
    auto r = fetch_latest_release(w.context);
    // Every row has to fail, so a row that yields a Release stops the test at once.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << row.name;
    const std::string& text = std::get<std::string>(r);
    if (row.expected.ends_with("…")) {
      // Cuts the ellipsis off by its own byte size, which is more than one char.
      const std::string head = row.expected.substr(0, row.expected.size() - std::string("…").size());
      EXPECT_TRUE(text.starts_with(head)) << row.name << ": " << text;
      // Prefix rows also require the closing bracket, so the description has to be wrapped, not
      // just started.
      EXPECT_TRUE(text.ends_with("）")) << row.name << ": " << text;
    } else {
      EXPECT_EQ(text, row.expected) << row.name;
    }
  }
}

TEST(FetchLatestRelease, AcceptedEdgeCases) {
  struct Row {
    const char* name;
    std::string body;
  };
  // Each row is something a stricter reading might refuse: upper-case hex passes the length-only
  // check, the bare base passes with an empty path, and a capitalised scheme and host with :443
  // parse to the base's own parts.
  const Row rows[] = {
      {"upper-case digest", release_json("https://up.example.net/a.exe", std::string(64, 'F'))},
      {"the base itself", release_json("https://up.example.net")},
      {"host in capitals, default port written", release_json("HTTPS://UP.Example.NET:443/dl/a.exe")},
      {"no size, notes or build",
       R"({"version":"1","url":"https://up.example.net/a.exe","sha256":")" + kDigest + "\"}"},
      {"unknown keys and a null build",
       R"({"x":[1],"version":"1","build":null,"url":"https://up.example.net/a.exe","sha256":")" + kDigest + "\"}"},
  };
  for (const Row& row : rows) {
    Web w;
    w.fake.on(kLatest, FakeReply{.body = row.body});
    auto r = fetch_latest_release(w.context);
    // On failure the error text is printed with the row's name.
    EXPECT_TRUE(std::holds_alternative<Release>(r)) << row.name << ": " << std::get<std::string>(r);
  }
  Web w;
  w.fake.on(kLatest,
            FakeReply{.body = R"({"version":"1","url":"https://up.example.net/a","sha256":")" + kDigest + "\"}"});
  // The URL has no .exe and still passes, since the URL rule looks only at scheme, host, port and
  // path prefix.
  const Release r = std::get<Release>(fetch_latest_release(w.context));
  // A missing size reads as 0, missing notes as empty, and a missing build as nullopt.
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(r.notes, "");
  EXPECT_EQ(r.build, std::nullopt);
}

TEST(ReleaseUrl, OnlyTheServiceItself) {
  struct Row {
    const char* url;
    const char* base;
    bool allowed;
  };
  const Row rows[] = {
      {"https://up.example.net/a.exe", "https://up.example.net", true},
      {"https://up.example.net", "https://up.example.net", true},
      {"https://up.example.net/", "https://up.example.net", true},
      {"https://up.example.net?x", "https://up.example.net", false},
      {"https://up.example.net.evil/a", "https://up.example.net", false},
      {"https://up.example.netx/a", "https://up.example.net", false},
      {"https://evil/up.example.net/a", "https://up.example.net", false},
      {"https://up.example.net\\@evil/a", "https://up.example.net", false},
      {"https://up.example.net/a b", "https://up.example.net", false},
      {"https://up.example.net:/a", "https://up.example.net", false},
      {"https://up.example.net:99999/a", "https://up.example.net", false},
      {"ftp://up.example.net/a", "https://up.example.net", false},
      {"//up.example.net/a", "https://up.example.net", false},
      {"", "https://up.example.net", false},
      {"http://127.0.0.1:8080/a.exe", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8081/a.exe", "http://127.0.0.1:8080", false},
      {"http://up.example.net/a.exe", "http://up.example.net", false},
      {"https://up.example.net/v2/a.exe", "https://up.example.net/v2", true},
      {"https://up.example.net/v22/a.exe", "https://up.example.net/v2", false},
  };
  // The URL is printed with any row that fails.
  for (const Row& row : rows) EXPECT_EQ(release_url_allowed(row.url, row.base), row.allowed) << row.url;
}

TEST(PostFeedback, AnswerRows) {
  const std::string url = std::string(kBase) + "/api/feedback";
  struct Row {
    const char* name;
    FakeReply reply;
    std::optional<std::string> error;  // none: success
  };
  // "ok" must be a boolean true; an empty "error" comes back as an empty message; on a 500 a JSON
  // error wins over the status text, while HTML or no body gives the status text.
  const Row rows[] = {
      {"ok", {.body = R"({"ok":true})"}, std::nullopt},
      {"ok false, no error", {.body = R"({"ok":false})"}, "提交失败"},
      {"ok as a string", {.body = R"({"ok":"true"})"}, "提交失败"},
      {"error text", {.body = R"({"ok":false,"error":"太频繁了"})"}, "太频繁了"},
      {"empty error text", {.body = R"({"error":""})"}, ""},
      {"not JSON", {.body = "fine"}, "提交失败"},
      {"500 with a JSON error", {.status = 500, .body = R"({"error":"维护中"})"}, "维护中"},
      {"500 with HTML", {.status = 500, .body = "<html>"}, "服务器返回 500"},
      {"413 without body", {.status = 413}, "服务器返回 413"},
      {"no connection", {.send_failure = transport("refused")}, "网络不通（refused）"},
  };
  for (const Row& row : rows) {
    Web w;
    w.fake.on(url, row.reply);
    // The payload is the same in every row; only the reply changes.
    FeedbackPayload p{"  记事本", "me@example.com", "", "按键没反应", feedback_version_text()};
    auto r = post_feedback(p, w.context);
    if (!row.error) {
      EXPECT_TRUE(std::holds_alternative<Success>(r)) << row.name;
    } else {
      // ASSERT rather than EXPECT, since reading the string from a success would throw.
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << row.name;
      EXPECT_EQ(std::get<std::string>(r), *row.error) << row.name;
    }
  }
}

TEST(PostFeedback, SendsCompactJsonInKeyOrder) {
  Web w;
  w.fake.on(std::string(kBase) + "/api/feedback", FakeReply{.body = R"({"ok":true})"});
  // Quotes inside diagnostics test escaping, and the empty contact tests that empty fields are
  // still sent.
  FeedbackPayload p{"记事本", "", "diag \"x\"", "没反应", feedback_version_text()};
  (void)post_feedback(p, w.context);
  const auto reqs = w.fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].content_type, "application/json");
  EXPECT_EQ(reqs[0].user_agent, "Tarnix-Windows/0.3.20");
  EXPECT_EQ(
      reqs[0].body,
      R"({"app":"记事本","contact":"","diagnostics":"diag \"x\"","message":"没反应","version":"0.3.20 · windows"})");
}

TEST(Jobs, SendTheirOneResult) {
  Web w;
  // A 502 with no body still has to give exactly one call, carrying the status text.
  w.fake.on(kLatest, FakeReply{.status = 502});
  std::vector<std::variant<Release, std::string>> got;
  update_check_job([&](std::variant<Release, std::string> r) { got.push_back(std::move(r)); }, w.context);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<std::string>(got[0]), "服务器返回 502");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million 'a's fed in uneven pieces crosses every block boundary case.
  Sha256 h;
  // 997 is not a multiple of 64, so piece ends fall at changing offsets inside the 64-byte blocks.
  std::string piece(997, 'a');
  std::size_t left = 1000000;
  while (left > 0) {
    // The last piece is shorter, so exactly 1000000 bytes go in.
    std::size_t n = std::min(left, piece.size());
    h.update(piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // 55 and 56 straddle the point where the length no longer fits in the last block's padding, and
  // 63 to 65 straddle one full block; splitting at n / 2 must give the same digest as one update.
  for (std::size_t n : {55u, 56u, 63u, 64u, 65u}) {
    Sha256 a, b;
    std::string s(n, 'x');
    a.update(s);
    b.update(s.substr(0, n / 2));
    b.update(s.substr(n / 2));
    EXPECT_EQ(a.finish_hex(), b.finish_hex()) << n;
  }
}

}  // namespace
}  // namespace kovra::update
