/*
 * Tests AppModel, the state behind the settings window, built over a scratch data folder with fake
 * server and system services. The background jobs are swapped for lambdas that only store their
 * senders in Starts, so a test plays a job by sending on a stored sender and then calling
 * poll_jobs. Dialogs are driven one frame at a time: take_dialog removes the current dialog,
 * intents raised while drawing are applied, and settle_dialog keeps it, closes it or replaces it
 * with a follow-up. shown flattens the current dialog into a short string for comparison, and the
 * derived fixtures either block writes to settings.json or seed learned-data files.
 */
#include "settings/model.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "kovra/base/version.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::read_or_missing;
using kovra::testing::ScratchFolder;
using testing::FakeServer;
using testing::FakeSystem;

// Senders captured from each job start, in start order, so checks[n], downloads[n] and uploads[n]
// answer the nth start of that job.
struct Starts {
  std::vector<Sender<UpdateCheckResult>> checks;
  std::vector<std::pair<desktop::Release, Sender<DownloadEvent>>> downloads;
  std::vector<std::pair<FeedbackPayload, Sender<FeedbackResult>>> uploads;
};

class ModelTest : public ::testing::Test {
 protected:
  ScratchFolder data{"settings-model"};
  FakeSystem system;
  FakeServer server;
  Starts starts;

  // Nothing starts for real: each job lambda only records its sender (and the release or payload).
  // The diagnostics stub returns "diag " plus the budget, which makes the budget the model picks
  // visible, e.g. "diag 400000" in the feedback payload.
  AppModel make(Page page = Page::General) {
    Services s = testing::fake_services(server, system);
    s.jobs.update_check = [this](Sender<UpdateCheckResult> tx) { starts.checks.push_back(std::move(tx)); };
    s.jobs.download = [this](desktop::Release r, platform::Path, Sender<DownloadEvent> tx) {
      starts.downloads.emplace_back(std::move(r), std::move(tx));
    };
    s.jobs.feedback = [this](FeedbackPayload p, Sender<FeedbackResult> tx) {
      starts.uploads.emplace_back(std::move(p), std::move(tx));
    };
    s.diagnostics = [](const platform::Path&, std::size_t budget) { return "diag " + std::to_string(budget); };
    return AppModel(data.path(), page, std::move(s), false);
  }

  // One frame's dialog step, with what the drawing reported.
  static void draw_dialog(AppModel& app, DialogOutcome outcome, const std::vector<Intent>& intents = {}) {
    // The ASSERT returns from this helper only, so a frame with no dialog fails the test without
    // running the later steps.
    auto d = app.take_dialog();
    ASSERT_TRUE(d);
    // Intents applied here stand for clicks made while the dialog was drawn; a dialog they open
    // outranks the settle outcome, as DialogsSettleByKeepOpenAndFollowUp shows.
    for (const Intent& i : intents) app.apply(i);
    app.settle_dialog(std::move(*d), std::move(outcome));
  }
};

// Dialog kinds without their own format fall back to their variant index; the Feedback form, for
// instance, prints as "dialog #4".
std::string shown(const AppModel& app) {
  if (!app.dialog()) return "none";
  const std::string index = std::to_string(app.dialog()->index());
  return std::visit(
      [&](const auto& d) -> std::string {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, dialog::Message>) return "message " + d.title + ": " + d.text;
        if constexpr (std::is_same_v<T, dialog::Confirm>) return "confirm " + d.title + " [" + d.button + "]";
        if constexpr (std::is_same_v<T, dialog::UpdateOffer>) return "offer " + d.release.version;
        if constexpr (std::is_same_v<T, dialog::Downloading>)
          return "downloading " + d.version + " " + std::to_string(d.done) + "/" + std::to_string(d.total);
        if constexpr (std::is_same_v<T, dialog::Busy>) return "busy " + d.text;
        return "dialog #" + index;
      },
      *app.dialog());
}

// The default size is the total the offer tests pass in their Downloading follow-up.
desktop::Release release(std::string version, std::uint64_t size = 9400000) {
  desktop::Release r;
  r.version = std::move(version);
  r.size = size;
  return r;
}

