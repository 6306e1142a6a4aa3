/*
 * AppModel holds the settings window's state: the loaded settings, the current page, one pending
 * dialog, and at most one library job and one network job whose channel answers are collected by
 * poll_jobs each frame. UI intents enter through apply and are dispatched to navigation,
 * confirmations, confirmed actions, page buttons and dialogs. Drawing code takes the pending
 * dialog with take_dialog and returns it through settle_dialog, and any dialog opened in between
 * wins over keeping the drawn one. Settings changes are saved through file_, and a run of failed
 * saves reports one message that waits until no dialog is pending. Switch values shared with
 * switch_home are offered after saves and adopted by take_switches.
 */
#include "settings/model.h"

#include <algorithm>

#include "kovra/base/text.h"
#include "kovra/base/version.h"
#include "kovra/lexicon/gloss.h"
#include "settings/diagnostics.h"

namespace kovra::settings {
namespace {

// Replaces only the first "{}"; a pattern without one comes back unchanged, and a second "{}"
// stays literal. Example: fill("{}。请稍后再试。", "超时") gives "超时。请稍后再试。".
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Sample notes that fake_update appends after its heading line; the leading blank lines separate
// them from that heading.
constexpr std::string_view kSampleNotes =
    "\n\n**更快、更稳**\n- 候选窗打开更快\n- 拼音整句更准\n\n**修复**：偶尔丢失自动造的词\n\n"
    "**安装**：下载后双击安装，学习记录会保留";

}  // namespace

// Every enumerator returns literal title, body and button texts, which confirm_action copies into
// a Confirm dialog.
ConfirmTexts confirm_texts(ConfirmAction action) {
  switch (action) {
    case ConfirmAction::RestoreDefaults:
      return {"恢复默认设置？", "所有设置恢复为默认值，学习记录不受影响。", "恢复默认"};
    case ConfirmAction::ClearLearned:
      return {"清除学习记录？", "选词顺序恢复为码表默认，自动造的词和拼音词被删除；手动添加的词保留。", "清除"};
    case ConfirmAction::ResetStats:
      return {"清除输入统计？", "所有统计数据将被删除。", "清除"};
    case ConfirmAction::Uninstall:
      return {"卸载 Tarnix输入法？", "将删除输入法并从输入法列表移除，需要管理员权限。学习到的词频和日志会保留。",
              "卸载"};
  }
  // Reached only for a value outside the enumerators, which gets empty texts.
  return {"", "", ""};
}

// The dialog's dismissal trait decides, and feedback_sending matters only for UnlessSending, so
// such a dialog stays open while a feedback upload is in flight.
bool closes_on_request(const Dialog& dialog, bool feedback_sending) {
  switch (dialog_traits(dialog).dismissal) {
    case Dismissal::Always:
      return true;
    case Dismissal::Never:
      return false;
    case Dismissal::UnlessSending:
      return !feedback_sending;
  }
  // A Dismissal value outside the three cases closes the dialog.
  return true;
}

// file_ is initialised from data_dir_ after data_dir_ has taken the moved path, so data_dir_ must
// be declared before file_ in the class.
AppModel::AppModel(platform::Path data_dir, Page start, Services services, bool details_shown)
    : page(start),
      details(details_shown),
      data_dir_(std::move(data_dir)),
      services_(std::move(services)),
      file_(data_dir_ / "settings.json") {
  settings = file_.loaded();
  // Only the number of entries in the vocabulary book is kept; the book itself is not stored.
  vocab_count = VocabBook::load(data_dir_ / "vocab.tsv").entries().size();
  // A missing or unreadable update state starts as a default UpdateState, with no latest release.
  update = desktop::update_state_load(data_dir_).value_or(desktop::UpdateState{});
}

// ---- the frame ----

void AppModel::poll_jobs() {
  // Both slots are polled every frame; if both answer in one frame, the network job's dialog
  // replaces the library job's.
  poll_library_job();
  poll_net_job();
}

namespace {

// A library job answers once: its answer, or its end without one, frees the
// slot; `on_answer` runs after the slot is free.
template <typename Job, typename Result, typename OnAnswer>
void poll_once(LibraryJob& slot, OnAnswer on_answer) {
  auto* job = std::get_if<Job>(&slot);
  if (!job) return;
  Result r;
  // Empty keeps the job; Message and Closed both free the slot, and only Message runs on_answer.
  const Poll p = job->rx.poll(r);
  if (p == Poll::Empty) return;
  slot = std::monostate{};
  if (p == Poll::Message) on_answer(std::move(r));
}

}  // namespace

// Both calls look at the same slot, which holds at most one job kind, so the call for the other
// kind returns at once.
void AppModel::poll_library_job() {
  poll_once<DiscoverJob, DiscoveryResult>(library_job, [&](DiscoveryResult r) {
    // The result is kept only while a DiscoveryState exists (the DiscoverWords button creates
    // one); the Discover dialog reopens either way.
    if (discovery) discovery->result = std::move(r);
    open_dialog(dialog::Discover{});
  });
  poll_once<ImportJob, ImportResult>(library_job, [&](ImportResult r) {
    open_dialog(dialog::Message{r.title, r.text});
  });
}

void AppModel::poll_net_job() {
  // net_job is emptied first and put back only where the job must keep running, so every return
  // that does not restore it drops the job.
  NetJob job = std::exchange(net_job, std::monostate{});
  if (auto* check = std::get_if<UpdateCheckJob>(&job)) {
    UpdateCheckResult r;
    Poll p = check->rx.poll(r);
    // Closed drops the check without any message; only Message goes on.
    if (p == Poll::Empty) net_job = std::move(job);
    if (p != Poll::Message) return;
    if (auto* error = std::get_if<std::string>(&r)) {
      open_dialog(dialog::Message{"检查更新失败", fill("{}。请检查网络后重试。", *error)});
      return;
    }
    // A result that is not an error string is a Release.
    const auto& release = std::get<desktop::Release>(r);
    update.latest = release;
    update.checked_at = services_.system->now_unix();
    (void)desktop::update_state_save(update, data_dir_);
    // Only a version newer than kVersion becomes an offer; an equal or older one gets the
    // up-to-date message.
    if (desktop::version_newer(release.version, kVersion))
      open_dialog(dialog::UpdateOffer{release});
    else
      open_dialog(dialog::Message{"已是最新版本", fill("Tarnix输入法 {} 是最新版本。", kVersion)});
  } else if (auto* download = std::get_if<DownloadJob>(&job)) {
    DownloadEvent e;
    // Drains every queued event in one frame; progress events only update the Downloading dialog
    // when it is the pending dialog.
    for (;;) {
      Poll p = download->rx.poll(e);
      // A closed channel drops the job with no message.
      if (p == Poll::Closed) return;
      // Nothing more queued: leave the loop so the job is put back.
      if (p == Poll::Empty) break;
      if (auto* progress = std::get_if<DownloadProgress>(&e)) {
        if (dialog_)
          if (auto* d = std::get_if<dialog::Downloading>(&*dialog_)) {
            d->done = progress->done;
            d->total = progress->total;
          }
        continue;
      }
      // Any event that is not progress is the finish; path_or_error holds the installer path on
      // success and the error text on failure.
      const auto& finished = std::get<DownloadFinished>(e);
      if (!finished.ok) {
        open_dialog(dialog::Message{"下载失败", fill("{}。请稍后再试。", finished.path_or_error)});
      } else if (services_.system->shell_open(platform::path_from_utf8(finished.path_or_error))) {
        exit_requested_ = true;
      } else {
        open_dialog(
            dialog::Message{"没有开始安装", fill("需要管理员权限。也可以双击 {} 安装。", finished.path_or_error)});
      }
      return;
    }
    // Reached only through Empty, so the download keeps running.
    net_job = std::move(job);
  } else if (auto* upload = std::get_if<FeedbackJob>(&job)) {
    FeedbackResult r;
    Poll p = upload->rx.poll(r);
    // Still waiting: the job goes back and the form stays in its sending state.
    if (p == Poll::Empty) {
      net_job = std::move(job);
      return;
    }
    // Cleared for both an answer and a closed channel, so the form is usable again in either case.
    feedback.sending = false;
    if (p == Poll::Closed) return;
    if (r.ok) {
      // Success resets the whole form, clearing message, contact and app.
      feedback = FeedbackForm{};
      open_dialog(dialog::Message{"反馈已提交，谢谢！", "我们会尽快处理。留了联系方式的话，会联系你。"});
    } else {
      // Failure keeps the typed fields and shows the reason in the form instead of a dialog.
      feedback.error = fill("提交失败：{}。填写的内容还在，请检查网络后重试。", r.error);
    }
  }
}

// Each Intent alternative maps to one operation; an alternative not listed does nothing.
void AppModel::apply(const Intent& intent) {
  std::visit(
      [&](const auto& i) {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, intent::Navigate>) {
          navigate(i.page);
        } else if constexpr (std::is_same_v<T, intent::Confirm>) {
          confirm_action(i.action);
        } else if constexpr (std::is_same_v<T, intent::Run>) {
          run_action(i.action);
        } else if constexpr (std::is_same_v<T, intent::Open>) {
          open_dialog(i.dialog);
        } else if constexpr (std::is_same_v<T, intent::CheckUpdate>) {
          start_update_check();
        } else if constexpr (std::is_same_v<T, intent::ShowInExplorer>) {
          show_in_explorer(*services_.system, i.path);
        } else if constexpr (std::is_same_v<T, intent::OpenFolder>) {
          services_.system->start_explorer(explorer_folder_arguments(i.folder));
        } else if constexpr (std::is_same_v<T, intent::CopyText>) {
          services_.system->set_clipboard_text(i.text);
        } else if constexpr (std::is_same_v<T, intent::PageButton>) {
          page_action(i.action);
        }
      },
      intent);
}

