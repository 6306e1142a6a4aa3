// The update and feedback dialogs drawn in a headless frame: their widths,
// buttons and follow-ups, and the flows they start, driven to their end over
// the web client against a scripted web service.
#include "settings/view/update_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "fakes.h"
#include "headless.h"
#include "settings/view/app_view.h"
#include "settings/web_jobs.h"
#include "testing/fake_web.h"
#include "testing/hang_guard.h"
#include "testing/scratch.h"
#include "update/sha256.h"

namespace kovra::settings {
namespace {

using kovra::testing::FakeReply;
using kovra::testing::FakeWeb;
using kovra::testing::ScratchFolder;
using testing::FakeServer;
using testing::FakeSystem;
using testing::Headless;

// A missing item gives -1, so a size check fails instead of reading through a null pointer.
float width_of(const ItemRect* r) { return r ? r->max.x - r->min.x : -1; }
float height_of(const ItemRect* r) { return r ? r->max.y - r->min.y : -1; }

// Every job the fake services start is recorded with its sender, so a test can later answer as the
// job would by sending on it.
struct Starts {
  std::vector<desktop::Release> downloads;
  std::vector<Sender<DownloadEvent>> download_tx;
  std::vector<FeedbackPayload> uploads;
  std::vector<Sender<FeedbackResult>> upload_tx;
  std::vector<std::size_t> diagnostics_budgets;
};

class DialogTest : public ::testing::Test {
 protected:
  ScratchFolder data{"settings-dialogs"};
  FakeSystem system;
  FakeServer server;
  AppView view;
  Starts starts;