TEST_F(ModelTest, ASettingChangedInAFrameIsSavedAtItsEnd) {
  // An unknown key is seeded so the test can tell whether a save rewrote the file and whether it
  // kept keys Settings does not model.
  put_file(data / "settings.json", R"({"unknownKey": true})");
  AppModel app = make();
  Settings before = app.settings;
  // Same settings as before: the file must stay byte for byte as written.
  app.save_if_changed(before);
  EXPECT_EQ(read_or_missing(data / "settings.json"), R"({"unknownKey": true})") << "nothing changed: nothing saved";

  app.settings.show_mode_indicator = !app.settings.show_mode_indicator;
  app.save_if_changed(before);
  // After a real change the file is rewritten, yet the unknown key survives next to the saved
  // fields.
  EXPECT_NE(read_or_missing(data / "settings.json").find("\"unknownKey\": true"), std::string::npos);
  EXPECT_EQ(Settings::parse_lenient(read_or_missing(data / "settings.json")), app.settings);

  before = app.settings;
  app.settings.screenshot_hotkey = "ctrl+q";  // the hotkey text alone is a change
  app.save_if_changed(before);
  EXPECT_EQ(Settings::parse_lenient(read_or_missing(data / "settings.json")).screenshot_hotkey, "ctrl+q");
}

TEST_F(ModelTest, UpdateCheckResultsBecomeDialogsAndOneCheckRunsAtATime) {
  AppModel app = make();
  app.start_update_check();
  // The second call comes while the first check is still running, so no second start is recorded.
  app.start_update_check();
  ASSERT_EQ(starts.checks.size(), 1u) << "two quick checks start one";
  // Nothing has been sent yet, so polling leaves the job running and shows no dialog.
  app.poll_jobs();
  EXPECT_TRUE(app.jobs_running());
  EXPECT_EQ(shown(app), "none");

  // A release equal to kVersion counts as up to date: a message is shown, the release and the fake
  // clock's time are saved as update state, and no update mark is set.
  starts.checks[0].send(release(std::string(kVersion)));
  app.poll_jobs();
  EXPECT_FALSE(app.jobs_running());
  EXPECT_EQ(shown(app), "message 已是最新版本: Tarnix输入法 0.3.20 是最新版本。");
  auto saved = desktop::update_state_load(data.path());
  ASSERT_TRUE(saved && saved->latest);
  EXPECT_EQ(saved->latest->version, "0.3.20");
  EXPECT_EQ(saved->checked_at, system.now);
  EXPECT_FALSE(app.update_mark());

  app.start_update_check();
  // A newer release opens the offer and turns the update mark on.
  starts.checks[1].send(release("0.4.0"));
  app.poll_jobs();
  EXPECT_EQ(shown(app), "offer 0.4.0");
  EXPECT_TRUE(app.update_mark());

  app.start_update_check();
  // A string result is the failure's text, quoted inside the error message.
  starts.checks[2].send(std::string("网络不通（timed out）"));
  app.poll_jobs();
  EXPECT_EQ(shown(app), "message 检查更新失败: 网络不通（timed out）。请检查网络后重试。");

  // A job that ends without a result is dropped without a word.
  app.start_update_check();
  // Dropping the only sender ends the job with no value; the model stops it and keeps the previous
  // dialog unchanged.
  starts.checks.pop_back();
  app.poll_jobs();
  EXPECT_FALSE(app.jobs_running());
  EXPECT_EQ(shown(app), "message 检查更新失败: 网络不通（timed out）。请检查网络后重试。");
}