// Hands the pending dialog to the drawing code and empties dialog_; from here until settle_dialog,
// open_dialog records that something new was opened.
std::optional<Dialog> AppModel::take_dialog() {
  drawing_ = true;
  opened_while_drawing_ = false;
  return std::exchange(dialog_, std::nullopt);
}

// The drawn dialog comes back with the outcome of its frame; flags are read and reset first so
// later opens count as normal.
void AppModel::settle_dialog(Dialog drawn, DialogOutcome outcome) {
  const bool opened = opened_while_drawing_;
  drawing_ = false;
  opened_while_drawing_ = false;
  // Without a follow-up the drawn dialog stays only if it asks to and nothing was opened while
  // drawing; otherwise it is dropped.
  if (!outcome.follow_up) {
    if (outcome.keep_open && !opened) dialog_ = std::move(drawn);
  } else if (std::holds_alternative<dialog::Downloading>(*outcome.follow_up)) {
    // Only the update offer starts a download.
    if (auto* offer = std::get_if<dialog::UpdateOffer>(&drawn)) start_download(offer->release);
  } else if (!opened) {
    // Any other follow-up replaces the drawn dialog unless a dialog opened during drawing, which
    // then wins.
    dialog_ = std::move(*outcome.follow_up);
  }
  // A held save-failure message is shown only when no dialog remains pending.
  if (!dialog_ && save_message_) dialog_ = std::move(*std::exchange(save_message_, std::nullopt));
}