  AppModel make() {
    Services s = testing::fake_services(server, system);
    // The download does not run: the dialog only moves on when the test sends on the stored
    // sender.
    s.jobs.download = [this](desktop::Release r, platform::Path, Sender<DownloadEvent> tx) {
      starts.downloads.push_back(std::move(r));
      starts.download_tx.push_back(std::move(tx));
    };
    s.jobs.feedback = [this](FeedbackPayload p, Sender<FeedbackResult> tx) {
      starts.uploads.push_back(std::move(p));
      starts.upload_tx.push_back(std::move(tx));
    };
    // The budget is recorded and 2048 bytes are always returned, which is what the 2 KB title and
    // the upload's diagnostics size check.
    s.diagnostics = [this](const platform::Path&, std::size_t budget) {
      starts.diagnostics_budgets.push_back(budget);
      return std::string(2048, 'd');
    };
    return AppModel(data.path(), Page::About, std::move(s), false);
  }
  std::function<void(Ui&)> frame_of(AppModel& app) {
    return [this, &app](Ui& ui) { view.frame(ui, app); };
  }
};

template <typename T>
const T* open_as(const AppModel& app) {
  // std::get_if yields null when the open dialog holds another alternative, so the result is null
  // both for no dialog and for a dialog of another kind.
  return app.dialog() ? std::get_if<T>(&*app.dialog()) : nullptr;
}

// A click at a point outside any dialog: on the veil.
void click_veil(Headless& h, const std::function<void(Ui&)>& draw) {
  // The pointer moves in one frame and the button goes down before the next two, so the press
  // lands at (20, 660).
  ImGui::GetIO().MousePos = ImVec2(20, 660);
  h.frame(draw);
  ImGui::GetIO().MouseDown[0] = true;
  h.frame(draw);
  h.frame(draw);
}

TEST_F(DialogTest, TheOfferShowsTheReleaseAndItsAcceptStartsTheDownload) {
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  // fake_update sets the offered release; its size, 9400000 bytes, shows as 9.0 MB and becomes the
  // download's total.
  app.fake_update("9.9.9");
  app.show_offer();
  h.frame(draw);
  h.frame(draw);  // the second frame has the glyphs and the settled pop-up
  ASSERT_TRUE(h.find("发现新版本 Tarnix输入法 9.9.9"));
  EXPECT_TRUE(h.find("当前 0.3.20 · 下载约 9.0 MB · 学习记录会保留"));
  EXPECT_TRUE(h.find("bold:更快、更稳")) << "a bold line of the sample notes";
  EXPECT_TRUE(h.find("•  候选窗打开更快")) << "a bullet line";
  const ItemRect* later = h.find("以后再说");
  const ItemRect* accept = h.find("下载并安装");
  ASSERT_TRUE(later && accept);
  // The span from the left edge of the first button to the right edge of the second is 380, and
  // both buttons are equally wide.
  EXPECT_FLOAT_EQ(accept->max.x - later->min.x, 380) << "two columns spanning the dialog";
  EXPECT_FLOAT_EQ(width_of(later), width_of(accept));
  EXPECT_FLOAT_EQ(height_of(accept), 30);
  EXPECT_LT(later->max.x, accept->min.x) << "the cancelling one on the left";
  const ItemRect* notes = h.find("notes");
  ASSERT_TRUE(notes);
  // The notes area is held to 220 in height and sits above the buttons.
  EXPECT_LE(height_of(notes), 220);
  EXPECT_LT(notes->max.y, later->min.y);

  // Declining closes the offer and starts nothing; the offer is then shown again so that the
  // accept can be tested.
  h.click("以后再说", draw);
  EXPECT_FALSE(app.dialog());
  EXPECT_TRUE(starts.downloads.empty());

  app.show_offer();
  h.frame(draw);
  h.click("下载并安装", draw);
  ASSERT_EQ(starts.downloads.size(), 1u);
  EXPECT_EQ(starts.downloads[0].version, "9.9.9");
  const auto* d = open_as<dialog::Downloading>(app);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->done, 0u);
  EXPECT_EQ(d->total, 9400000u);
}

TEST_F(DialogTest, TheDownloadShowsItsProgressAndCannotBeClosed) {
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  app.fake_update("9.9.9");
  app.show_offer();
  h.frame(draw);
  h.frame(draw);
  h.click("下载并安装", draw);
  ASSERT_EQ(starts.download_tx.size(), 1u);
  // 5242880 of 10485760 bytes is 5 of 10 MB of 1048576 bytes each, which the line checked below
  // shows.
  starts.download_tx[0].send(DownloadProgress{5242880, 10485760});
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(h.find("下载 Tarnix输入法 9.9.9"));
  EXPECT_TRUE(h.find("5.0 / 10.0 MB · 完成后打开安装程序"));
  EXPECT_FLOAT_EQ(width_of(h.find("progress")), 320);
  EXPECT_FALSE(h.find("以后再说")) << "no buttons";

  h.escape(draw);
  click_veil(h, draw);
  EXPECT_TRUE(open_as<dialog::Downloading>(app)) << "neither Escape nor the veil closes it";

  // A failed finish replaces the progress with a message; the reason gains a full stop and a
  // request to try again.
  starts.download_tx[0].send(DownloadFinished{false, "安装包校验没有通过，已删除"});
  h.frame(draw);
  const auto* m = open_as<dialog::Message>(app);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "下载失败");
  EXPECT_EQ(m->text, "安装包校验没有通过，已删除。请稍后再试。");
}

TEST_F(DialogTest, ReleaseNotesWrapInOneLabelPerLine) {
  Headless h;
  // The first line is a bullet with a bold run and a code word, the second alternates plain and
  // bold, and the third is a hyphen alone.
  const std::string notes =
      "- **更快**：候选窗打开更快，拼音整句更准，`五笔`造词不再丢失，英文补全也更稳当了\na**b**c**d\n-";
  float height = 0;
  h.frame([&](Ui& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(240, 600));
    ImGui::Begin("notes", nullptr, ImGuiWindowFlags_NoDecoration);
    // region_right puts the wrap edge 200 to the right of the cursor, the same width the height is
    // measured with.
    ui.region_right = ImGui::GetCursorScreenPos().x + 200;
    const float top = ImGui::GetCursorScreenPos().y;
    const float expected = release_notes_height(ui, notes, 200);
    render_release_notes(ui, notes);
    height = ImGui::GetCursorScreenPos().y - top;
    EXPECT_FLOAT_EQ(height, expected) << "the scroll area is sized by the same layout";
    ImGui::End();
  });
  // The bullet mark, the bold marks and the backticks are gone, and the whole run is one label
  // that wraps within 200.
  const ItemRect* bullet = h.find("•  更快：候选窗打开更快，拼音整句更准，五笔造词不再丢失，英文补全也更稳当了");
  ASSERT_TRUE(bullet) << "backticks gone, one label";
  EXPECT_LE(width_of(bullet), 200);
  EXPECT_GE(height_of(bullet), 2 * 13) << "it wraps";
  EXPECT_TRUE(h.find("bold:更快"));
  // The headless labels carry their weight as a prefix, so each of a, b, c and d is a run of its
  // own.
  EXPECT_TRUE(h.find("regular:a") && h.find("bold:b") && h.find("regular:c") && h.find("bold:d"));
  const ItemRect* alone = h.find("-");
  ASSERT_TRUE(alone) << "a hyphen alone is plain text";
  // The gap from the bottom of the "abcd" line to the hyphen is the item spacing plus 4.
  EXPECT_FLOAT_EQ(alone->min.y - h.find("abcd")->max.y, ImGui::GetStyle().ItemSpacing.y + 4) << "4 points above it";
}