TEST_F(ModelTest, TheUpdateOfferStartsTheDownloadWhoseEndReplacesItsDialog) {
  AppModel app = make();
  // fake_update installs a known release; the download address is derived from its version.
  app.fake_update("0.9.0");
  app.show_offer();
  EXPECT_EQ(shown(app), "offer 0.9.0");
  EXPECT_EQ(app.update.latest->url, "https://tarnix.invalid/files/Kovra-Windows-Setup-0.9.0.exe");
  // Settling the offer with a Downloading follow-up starts exactly one download, of the offered
  // release.
  draw_dialog(app, DialogOutcome{true, dialog::Downloading{"0.9.0", 0, 9400000}});
  ASSERT_EQ(starts.downloads.size(), 1u);
  EXPECT_EQ(shown(app), "downloading 0.9.0 0/9400000");

  // Progress replaces both counts: the total from the job (10485760) overrides the 9400000 from
  // the follow-up.
  starts.downloads[0].second.send(DownloadProgress{5242880, 10485760});
  app.poll_jobs();
  EXPECT_EQ(shown(app), "downloading 0.9.0 5242880/10485760");
  // A running download's dialog stays open when a close is requested with false.
  EXPECT_FALSE(closes_on_request(*app.dialog(), false)) << "a click outside does not close it";

  // A failed finish replaces the progress dialog with the reason and ends the job.
  starts.downloads[0].second.send(DownloadFinished{false, "校验失败"});
  app.poll_jobs();
  EXPECT_EQ(shown(app), "message 下载失败: 校验失败。请稍后再试。");
  EXPECT_FALSE(app.jobs_running());

  // A downloading follow-up of any other dialog is dropped.
  draw_dialog(app, DialogOutcome{true, dialog::Downloading{"0.9.0", 0, 1}});
  EXPECT_EQ(starts.downloads.size(), 1u);
  EXPECT_EQ(shown(app), "none");

  app.show_offer();
  draw_dialog(app, DialogOutcome{true, dialog::Downloading{"0.9.0", 0, 9400000}});
  // With the fake system refusing to open files, a finished download cannot launch its installer;
  // the message names the file's path so it can be run by hand, and the app stays open.
  system.opens = false;
  starts.downloads[1].second.send(DownloadFinished{true, "C:\\Temp\\setup.exe"});
  app.poll_jobs();
  EXPECT_EQ(shown(app), "message 没有开始安装: 需要管理员权限。也可以双击 C:\\Temp\\setup.exe 安装。");
  EXPECT_FALSE(app.exit_requested());

  app.show_offer();
  draw_dialog(app, DialogOutcome{true, dialog::Downloading{"0.9.0", 0, 9400000}});
  // When the installer opens, the model asks to exit.
  system.opens = true;
  starts.downloads[2].second.send(DownloadFinished{true, "C:\\Temp\\setup.exe"});
  app.poll_jobs();
  EXPECT_TRUE(app.exit_requested());
}

TEST_F(ModelTest, DialogsSettleByKeepOpenAndFollowUp) {
  AppModel app = make();
  app.open_dialog(dialog::Message{"a", "b"});
  // A default outcome keeps the dialog open; {false, nullopt} closes it.
  draw_dialog(app, DialogOutcome{});
  EXPECT_EQ(shown(app), "message a: b") << "kept open";
  draw_dialog(app, DialogOutcome{false, std::nullopt});
  EXPECT_EQ(shown(app), "none") << "closed";

  // A dialog opened while another was drawn stays, follow-up or not.
  app.open_dialog(dialog::Busy{"正在导入…"});
  // The Busy dialog asked to stay, but the message opened during its frame takes its place.
  draw_dialog(app, DialogOutcome{true, std::nullopt}, {intent::Open{dialog::Message{"导入完成", "1 个词"}}});
  EXPECT_EQ(shown(app), "message 导入完成: 1 个词");
  // An opened dialog also wins over a follow-up.
  draw_dialog(app, DialogOutcome{true, dialog::Busy{"x"}}, {intent::Open{dialog::Message{"opened", ""}}});
  EXPECT_EQ(shown(app), "message opened: ");
  // Closing with a follow-up shows the follow-up.
  draw_dialog(app, DialogOutcome{false, dialog::Busy{"正在分析文档…"}});
  EXPECT_EQ(shown(app), "busy 正在分析文档…");

  // A Busy dialog closes with false; for the Feedback form the flag's value decides.
  EXPECT_TRUE(closes_on_request(dialog::Busy{}, false)) << "Escape closes a busy dialog";
  EXPECT_TRUE(closes_on_request(dialog::Feedback{}, false));
  EXPECT_FALSE(closes_on_request(dialog::Feedback{}, true));
}

