// The settings window's application core: its state, the two job slots, the
// open dialog and how it is settled after each frame, the autosave of
// settings.json and the confirmed actions. No toolkit and no Windows header:
// the view (settings/view) draws it and the shell (settings/win) runs it.
//
// One frame, in order (AppView::frame does this):
//   poll_jobs()                      job results become dialogs, releases...
//   take_switches()                  the user's switches as they stand
//   before = settings                the copy the autosave compares with
//   draw the panels → apply(intents) the rows edit `settings` in place
//   take_dialog() → draw → apply(intents) → settle_dialog()
//   save_if_changed(before)          saves, and offers the switches changed
//   jobs_running()                   repaint every 100 ms while true
//   switches_moved()                 looked at while idle: a frame when true
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/update_state.h"
#include "ipc/switch_home.h"
#include "kovra/base/platform.h"
#include "kovra/records/settings.h"
#include "kovra/records/telemetry.h"
#include "settings/dialog.h"
#include "settings/imports.h"
#include "settings/intent.h"
#include "settings/jobs.h"
#include "settings/launch.h"
#include "settings/library_jobs.h"
#include "settings/pages.h"
#include "settings/server.h"
#include "settings/settings_file.h"
#include "settings/system.h"
#include "settings/user_dict.h"

namespace kovra::settings {

// What the core needs from outside; tests pass fakes.
struct Services {
  ServerLink* server = nullptr;
  // The same link for the library jobs, whose threads may outlive the
  // window; unset: `server`, which then must outlive every job.
  std::shared_ptr<ServerLink> shared_server;
  // The file dialogs of the library tools; unset ones pick nothing.
  Pickers pickers;
  // How a library job's thread is started; unset: a detached thread.
  SpawnJob spawn;
  System* system = nullptr;
  JobStarters jobs;
  // The diagnostics text of the data folder within a byte budget.
  std::function<std::string(const platform::Path& data_dir, std::size_t budget)> diagnostics;
  // The web service's origin (scheme and host): installer addresses start with it.
  std::string service_base = "https://tarnix.invalid";
  // The user's temporary folder, where a download goes.
  platform::Path temp_dir;
  // The home of the user's switches; unset: none, and a switch changed in
  // the window holds only once the server reads the file again.
  std::shared_ptr<ipc::SwitchHome> switch_home;
};

struct FeedbackForm {
  std::string message, app, contact;
  std::optional<std::string> error;
  bool attach = true;
  bool sending = false;
};

// Whether a close request (Escape, a click on the veil) closes the dialog,
// as its dismissal says; `feedback_sending`: the feedback form's report is
// on the way.
bool closes_on_request(const Dialog& dialog, bool feedback_sending);

class AppModel {
 public:
  AppModel(platform::Path data_dir, Page start, Services services, bool details);

  // ---- state the pages read and edit ----
  Settings settings;
  Page page;
  desktop::UpdateState update;
  std::size_t vocab_count = 0;
  bool hotkey_capturing = false;
  bool details = false;  // the about page's details section
  std::vector<double> version_clicks;
  FeedbackForm feedback;
  std::optional<CachedStats> stats;
  LibraryJob library_job;
  NetJob net_job;
  // The library tools' state while their dialogs are open.
  std::optional<UserDictManager> user_dict;
  std::optional<WordImport> word_import;
  std::optional<CodeTableImport> code_table_import;
  std::optional<DiscoveryState> discovery;

  const platform::Path& data_dir() const { return data_dir_; }
  const json::Value& raw_settings() const { return file_.object(); }

  // ---- the frame ----
  // Takes what the jobs sent, without waiting.
  void poll_jobs();
  void apply(const Intent& intent);
  // The open dialog leaves the state while it is drawn; a dialog opened
  // meanwhile (by an intent) counts as opened during the drawing.
  std::optional<Dialog> take_dialog();
  void settle_dialog(Dialog drawn, DialogOutcome outcome);
  // The home's choice of each switch that settings.json keeps, taken into
  // `settings`: a key in another application shows here as it stands. Not
  // the user's change in this window, so it comes before `before`.
  void take_switches();
  // Saves when `settings` differs from `before` in any key, and offers the
  // home the switches that differ, as chosen now.
  void save_if_changed(const Settings& before);
  // The home holds a choice that `settings` does not show yet.
  bool switches_moved() const;
  bool jobs_running() const;
  // An installer or the uninstaller started: the program ends now, with 0.
  bool exit_requested() const { return exit_requested_; }

  // ---- operations ----
  const std::optional<Dialog>& dialog() const { return dialog_; }
  void open_dialog(Dialog dialog);
  void navigate(Page p);
  void confirm_action(ConfirmAction action);
  void run_action(ConfirmAction action);
  void start_update_check();
  // "user-dict", "feedback" or "update"; anything else does nothing.
  void apply_open_mode(std::string_view mode);
  void show_offer();
  void fake_update(std::string_view version);
  void submit_feedback();
  // The diagnostics text of the data folder within `budget` bytes (empty
  // when this build has none): what the feedback attachment shows.
  std::string diagnostics(std::size_t budget) const;
  // Writes settings.json. The first failure of a run of them opens a
  // message, once the open dialog, if any, has closed; a success ends the
  // run.
  Status save_settings();
  // A release newer than this build is known (the navigation's red dot).
  bool update_mark() const;
  // The release the about page offers: the latest known one when it is
  // newer than this build.
  std::optional<desktop::Release> update_offer() const;
  // What a page's button asks for (the about page's update button installs
  // the offer when there is one, else it checks).
  void page_action(PageAction action);
  // A click on the about page's version line at the monotonic instant `now`.
  void click_version(double now);
  // ---- the library tools ----
  LibraryAccess library_access() const;
  // A new manager, filled at once, and its dialog.
  void open_user_dict();
  // The importers' buttons: the file dialog and the parsing, then the
  // confirmation or the message (nothing when the dialog was cancelled).
  void pick_word_lists();
  void pick_code_tables();
  // "导入" of the confirmations: the pending import becomes the library job
  // (replacing any job there) and the busy dialog follows. False without a
  // pending import.
  bool start_pending_word_import();
  bool start_pending_code_table_import();
  // The discover dialog: the documents the user chooses, and their analysis
  // as the library job.
  std::vector<platform::Path> pick_documents(bool folder);
  void start_document_discovery(std::vector<platform::Path> paths);
  // The vocabulary page's export; the message unless the user cancelled.
  void export_vocab_book();
  // The statistics page's figures, read from the files when absent.
  const CachedStats& ensure_stats();

 private:
  void start_download(const desktop::Release& release);
  void poll_library_job();
  void poll_net_job();
  // Offers the home each switch that `settings` holds otherwise than `from`.
  void offer_switches(const Settings& from);
  // `s` with the home's choice of each switch that settings.json keeps.
  Settings with_home_switches(Settings s) const;

  platform::Path data_dir_;
  Services services_;
  SettingsFile file_;
  std::optional<Dialog> dialog_;
  bool drawing_ = false;
  bool opened_while_drawing_ = false;
  bool exit_requested_ = false;
  // What each switch was last offered as since the home's were taken: the
  // end of the frame in which the defaults were restored has nothing more to
  // offer.
  std::array<std::optional<bool>, kUserSwitches> offered_{};
  bool save_failing_ = false;
  // The message of a failed save, kept while the dialog the user has open
  // stays.
  std::optional<dialog::Message> save_message_;
};

}  // namespace kovra::settings