TEST_F(DialogTest, FeedbackFormChecksSendsAndKeepsItsTexts) {
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  // The "feedback" open mode opens the form; the second frame draws it settled, as in the offer
  // test.
  app.apply_open_mode("feedback");
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(h.find("反馈问题"));
  EXPECT_FLOAT_EQ(width_of(h.find("问题描述（必填）/box")), 520);
  EXPECT_FLOAT_EQ(width_of(h.find("在哪个程序里（可选）/box")), 520);
  EXPECT_FLOAT_EQ(width_of(h.find("联系方式（可选）/box")), 520);
  EXPECT_GT(height_of(h.find("问题描述（必填）/box")), 5 * 13) << "six rows";
  const ItemRect* submit = h.find("提交");
  const ItemRect* cancel = h.find("取消");
  ASSERT_TRUE(submit && cancel);
  EXPECT_GE(width_of(submit), 72);
  EXPECT_FLOAT_EQ(height_of(submit), 30);
  EXPECT_GE(width_of(cancel), 72);
  EXPECT_FLOAT_EQ(submit->max.x, h.find("问题描述（必填）/box")->max.x) << "at the right end";
  EXPECT_LT(cancel->max.x, submit->min.x) << "取消 left of 提交";
  EXPECT_FLOAT_EQ(h.find("查看附加内容…")->max.x, submit->max.x);

  // An empty message is refused under the form.
  h.click("提交", draw);
  // The refusal is drawn in the frame after the click.
  h.frame(draw);
  EXPECT_TRUE(h.find("请写一下遇到的问题。"));
  EXPECT_TRUE(starts.uploads.empty());

  // Typed text survives Escape, which closes the form.
  h.click("问题描述（必填）/box", draw);
  // Each code point is queued as typed input; the next frame delivers it to the box.
  for (char32_t c : std::u32string_view(U"打不出字")) ImGui::GetIO().AddInputCharacter(c);
  h.frame(draw);
  EXPECT_EQ(app.feedback.message, "打不出字");
  h.escape(draw);
  EXPECT_FALSE(app.dialog());
  EXPECT_EQ(app.feedback.message, "打不出字") << "Escape keeps what was typed";

  app.open_dialog(dialog::Feedback{});
  // The contact is given with blanks around it; the upload below carries it trimmed.
  app.feedback.contact = "  me@example.net ";
  h.frame(draw);
  h.click("提交", draw);
  ASSERT_EQ(starts.uploads.size(), 1u);
  EXPECT_EQ(starts.uploads[0].message, "打不出字");
  EXPECT_EQ(starts.uploads[0].contact, "me@example.net");
  // The diagnostics are the fixture's 2048 bytes.
  EXPECT_EQ(starts.uploads[0].diagnostics.size(), 2048u);
  h.frame(draw);
  EXPECT_TRUE(h.find("正在提交…"));
  ASSERT_TRUE(h.find("spinner"));
  EXPECT_FLOAT_EQ(h.find("spinner")->min.x, h.find("问题描述（必填）/box")->min.x) << "on the left";
  h.click("提交", draw);
  EXPECT_EQ(starts.uploads.size(), 1u) << "disabled while sending";
  h.escape(draw);
  click_veil(h, draw);
  EXPECT_TRUE(open_as<dialog::Feedback>(app)) << "nothing closes it while it sends";

  // A failed result leaves the form open, with the reason inside the form's error line and the
  // message kept for a retry.
  starts.upload_tx[0].send(FeedbackResult{false, "网络不通（timed out）"});
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(h.find("提交失败：网络不通（timed out）。填写的内容还在，请检查网络后重试。"));
  EXPECT_FALSE(h.find("正在提交…"));
  EXPECT_EQ(app.feedback.message, "打不出字");
}