TEST_F(ModelTest, NavigationDropsTheCachedStatistics) {
  AppModel app = make(Page::Stats);
  app.stats = CachedStats{};
  // Navigating clears the cached statistics even when the target is the current page, so the page
  // reads them again.
  app.apply(intent::Navigate{Page::Stats});
  EXPECT_FALSE(app.stats) << "also when the page was already shown";
  EXPECT_EQ(app.page, Page::Stats);
}

TEST_F(ModelTest, OpenModes) {
  AppModel app = make(Page::Stats);
  // Each mode name picks a page and maybe an action: "update" moves to About and starts a check,
  // "feedback" opens the Feedback form (index 4), "user-dict" moves to Library and opens the
  // dialog at index 7, and an unknown name changes nothing.
  app.apply_open_mode("update");
  EXPECT_EQ(app.page, Page::About);
  EXPECT_EQ(starts.checks.size(), 1u);
  app.apply_open_mode("feedback");
  EXPECT_EQ(shown(app), "dialog #4");
  app.apply_open_mode("user-dict");
  EXPECT_EQ(app.page, Page::Library);
  EXPECT_EQ(shown(app), "dialog #7");
  app.apply_open_mode("other");
  EXPECT_EQ(app.page, Page::Library);
}

TEST_F(ModelTest, AnOfferNeedsAKnownRelease) {
  AppModel app = make();
  // No release is known yet, so no offer can be shown.
  app.show_offer();
  EXPECT_EQ(shown(app), "none");
}

TEST_F(ModelTest, FeedbackIsCheckedSentAndItsResultShown) {
  AppModel app = make();
  // After trimming, "好" is refused with an error and no upload starts; "好的" below is accepted.
  app.feedback.message = "  好 ";
  app.submit_feedback();
  EXPECT_EQ(app.feedback.error.value_or(""), "请写一下遇到的问题。");
  EXPECT_TRUE(starts.uploads.empty());

  app.feedback.message = " 好的 ";
  app.feedback.app = " 微信 ";
  app.submit_feedback();
  ASSERT_EQ(starts.uploads.size(), 1u);
  const FeedbackPayload& p = starts.uploads[0].first;
  // The payload carries trimmed texts, the version followed by the platform, and diagnostics made
  // with a 400000 budget.
  EXPECT_EQ(p.message, "好的");
  EXPECT_EQ(p.app, "微信");
  EXPECT_EQ(p.version, "0.3.20 · windows");
  EXPECT_EQ(p.diagnostics, "diag 400000");
  EXPECT_TRUE(app.feedback.sending);

  // A failed upload clears sending and shows its reason inside the form, leaving the untrimmed
  // texts in place so the user can retry.
  starts.uploads[0].second.send(FeedbackResult{false, "网络不通"});
  app.poll_jobs();
  EXPECT_FALSE(app.feedback.sending);
  EXPECT_EQ(app.feedback.error.value_or(""), "提交失败：网络不通。填写的内容还在，请检查网络后重试。");
  EXPECT_EQ(app.feedback.message, " 好的 ") << "the form keeps its texts";

  // Without attach the diagnostics are empty; success then clears the message, sets attach back on
  // and shows a thank-you dialog.
  app.feedback.attach = false;
  app.submit_feedback();
  EXPECT_EQ(starts.uploads[1].first.diagnostics, "");
  starts.uploads[1].second.send(FeedbackResult{true, ""});
  app.poll_jobs();
  EXPECT_EQ(app.feedback.message, "");
  EXPECT_TRUE(app.feedback.attach);
  EXPECT_EQ(shown(app), "message 反馈已提交，谢谢！: 我们会尽快处理。留了联系方式的话，会联系你。");
}

// ---- confirmed actions ----

// The confirm dialog's button: the action runs, then "完成" follows unless
// the action opened a dialog of its own.
std::string confirm_and_run(AppModel& app, ConfirmAction action) {
  // Plays the confirm button's frame: confirm_action opens the Confirm dialog, take_dialog removes
  // it, the Run intent does the work, and settle offers "完成" as the follow-up. Because a dialog
  // opened during the frame outranks a follow-up, the result is "完成" on success or the action's
  // own message otherwise.
  app.confirm_action(action);
  auto d = app.take_dialog();
  app.apply(intent::Run{action});
  app.settle_dialog(std::move(*d), DialogOutcome{true, dialog::Message{"完成", "已经处理好了。"}});
  return shown(app);
}