// Works on a copy: each row kept in settings takes the value switch_home reports now, and rows
// without a current choice keep theirs; with no switch_home the copy is unchanged.
Settings AppModel::with_home_switches(Settings s) const {
  if (!services_.switch_home) return s;
  const double now = services_.system->now_unix();
  for (const SwitchRow& row : kSwitchRows) {
    if (!row.kept_in_settings()) continue;
    if (std::optional<Choice> c = services_.switch_home->current(row.id, now)) row.set(s, c->on);
  }
  return s;
}

void AppModel::take_switches() {
  // Forgetting what was offered lets later changes be offered again even when the same value was
  // offered before.
  offered_ = {};
  settings = with_home_switches(std::move(settings));
}

// Only a real change offers switches and saves; before lets offer_switches send just the rows that
// flipped.
void AppModel::save_if_changed(const Settings& before) {
  if (settings == before) return;
  offer_switches(before);
  (void)save_settings();
}

// True when switch_home reports a value that differs from the settings for some kept row.
bool AppModel::switches_moved() const { return !(with_home_switches(settings) == settings); }

void AppModel::offer_switches(const Settings& from) {
  if (!services_.switch_home) return;
  const double now = services_.system->now_unix();
  for (const SwitchRow& row : kSwitchRows) {
    if (!row.kept_in_settings()) continue;
    const bool on = row.in(settings);
    std::optional<bool>& offered = offered_[index_of(row.id)];
    // Skips rows unchanged since from and rows already offered with this value. Example: a row
    // going false to true is offered true once; an identical later offer is skipped through
    // offered_.
    if (on == row.in(from) || offered == on) continue;
    services_.switch_home->offer(row.id, Choice{on, now}, now);
    offered = on;
  }
}