TEST_F(DialogTest, TheAttachmentPreviewAndTheWayBack) {
  Headless h;
  AppModel app = make();
  auto draw = frame_of(app);
  // The attach box is unticked and a message typed before the form opens, so the way back can be
  // checked to keep both.
  app.feedback.attach = false;
  app.feedback.message = "候选窗不见了";
  app.open_dialog(dialog::Feedback{});
  h.frame(draw);
  h.frame(draw);
  h.click("查看附加内容…", draw);
  EXPECT_EQ(starts.diagnostics_budgets, std::vector<std::size_t>{400000}) << "built although the box is unticked";
  const auto* a = open_as<dialog::FeedbackAttachment>(app);
  ASSERT_TRUE(a);
  h.frame(draw);
  h.frame(draw);
  // The fixture's 2048 bytes show as 2 KB.
  EXPECT_TRUE(h.find("随反馈附加的内容（2 KB）"));
  EXPECT_FLOAT_EQ(width_of(h.find("attachment/box")), 520);
  EXPECT_LE(height_of(h.find("attachment/box")), 360);
  h.click("返回", draw);
  ASSERT_TRUE(open_as<dialog::Feedback>(app));
  EXPECT_EQ(app.feedback.message, "候选窗不见了");
  EXPECT_FALSE(app.feedback.attach);

  // The usage preview shows the given text in a box of its own and closes with the button clicked
  // below.
  app.open_dialog(dialog::TelemetryPreview{"{\n  \"day\": \"2026-12-14\"\n}"});
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(h.find("匿名使用统计"));
  const ItemRect* box = h.find("usage/box");
  ASSERT_TRUE(box);
  EXPECT_FLOAT_EQ(width_of(box), 520);
  EXPECT_GE(height_of(box), 4 * 13) << "at least four rows";
  h.click("好", draw);
  EXPECT_FALSE(app.dialog());
}

// ---- the flows over the web client ----

constexpr const char* kBase = "https://up.example.net";

class WebFlowTest : public ::testing::Test {
 protected:
  ScratchFolder data{"settings-web"};
  ScratchFolder temp{"settings-web-temp"};
  FakeSystem system;
  FakeServer server;
  FakeWeb web;
  AppView view;
  // Jobs hand their threads to the fixture under this lock; the destructor joins them all before
  // the members, FakeWeb among them, are destroyed.
  std::mutex threads_mu;
  std::vector<std::thread> threads;
  // 300003 bytes, served below with a chunk of 65536: four full chunks and 37859 bytes.
  std::string installer = std::string(300000, 'i') + "end";

  ~WebFlowTest() override {
    for (std::thread& t : threads) t.join();
  }
  AppModel make() {
    Services s = testing::fake_services(server, system);
    // The real job starters run against FakeWeb at kBase, each on a thread that is kept for
    // joining.
    s.jobs = web_job_starters(update::WebContext{kBase, &web}, [this](std::thread t) {
      std::lock_guard lock(threads_mu);
      threads.push_back(std::move(t));
    });
    s.service_base = kBase;
    s.temp_dir = temp.path();
    s.diagnostics = [](const platform::Path&, std::size_t) { return std::string("log"); };
    return AppModel(data.path(), Page::About, std::move(s), false);
  }
  // The digest is a parameter so a test can serve a release whose installer does or does not match
  // it; the size is the installer's true length.
  void serve_release(std::string sha256) {
    web.on(std::string(kBase) + "/latest.json?platform=windows",
           FakeReply{.body = R"({"version":"0.9.0","url":")" + std::string(kBase) + R"(/dl/Setup.exe","sha256":")" +
                             sha256 + R"(","size":)" + std::to_string(installer.size()) + R"(,"notes":"- **更快**"})"});
    web.on(std::string(kBase) + "/dl/Setup.exe", FakeReply{.body = installer, .chunk = 65536});
  }
  // Frames until `done` holds (the jobs run on their own threads).
  template <typename Done>
  bool frames_until(Headless& h, AppModel& app, Done done) {
    // Each check draws one frame before testing done, so the results the job threads sent reach
    // the model through the view.
    return kovra::testing::wait_until([&] {
      h.frame([&](Ui& ui) { view.frame(ui, app); });
      return done();
    });
  }
};