TEST_F(ModelTest, ConfirmationTexts) {
  AppModel app = make();
  // Each action has its own title and button text.
  app.confirm_action(ConfirmAction::ClearLearned);
  EXPECT_EQ(shown(app), "confirm 清除学习记录？ [清除]");
  app.confirm_action(ConfirmAction::Uninstall);
  EXPECT_EQ(shown(app), "confirm 卸载 Tarnix输入法？ [卸载]");
}

TEST_F(ModelTest, RestoreDefaultsRewritesTheFileKeepingUnknownKeys) {
  put_file(data / "settings.json", R"({"fullWidth": true, "fromElsewhere": 1})");
  AppModel app = make();
  // The defaults apply both in memory and on disk, the unknown key is kept, and no request goes to
  // the server.
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::RestoreDefaults), "message 完成: 已经处理好了。");
  EXPECT_EQ(app.settings, Settings{});
  const std::string text = read_or_missing(data / "settings.json");
  EXPECT_NE(text.find("\"fromElsewhere\": 1"), std::string::npos);
  EXPECT_EQ(Settings::parse_lenient(text), Settings{});
  EXPECT_TRUE(server.requests.empty()) << "nothing is sent to the server";
}

TEST_F(ModelTest, RestoreDefaultsAlsoResetsWhatAShortcutChangedOnDisk) {
  const platform::Path path = data / "settings.json";
  put_file(path, R"({"fullWidth": true, "traditionalOutput": false, "fromElsewhere": 1})");
  AppModel app = make();
  // The server writes back Ctrl+Shift+F while the window is open: a key that
  // was at its default when the window read the file.
  put_file(path, R"({"fullWidth": true, "traditionalOutput": true, "fromElsewhere": 1, "serverOnly": 2})");
  auto meta = platform::file_meta(path);
  ASSERT_TRUE(meta);
  // The modification time is moved 5000 ms later, passed in nanoseconds, so the model sees the
  // file as newer than its copy; a falsy return means the call succeeded.
  ASSERT_FALSE(platform::set_file_mtime(path, (meta->mtime_ms + 5000) * 1000000));
  confirm_and_run(app, ConfirmAction::RestoreDefaults);
  EXPECT_EQ(app.settings, Settings{});
  const std::string text = read_or_missing(path);
  // Even the key changed on disk, which the model had read at its default, is written back as the
  // default, while both foreign keys remain.
  EXPECT_EQ(Settings::parse_lenient(text), Settings{}) << text;
  EXPECT_NE(text.find("\"serverOnly\": 2"), std::string::npos) << text;
  EXPECT_NE(text.find("\"fromElsewhere\": 1"), std::string::npos) << text;

  // Later saves merge again: a shortcut's change survives the user's next one.
  std::string shortcut = text;
  // "\"fullWidth\": false" is 18 characters, so the replace swaps exactly that entry for its true
  // form.
  const std::size_t at = shortcut.find("\"fullWidth\": false");
  ASSERT_NE(at, std::string::npos);
  put_file(path, shortcut.replace(at, 18, "\"fullWidth\": true"));
  meta = platform::file_meta(path);
  ASSERT_FALSE(platform::set_file_mtime(path, (meta->mtime_ms + 5000) * 1000000));
  app.settings.traditional_output = true;
  // The save merges with the newer file: the on-disk fullWidth survives next to the user's
  // traditionalOutput change.
  ASSERT_TRUE(app.save_settings());
  const Settings after = Settings::parse_lenient(read_or_missing(path));
  EXPECT_TRUE(after.full_width);
  EXPECT_TRUE(after.traditional_output);
}