// True while either slot holds a job.
bool AppModel::jobs_running() const {
  return !std::holds_alternative<std::monostate>(library_job) || !std::holds_alternative<std::monostate>(net_job);
}

// ---- operations ----

void AppModel::open_dialog(Dialog d) {
  // Replaces whatever dialog was pending.
  dialog_ = std::move(d);
  if (drawing_) opened_while_drawing_ = true;
}

void AppModel::navigate(Page p) {
  page = p;
  stats.reset();  // the statistics page reads its files again
}

void AppModel::confirm_action(ConfirmAction action) {
  ConfirmTexts t = confirm_texts(action);
  open_dialog(dialog::Confirm{t.title, t.text, t.button, action});
}

void AppModel::run_action(ConfirmAction action) {
  switch (action) {
    case ConfirmAction::RestoreDefaults: {
      // The old settings let offer_switches see which switch rows the reset flipped.
      const Settings old = settings;
      settings = Settings{};
      offer_switches(old);
      file_.write_whole_next();
      (void)save_settings();
      break;
    }
    case ConfirmAction::ClearLearned: {
      // Success opens nothing; only a failure shows its reason.
      MaintenanceOutcome o =
          clear_learned(*services_.server, data_dir_, services_.system->program_dir(), services_.system->now_unix());
      if (!o.done) open_dialog(dialog::Message{"没有清除学习记录", o.failure});
      break;
    }
    case ConfirmAction::ResetStats: {
      MaintenanceOutcome o = reset_stats(*services_.server, data_dir_);
      // The statistics cache is dropped even when the reset fails, so the page reads the files
      // again.
      stats.reset();
      if (!o.done) open_dialog(dialog::Message{"没有清除统计", o.failure});
      break;
    }
    case ConfirmAction::Uninstall: {
      // Only the uninstaller of the program's own folder; an unknown folder
      // must not become the working folder.
      auto dir = services_.system->program_dir();
      if (!dir || dir->empty()) {
        open_dialog(
            dialog::Message{"没有开始卸载", "找不到输入法的安装文件夹。可以在「设置 → 应用」里卸载 Tarnix输入法。"});
      } else if (services_.system->shell_open(*dir / "uninstall.exe")) {
        exit_requested_ = true;
      } else {
        open_dialog(dialog::Message{"没有开始卸载", "需要管理员权限。也可以在「设置 → 应用」里卸载 Tarnix输入法。"});
      }
      break;
    }
  }
}