TEST_F(WebFlowTest, CheckOfferDownloadAndStartTheInstaller) {
  Headless h;
  serve_release(update::sha256_hex(installer));
  AppModel app = make();
  auto draw = [&](Ui& ui) { view.frame(ui, app); };
  app.apply_open_mode("update");
  // The "update" open mode starts a check that ends in the offer and leaves update.json in the
  // data folder.
  ASSERT_TRUE(frames_until(h, app, [&] { return open_as<dialog::UpdateOffer>(app) != nullptr; }));
  EXPECT_TRUE(std::filesystem::exists(data / "update.json"));
  h.frame(draw);
  h.click("下载并安装", draw);
  // Once the installer is written and opened, the model asks for exit.
  ASSERT_TRUE(frames_until(h, app, [&] { return app.exit_requested(); }));
  ASSERT_EQ(system.opened.size(), 1u);
  // The installer is opened from the temp folder the services were given.
  EXPECT_EQ(system.opened[0], temp / "Setup.exe");
  EXPECT_EQ(kovra::testing::read_or_missing(temp / "Setup.exe"), installer);
  const auto* d = open_as<dialog::Downloading>(app);
  ASSERT_TRUE(d) << "the progress dialog stays until the program ends";
  EXPECT_EQ(d->done, installer.size());
  EXPECT_EQ(d->total, installer.size());
  // Every request, the check and the download alike, carries the same user agent.
  for (const update::HttpRequest& r : web.requests()) EXPECT_EQ(r.user_agent, "Tarnix-Windows/0.3.20") << r.url;
}

TEST_F(WebFlowTest, DownloadEndingsThatDoNotStartTheInstaller) {
  struct Case {
    const char* name;
    bool digest_matches, opens;
    const char* title;
    std::string text;
  } cases[] = {
      {"tampered installer", false, true, "下载失败", "安装包校验没有通过，已删除。请稍后再试。"},
      {"installer that does not start", true, false, "没有开始安装",
       "需要管理员权限。也可以双击 " + platform::path_to_utf8(temp / "Setup.exe") + " 安装。"},
  };
  for (const Case& c : cases) {
    Headless h;
    // 64 'a' characters never equal the installer's true digest, so verification fails after the
    // download.
    serve_release(c.digest_matches ? update::sha256_hex(installer) : std::string(64, 'a'));
    // With opens false the system refuses to start the written installer.
    system.opens = c.opens;
    AppModel app = make();
    auto draw = [&](Ui& ui) { view.frame(ui, app); };
    app.start_update_check();
    ASSERT_TRUE(frames_until(h, app, [&] { return open_as<dialog::UpdateOffer>(app) != nullptr; })) << c.name;
    h.frame(draw);
    h.click("下载并安装", draw);
    ASSERT_TRUE(frames_until(h, app, [&] { return open_as<dialog::Message>(app) != nullptr; })) << c.name;
    EXPECT_EQ(open_as<dialog::Message>(app)->title, c.title) << c.name;
    EXPECT_EQ(open_as<dialog::Message>(app)->text, c.text) << c.name;
    EXPECT_FALSE(app.exit_requested()) << c.name;
    EXPECT_FALSE(app.jobs_running()) << c.name;
  }
}