// settings.json cannot be written while "settings.json.tmp" is a folder.
class FailingSave : public ModelTest {
 protected:
  // A folder at the temporary file's path makes every save fail until unblock removes it.
  void block() { std::filesystem::create_directories(data / "settings.json.tmp"); }
  void unblock() { std::filesystem::remove(data / "settings.json.tmp"); }
  // A change of the user's at the end of a frame.
  static void change(AppModel& app) {
    const Settings before = app.settings;
    app.settings.show_mode_indicator = !app.settings.show_mode_indicator;
    app.save_if_changed(before);
  }
  // Collapses the failure message to "failure" when it has the fixed head and tail with a
  // non-empty middle, the system's own error text, whose wording the test does not fix.
  std::string failure_shown(const AppModel& app) {
    const std::string head = "message 设置没有保存: 无法写入 settings.json（cannot write " +
                             platform::path_to_utf8(data / "settings.json.tmp") + ": ";
    const std::string tail = "）。窗口里的改动还在，下次更改设置时会再试。";
    const std::string text = shown(app);
    if (text.size() > head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail)) return "failure";
    return text;
  }
};

TEST_F(FailingSave, IsToldOnceWhenARunOfFailuresBegins) {
  AppModel app = make();
  block();
  change(app);
  EXPECT_EQ(failure_shown(app), "failure") << "the reason, the system's words included";
  draw_dialog(app, DialogOutcome{false, std::nullopt});
  // A second failure in the same run of failures stays silent.
  change(app);
  EXPECT_EQ(shown(app), "none") << "the same run";

  unblock();
  // A successful save ends the run and writes the current settings.
  change(app);
  EXPECT_EQ(shown(app), "none");
  EXPECT_EQ(Settings::parse_lenient(read_or_missing(data / "settings.json")), app.settings);
  block();
  change(app);
  // The first failure after a success starts a new run and is shown again.
  EXPECT_EQ(failure_shown(app), "failure") << "a new run";
  draw_dialog(app, DialogOutcome{false, std::nullopt});

  // Restoring the defaults tells its own failure, not "完成".
  unblock();
  change(app);
  block();
  // The failed save takes the place of the "完成" follow-up.
  confirm_and_run(app, ConfirmAction::RestoreDefaults);
  EXPECT_EQ(failure_shown(app), "failure");
}

TEST_F(FailingSave, WaitsForTheDialogTheUserHasOpen) {
  AppModel app = make();
  app.feedback.message = "候选窗不见了";
  app.open_dialog(dialog::Feedback{});
  block();
  change(app);
  // A failure during an open form does not replace it; it waits until the form closes.
  EXPECT_EQ(shown(app), "dialog #4") << "the form stays";
  draw_dialog(app, DialogOutcome{});
  EXPECT_EQ(shown(app), "dialog #4");
  draw_dialog(app, DialogOutcome{false, std::nullopt});
  EXPECT_EQ(failure_shown(app), "failure") << "once it has closed";
  draw_dialog(app, DialogOutcome{false, std::nullopt});

  // Saved meanwhile: there is nothing left to tell.
  unblock();
  change(app);
  block();
  // This failure waits behind the form, but the save just after succeeds, so once the form closes
  // there is nothing to show.
  app.open_dialog(dialog::Feedback{});
  change(app);
  unblock();
  change(app);
  draw_dialog(app, DialogOutcome{false, std::nullopt});
  EXPECT_EQ(shown(app), "none");
}

class LearnedData : public ModelTest {
 protected:
  void SetUp() override {
    // One automatically learned and one hand-added phrase, plus a frequency file and a statistics
    // file.
    put_file(data / "user_dict.tsv",
             "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource\n"
             "phrase\twqvb\t你好\t3\t1700000000\tauto\n"
             "phrase\tggtt\t手动词\t1\t1700000000\tmanual\n");
    put_file(data / "wubi_user_freq.tsv", "wqvb\t你好\t2\t1700000000\n");
    put_file(data / "stats.json", R"({"2025-01-01":{"keys":10,"hanzi":5}})");
  }
  bool untouched() {
    // The dictionary is only checked for the learned phrase; the other two files must match
    // exactly.
    return read_or_missing(data / "wubi_user_freq.tsv") == "wqvb\t你好\t2\t1700000000\n" &&
           read_or_missing(data / "user_dict.tsv").find("你好") != std::string::npos &&
           read_or_missing(data / "stats.json") == R"({"2025-01-01":{"keys":10,"hanzi":5}})";
  }
};