void AppModel::start_update_check() {
  // Does nothing while any network job (check, download or upload) is held.
  if (!std::holds_alternative<std::monostate>(net_job)) return;
  auto [tx, rx] = make_channel<UpdateCheckResult>();
  // Without a check function the error string is queued at once, so the next poll shows it like
  // any failed check.
  if (services_.jobs.update_check)
    services_.jobs.update_check(std::move(tx));
  else
    tx.send(std::string("这个版本不能检查更新"));
  net_job = UpdateCheckJob{std::move(rx)};
}

// Sets dialog_ directly instead of through open_dialog, so opened_while_drawing_ stays unset;
// settle_dialog calls this while drawing, and its Downloading branch leaves dialog_ alone, so this
// dialog survives.
void AppModel::start_download(const desktop::Release& release) {
  auto [tx, rx] = make_channel<DownloadEvent>();
  // Without a download function a failed finish is queued, shown on the next poll.
  if (services_.jobs.download)
    services_.jobs.download(release, services_.temp_dir, std::move(tx));
  else
    tx.send(DownloadFinished{false, "这个版本不能下载更新"});
  net_job = DownloadJob{std::move(rx)};
  // Progress starts at zero of the release's stated size.
  dialog_ = dialog::Downloading{release.version, 0, release.size};
}

// An unknown mode leaves the page and dialogs as they are.
void AppModel::apply_open_mode(std::string_view mode) {
  if (mode == "user-dict") {
    page = Page::Library;
    open_user_dict();
  } else if (mode == "feedback") {
    page = Page::About;
    open_dialog(dialog::Feedback{});
  } else if (mode == "update") {
    page = Page::About;
    start_update_check();
  }
}

void AppModel::show_offer() {
  // Shows the stored release whether or not it is newer than kVersion.
  if (update.latest) open_dialog(dialog::UpdateOffer{*update.latest});
}

// Builds a release for the given version and stores it as the latest, without saving the update
// state; update_mark then depends only on the version comparison.
void AppModel::fake_update(std::string_view version) {
  desktop::Release r;
  r.version = std::string(version);
  r.url = services_.service_base + "/files/Kovra-Windows-Setup-" + r.version + ".exe";
  r.sha256 = std::string(64, '0');
  r.size = 9400000;
  r.notes = "## Tarnix输入法 " + r.version + std::string(kSampleNotes);
  update.latest = std::move(r);
}

// A message shorter than two characters after trimming is rejected with an error and nothing is
// sent.
void AppModel::submit_feedback() {
  std::string_view message = trim_white_space(feedback.message);
  if (char_count(message) < 2) {
    feedback.error = "请写一下遇到的问题。";
    return;
  }
  FeedbackPayload payload;
  payload.message = std::string(message);
  payload.app = std::string(trim_white_space(feedback.app));
  payload.contact = std::string(trim_white_space(feedback.contact));
  payload.version = std::string(kVersion) + " · windows";
  // Diagnostics are gathered only when the user chose to attach them.
  if (feedback.attach) payload.diagnostics = diagnostics(kFeedbackDiagnosticsBudget);
  // Sending is set before the job starts, so an UnlessSending dialog refuses to close until the
  // answer arrives.
  feedback.sending = true;
  feedback.error.reset();
  auto [tx, rx] = make_channel<FeedbackResult>();
  // Without a feedback function a failure is queued and reported in the form on the next poll.
  if (services_.jobs.feedback)
    services_.jobs.feedback(std::move(payload), std::move(tx));
  else
    tx.send(FeedbackResult{false, "这个版本不能提交反馈"});
  net_job = FeedbackJob{std::move(rx)};
}

std::string AppModel::diagnostics(std::size_t budget) const {
  // Empty when no diagnostics function is set.
  return services_.diagnostics ? services_.diagnostics(data_dir_, budget) : std::string();
}