TEST_F(WebFlowTest, FeedbackUploadAndItsAnswers) {
  // A 500 with an error field gives that reason; an ok that is the string "true" rather than the
  // boolean counts as a failure with a generic reason.
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<std::string> form_error;  // none: success
  } cases[] = {
      {"accepted", {.body = R"({"ok":true})"}, std::nullopt},
      {"refused with a reason",
       {.status = 500, .body = R"({"error":"维护中"})"},
       "提交失败：维护中。填写的内容还在，请检查网络后重试。"},
      {"ok that is not the boolean",
       {.body = R"({"ok":"true"})"},
       "提交失败：提交失败。填写的内容还在，请检查网络后重试。"},
  };
  for (const Case& c : cases) {
    Headless h;
    web.on(std::string(kBase) + "/api/feedback", c.reply);
    AppModel app = make();
    auto draw = [&](Ui& ui) { view.frame(ui, app); };
    app.apply_open_mode("feedback");
    // The blanks around the message are dropped from what is sent but kept in the form after a
    // failure.
    app.feedback.message = " 候选窗不见了 ";
    h.frame(draw);
    h.frame(draw);
    h.click("提交", draw);
    // sending turns false once the upload's answer has been taken in, whether success or failure.
    ASSERT_TRUE(frames_until(h, app, [&] { return !app.feedback.sending; })) << c.name;
    if (c.form_error) {
      EXPECT_EQ(app.feedback.error, c.form_error) << c.name;
      EXPECT_EQ(app.feedback.message, " 候选窗不见了 ") << c.name;
      EXPECT_TRUE(open_as<dialog::Feedback>(app)) << c.name;
    } else {
      ASSERT_TRUE(open_as<dialog::Message>(app)) << c.name;
      EXPECT_EQ(open_as<dialog::Message>(app)->title, "反馈已提交，谢谢！");
      // Success clears the message, so the next form starts empty.
      EXPECT_TRUE(app.feedback.message.empty());
    }
  }
  const auto requests = web.requests();
  ASSERT_FALSE(requests.empty());
  // The first request, from the accepted case, is JSON with its keys in alphabetical order, empty
  // app and contact, the fixture's "log" and the message trimmed.
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"app":"","contact":"","diagnostics":"log","message":"候选窗不见了","version":"0.3.20 · windows"})");
}

TEST_F(WebFlowTest, SelfTestsAnswerOneLine) {
  serve_release(update::sha256_hex(installer));
  web.on(std::string(kBase) + "/api/feedback", FakeReply{.body = R"({"ok":true})"});
  const update::WebContext context{kBase, &web};
  // 2047 bytes report as 1 KB: 2047 / 1024 is about 1.999 and the count rounds down.
  EXPECT_EQ(feedback_self_test(context, std::string(2047, 'd')), "ok 1 KB attached");
  const auto sent = web.requests().back();
  EXPECT_NE(sent.body.find(R"("message":"[Windows 自测] 请忽略")"), std::string::npos) << sent.body;
  EXPECT_NE(sent.body.find(R"("app":"tarnix-settings --feedback-test")"), std::string::npos) << sent.body;

  const platform::Path installer_path = temp / "tarnix-download-test" / "Setup.exe";
  // The self test downloads into a folder of its own under the given one and reports the path and
  // the byte count.
  EXPECT_EQ(download_self_test(context, temp.path()),
            "ok " + platform::path_to_utf8(installer_path) + " " + std::to_string(installer.size()) + " bytes");
  EXPECT_EQ(kovra::testing::read_or_missing(installer_path), installer);

  web.on(std::string(kBase) + "/api/feedback", FakeReply{.status = 500, .body = "<html>"});
  // A failing status with a body that is not JSON reports just the status code.
  EXPECT_EQ(feedback_self_test(context, ""), "error 服务器返回 500");
  serve_release(std::string(64, 'a'));
  // A served digest that does not match fails the self test with the verification reason.
  EXPECT_EQ(download_self_test(context, temp.path()), "error 安装包校验没有通过，已删除");
  web.on(std::string(kBase) + "/latest.json?platform=windows", FakeReply{.status = 404});
  // A 404 for the release answer stops the self test before any download.
  EXPECT_EQ(download_self_test(context, temp.path()), "error 服务器返回 404");
}

}  // namespace
}  // namespace kovra::settings