TEST_F(LearnedData, ClearLearnedWithoutAServerClearsHere) {
  AppModel app = make();
  // The server is not running in this fixture, so the model clears the files itself: learned
  // entries go, hand-added ones stay, and the frequency file loses the phrase.
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::ClearLearned), "message 完成: 已经处理好了。");
  const std::string dict = read_or_missing(data / "user_dict.tsv");
  EXPECT_EQ(dict.find("你好"), std::string::npos) << dict;
  EXPECT_NE(dict.find("手动词"), std::string::npos) << "words added by hand stay";
  EXPECT_EQ(read_or_missing(data / "wubi_user_freq.tsv").find("你好"), std::string::npos);
  // The single connect attempt used a 0.5 timeout.
  ASSERT_EQ(server.connect_timeouts.size(), 1u);
  EXPECT_EQ(server.connect_timeouts[0], 0.5);
}

TEST_F(LearnedData, ClearLearnedWithAServerLeavesTheFilesToIt) {
  server.mode = FakeServer::Mode::Answers;
  server.answer = ipc::RespOk{};
  AppModel app = make();
  // A running server that answers Ok does the clearing itself, so the files are left alone and one
  // request naming the action is sent as a JSON string.
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::ClearLearned), "message 完成: 已经处理好了。");
  EXPECT_TRUE(untouched());
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0], "\"ClearLearned\"");
}

TEST_F(LearnedData, AFailureIsShownAndNeverAsDone) {
  struct Case {
    FakeServer::Mode mode;
    std::optional<ipc::Response> answer;
    ConfirmAction action;
    const char* shown;
  } cases[] = {
      {FakeServer::Mode::Answers, ipc::RespText{"保存失败：disk full"}, ConfirmAction::ClearLearned,
       "message 没有清除学习记录: 输入法没能保存清除后的学习记录（保存失败：disk full）。"},
      {FakeServer::Mode::Silent, std::nullopt, ConfirmAction::ClearLearned,
       "message 没有清除学习记录: 输入法没有响应，学习记录可能没有清除，请稍后再试（timed out）。"},
      {FakeServer::Mode::Busy, std::nullopt, ConfirmAction::ClearLearned,
       "message 没有清除学习记录: 输入法没有响应，学习记录可能没有清除，请稍后再试（all pipe instances are busy）。"},
      {FakeServer::Mode::Silent, std::nullopt, ConfirmAction::ResetStats,
       "message 没有清除统计: 输入法没有响应，统计可能没有清除，请稍后再试（timed out）。"},
      {FakeServer::Mode::Answers, ipc::RespText{"保存失败：x"}, ConfirmAction::ResetStats,
       "message 没有清除统计: 输入法没能保存清除后的统计（保存失败：x）。"},
  };
  // Each case builds a fresh model, so one case's state cannot affect the next; a text answer
  // means the server failed to save, while silence and busy mean no reply, and in every case the
  // files stay as seeded.
  for (const Case& c : cases) {
    server.mode = c.mode;
    server.answer = c.answer;
    AppModel app = make();
    EXPECT_EQ(confirm_and_run(app, c.action), c.shown);
    EXPECT_TRUE(untouched()) << c.shown;
  }
}

TEST_F(LearnedData, ResetStatsResetsTheFileOnlyWithoutAServer) {
  server.mode = FakeServer::Mode::Answers;
  server.answer = ipc::RespOk{};
  AppModel app = make();
  app.stats = CachedStats{};
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::ResetStats), "message 完成: 已经处理好了。");
  EXPECT_TRUE(untouched());
  // The cached statistics are dropped even when the server did the reset.
  EXPECT_FALSE(app.stats) << "the page reads the statistics again";
  EXPECT_EQ(server.requests.back(), "\"ResetStats\"");

  server.mode = FakeServer::Mode::NotRunning;
  // Without a server the model writes an empty JSON object itself.
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::ResetStats), "message 完成: 已经处理好了。");
  EXPECT_EQ(read_or_missing(data / "stats.json"), "{}");

  // A missing stats.json becomes an empty one.
  std::filesystem::remove(data / "stats.json");
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::ResetStats), "message 完成: 已经处理好了。");
  EXPECT_EQ(read_or_missing(data / "stats.json"), "{}");
}