Status AppModel::save_settings() {
  Status saved = file_.save(settings);
  // A success ends any run of failures and drops a message still waiting.
  if (saved) {
    save_failing_ = false;
    save_message_.reset();
    return saved;
  }
  // Only the first failure of a run produces a message; later ones return quietly until a save
  // succeeds.
  if (std::exchange(save_failing_, true)) return saved;
  const Error& e = saved.error();
  // The system code's text is added only when the error carries a code.
  const std::string reason = e.code ? e.message + ": " + e.code.message() : e.message;
  dialog::Message message{"设置没有保存",
                          fill("无法写入 settings.json（{}）。窗口里的改动还在，下次更改设置时会再试。", reason)};
  // A dialog the user has open may hold their work (a form, a choice, a
  // download's progress): the message waits for it to close. The
  // confirmation whose action saved is being drawn, not open: the message
  // takes the place of its "完成".
  if (dialog_)
    save_message_ = std::move(message);
  else
    open_dialog(std::move(message));
  return saved;
}

// A mark only for a stored release newer than the running version.
bool AppModel::update_mark() const { return update.latest && desktop::version_newer(update.latest->version, kVersion); }

std::optional<desktop::Release> AppModel::update_offer() const {
  if (update_mark()) return *update.latest;
  return std::nullopt;
}

void AppModel::click_version(double now) {
  // Flips details when version_click reports a run of quick clicks.
  if (version_click(version_clicks, now)) details = !details;
}

const CachedStats& AppModel::ensure_stats() {
  // Computed on first use and kept until navigate or a statistics reset clears it.
  if (!stats) stats = compute_stats(data_dir_, platform::standard_utc_offset_seconds(), services_.system->now_unix());
  return *stats;
}

void AppModel::page_action(PageAction action) {
  switch (action) {
    case PageAction::None:
      break;
    case PageAction::ManageUserDict:
      open_user_dict();
      break;
    case PageAction::ImportWords:
      pick_word_lists();
      break;
    case PageAction::ImportCodeTable:
      pick_code_tables();
      break;
    case PageAction::DiscoverWords:
      // Each opening starts a fresh discovery, dropping any earlier result.
      discovery = DiscoveryState{};
      open_dialog(dialog::Discover{});
      break;
    case PageAction::ExportAnki:
      export_vocab_book();
      break;
    case PageAction::ClearLearned:
      confirm_action(ConfirmAction::ClearLearned);
      break;
    case PageAction::ResetStats:
      confirm_action(ConfirmAction::ResetStats);
      break;
    case PageAction::RestoreDefaults:
      confirm_action(ConfirmAction::RestoreDefaults);
      break;
    case PageAction::Uninstall:
      confirm_action(ConfirmAction::Uninstall);
      break;
    case PageAction::ShowVocabBook:
      show_in_explorer(*services_.system, data_dir_ / "vocab.tsv");
      break;
    case PageAction::ShowNotice:
      // Without a known program folder there is nothing to show: the
      // working folder is not the program's.
      if (auto dir = services_.system->program_dir(); dir && !dir->empty())
        show_in_explorer(*services_.system, *dir / "NOTICE.txt");
      break;
    case PageAction::OpenLogFolder:
      services_.system->start_explorer(explorer_folder_arguments(log_folder()));
      break;
    case PageAction::CheckUpdate:
      // A known newer release is offered again without going to the network.
      if (auto offer = update_offer())
        open_dialog(dialog::UpdateOffer{std::move(*offer)});
      else
        start_update_check();
      break;
    case PageAction::PreviewUsage: {
      // No reply or an empty one gets a message instead of the preview.
      std::optional<std::string> text = server_request_text(*services_.server, ipc::ReqTelemetryPreview{});
      if (text && !text->empty())
        open_dialog(dialog::TelemetryPreview{std::move(*text)});
      else
        open_dialog(dialog::Message{"暂时看不到", "输入法还没在运行（打一个字再试）。"});
      break;
    }
    case PageAction::CopyDiagnostics:
      services_.system->set_clipboard_text(
          services_.diagnostics ? services_.diagnostics(data_dir_, kCopyDiagnosticsBudget) : std::string());
      open_dialog(dialog::Message{"诊断信息已复制", "可以粘贴到反馈里。"});
      break;
    case PageAction::Feedback:
      open_dialog(dialog::Feedback{});
      break;
  }
}

// ---- the library tools ----

LibraryAccess AppModel::library_access() const {
  LibraryAccess a;
  // Without a shared server the raw server pointer is wrapped with a deleter that does nothing, so
  // jobs never delete it; it must outlive them.
  a.server = services_.shared_server ? services_.shared_server
                                     : std::shared_ptr<ServerLink>(services_.server, [](ServerLink*) {});
  a.data_dir = data_dir_;
  a.program_dir = services_.system->program_dir();
  System* system = services_.system;
  // The clock captures the System pointer rather than the model.
  a.now = [system] { return system->now_unix(); };
  a.spawn = services_.spawn;
  return a;
}

void AppModel::open_user_dict() {
  // A fresh manager is filled before its dialog opens.
  user_dict = UserDictManager{};
  user_dict->refresh(library_access());
  open_dialog(dialog::UserDict{});
}

void AppModel::pick_word_lists() {
  WordListPick pick = settings::pick_word_lists(services_.pickers.pick_files);
  // With neither an import nor text, nothing opens.
  if (pick.import) {
    word_import = std::move(pick.import);
    open_dialog(dialog::ImportWords{});
  } else if (!pick.text.empty()) {
    open_dialog(dialog::Message{"没有可导入的词", std::move(pick.text)});
  }
}

void AppModel::pick_code_tables() {
  CodeTablePick pick = settings::pick_code_tables(services_.pickers.pick_files);
  if (pick.import) {
    code_table_import = std::move(pick.import);
    open_dialog(dialog::ImportCodeTable{});
  } else if (!pick.text.empty() || !pick.title.empty()) {
    open_dialog(dialog::Message{std::move(pick.title), std::move(pick.text)});
  }
}

bool AppModel::start_pending_word_import() {
  if (!word_import) return false;
  // The pending import is moved out and cleared, so a second call returns false.
  WordImport import = std::move(*std::exchange(word_import, std::nullopt));
  library_job = start_word_import(std::move(import.words), import.keep_unique, library_access());
  return true;
}

bool AppModel::start_pending_code_table_import() {
  if (!code_table_import) return false;
  CodeTableImport import = std::move(*std::exchange(code_table_import, std::nullopt));
  library_job = start_code_table_import(std::move(import.rows), library_access());
  return true;
}

std::vector<platform::Path> AppModel::pick_documents(bool folder) {
  // No picker yields an empty list.
  if (!services_.pickers.pick_files) return {};
  PickFilesRequest request;
  if (folder) {
    request.title = "选择文件夹";
    request.pick_folder = true;
  } else {
    request.title = "选择文档";
    request.filters = {{"文本文件", "*.txt;*.md;*.markdown;*.csv;*.tsv;*.log;*.srt;*.json;*.xml;*.tex;*.html;*.htm"},
                       {"所有文件", "*.*"}};
  }
  return services_.pickers.pick_files(request);
}

void AppModel::start_document_discovery(std::vector<platform::Path> paths) {
  library_job = start_discovery(std::move(paths), library_access());
}

void AppModel::export_vocab_book() {
  // A message appears only when the export returns text.
  if (std::optional<std::string> text = export_word_book(data_dir_, services_.pickers.pick_save_file))
    open_dialog(dialog::Message{"导出生词本", std::move(*text)});
}

}  // namespace kovra::settings