TEST_F(ModelTest, UninstallRunsOnlyTheProgramFoldersUninstaller) {
  AppModel app = make();
  // With no known program folder nothing is launched, not even from the working folder.
  system.dir.reset();
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::Uninstall),
            "message 没有开始卸载: 找不到输入法的安装文件夹。可以在「设置 → 应用」里卸载 Tarnix输入法。");
  EXPECT_TRUE(system.opened.empty()) << "nothing runs from the working folder";

  system.dir = data.path() / "program";
  // The uninstaller cannot be opened, so a message is shown and the app stays open.
  system.opens = false;
  EXPECT_EQ(confirm_and_run(app, ConfirmAction::Uninstall),
            "message 没有开始卸载: 需要管理员权限。也可以在「设置 → 应用」里卸载 Tarnix输入法。");
  EXPECT_FALSE(app.exit_requested());

  system.opens = true;
  confirm_and_run(app, ConfirmAction::Uninstall);
  EXPECT_TRUE(app.exit_requested());
  // Success launches uninstall.exe from the program folder and requests exit.
  EXPECT_EQ(system.opened.back(), data.path() / "program" / "uninstall.exe");
}

TEST_F(ModelTest, TextRequestsGiveTheTextOfATextAnswerOnly) {
  server.mode = FakeServer::Mode::Answers;
  server.answer = ipc::RespText{"{\"total\":0}"};
  // Only a RespText answer yields text; Ok, silence and a missing server all give no value.
  EXPECT_EQ(server_request_text(server, ipc::ReqTelemetryPreview{}).value_or("none"), "{\"total\":0}");
  server.answer = ipc::RespOk{};
  EXPECT_FALSE(server_request_text(server, ipc::ReqTelemetryPreview{}));
  server.mode = FakeServer::Mode::Silent;
  EXPECT_FALSE(server_request_text(server, ipc::ReqTelemetryPreview{}));
  server.mode = FakeServer::Mode::NotRunning;
  EXPECT_FALSE(server_request_text(server, ipc::ReqTelemetryPreview{}));
}

TEST(LocalModelDirs, AnUnknownProgramFolderIsNotTheWorkingFolder) {
  const platform::Path data("data");
  // A missing or empty program folder adds nothing; a non-empty one follows the data folder's
  // models directory.
  EXPECT_EQ(local_model_dirs(data, std::nullopt), std::vector<platform::Path>{data / "models"});
  EXPECT_EQ(local_model_dirs(data, platform::Path()), std::vector<platform::Path>{data / "models"});
  EXPECT_EQ(local_model_dirs(data, platform::Path("prog")), (std::vector<platform::Path>{data / "models", "prog"}));
}

TEST(Explorer, ArgumentsSelectAnExistingFileOrOpenItsFolder) {
  ScratchFolder dir("explorer");
  const auto file = dir.file("vocab.tsv", "x");
  const std::string folder = platform::path_to_utf8(dir.path());
  // An existing file is selected, a missing file in an existing folder opens the folder, and a
  // missing folder gives no arguments.
  EXPECT_EQ(explorer_select_arguments(file), "/select,\"" + platform::path_to_utf8(file) + "\"");
  EXPECT_EQ(explorer_select_arguments(dir / "missing.tsv"), "\"" + folder + "\"");
  EXPECT_EQ(explorer_select_arguments(dir / "no" / "such.tsv"), "");
  // The trailing backslash is doubled so it cannot escape the closing quote on the command line;
  // paths with a quote or a newline are refused with an empty result.
  EXPECT_EQ(explorer_folder_arguments(platform::Path("C:\\Users\\a b\\")), "\"C:\\Users\\a b\\\\\"");
  EXPECT_EQ(explorer_folder_arguments(platform::Path("a\"b")), "");
  EXPECT_EQ(explorer_folder_arguments(platform::Path("a\nb")), "");
}

}  // namespace
}  // namespace kovra::settings
