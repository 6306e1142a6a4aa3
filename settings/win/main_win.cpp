// tarnix-settings.exe: reads the command line and runs a test mode, brings an
// open word-lookup window forward, opens the word-lookup window or opens the
// settings window.
#include <windows.h>
#include <msctf.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/speech.h"
#include "desktop/win/tarnix_ids.h"
#include "desktop/win/tsf.h"
#include "ipc/pipe.h"
#include "ipc/switch_home.h"
#include "kovra/base/text.h"
#include "pickers_win.h"
#include "settings/diagnostics.h"
#include "settings/launch.h"
#include "settings/library_client.h"
#include "settings/lookup.h"
#include "settings/model.h"
#include "settings/self_test.h"
#include "settings/server.h"
#include "settings/view/app_view.h"
#include "settings/view/lookup_view.h"
#include "settings/web_jobs.h"
#include "system_win.h"
#include "window_win.h"

namespace kovra::settings {
namespace {

constexpr wchar_t kSettingsTitle[] = L"Tarnix输入法 设置";
constexpr wchar_t kLookupTitle[] = L"中英查词";

// The bodies of the test modes come with the tools they check.
std::string run_test_mode(TestMode mode) {
  switch (mode) {
    case TestMode::Feedback:
      return feedback_self_test(update::WebContext::system(),
                                machine_diagnostics_text(ipc::data_dir(), kFeedbackDiagnosticsBudget));
    case TestMode::Library: {
      // The current data folder and whatever engine server serves it.
      LibraryAccess access;
      access.server = std::shared_ptr<ServerLink>(pipe_server_link());
      access.data_dir = ipc::data_dir();
      access.program_dir = WinSystem().program_dir();
      std::error_code ec;
      return library_self_test(access, std::filesystem::temp_directory_path(ec));
    }
    case TestMode::Download: {
      std::error_code ec;
      return download_self_test(update::WebContext::system(), std::filesystem::temp_directory_path(ec));
    }
  }
  return "error";
}

class SettingsContent final : public WindowContent {
 public:
  SettingsContent(const LaunchOptions& o)
      : link_(std::shared_ptr<ServerLink>(pipe_server_link())),
        home_(ipc::switch_home_open(ipc::switch_home_name(ipc::pipe_name()))),
        app_(ipc::data_dir(), o.start_page, services(), o.sources) {
    if (o.fake_update) {
      app_.fake_update(*o.fake_update);
      if (o.offer) app_.show_offer();
    }
    if (o.open_mode) app_.apply_open_mode(*o.open_mode);
  }
  void frame(Ui& ui) override { view_.frame(ui, app_); }
  bool quiet() const override { return !app_.jobs_running(); }
  bool exit_requested() const override { return app_.exit_requested(); }
  // A key in another application flips a switch without a message to this
  // window: four looks a second show it soon enough.
  unsigned watch_ms() const override { return 250; }
  bool outdated() const override { return app_.switches_moved(); }

 private:
  Services services() {
    Services s;
    s.server = link_.get();
    s.shared_server = link_;
    s.pickers = windows_pickers();
    s.system = &system_;
    s.diagnostics = machine_diagnostics_text;
    s.jobs = web_job_starters(update::WebContext::system());
    s.service_base = std::string(update::web_base());
    std::error_code ec;
    s.temp_dir = std::filesystem::temp_directory_path(ec);
    s.switch_home = home_;
    return s;
  }
  WinSystem system_;
  std::shared_ptr<ServerLink> link_;
  // The switches of the user's processes of this session, held while the
  // window lives; none when it cannot be had.
  std::shared_ptr<ipc::SwitchHome> home_;
  AppModel app_;
  AppView view_;
};

class LookupContent final : public WindowContent {
 public:
  explicit LookupContent(const LaunchOptions& o)
      : link_(pipe_server_link()),
        model_(o.query, o.dict_log ? std::optional(platform::path_from_utf8(*o.dict_log)) : std::nullopt, o.read,
               services()) {
    std::error_code ec;
    model_.start_loader(
        {ipc::data_dir(), system_.program_dir(), std::filesystem::temp_directory_path(ec) / "tarnix-dictionary"});
  }
  void frame(Ui& ui) override { view_.frame(ui, model_); }
  bool quiet() const override { return !model_.pending(); }
  // A waiting search looks again every 50 ms.
  unsigned busy_wait_ms() const override { return 50; }

 private:
  LookupServices services() {
    LookupServices s;
    s.now_ms = [] { return platform::now_monotonic() * 1000.0; };
    s.speak = [](std::string_view text, bool english) { return desktop::speech_speak(text, english); };
    s.library = [this](const Op& op) {
      return send_library_op(*link_, ipc::data_dir(), system_.program_dir(), op, platform::now_unix());
    };
    s.set_clipboard = [this](std::string_view text) { system_.set_clipboard_text(text); };
    return s;
  }
  WinSystem system_;
  std::unique_ptr<ServerLink> link_;
  LookupModel model_;
  LookupView view_;
};

// --with-tarnix: this process types with the Tarnix input method. Every
// failure is ignored; the window opens in any case.
void activate_input_method() {
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
  ITfInputProcessorProfileMgr* mgr = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITfInputProcessorProfileMgr, reinterpret_cast<void**>(&mgr))) &&
      mgr) {
    mgr->ActivateProfile(TF_PROFILETYPE_INPUTPROCESSOR, win::kProfileLanguage, win::kTextServiceClsid,
                         win::kProfileGuid, nullptr,
                         win::TF_IPPMF_FORPROCESS | win::TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE);
    mgr->Release();
  }
}

int settings_main() {
  const std::vector<std::string> args = command_line_arguments();
  const Launch launch = parse_launch_options(args);
  const LaunchOptions& o = launch.options;

  if (launch.kind == LaunchKind::TestMode) {
    // A result that cannot be written ends the test silently.
    (void)platform::write_file(platform::path_from_utf8(launch.test_output), run_test_mode(launch.test_mode));
    return 0;
  }
  if (launch.kind == LaunchKind::Lookup) {
    if (launch.reuse_open_lookup) {
      if (HWND open = ::FindWindowW(nullptr, kLookupTitle)) {
        if (::IsIconic(open)) ::ShowWindow(open, SW_RESTORE);
        ::SetForegroundWindow(open);
        return 0;
      }
    }
    WindowSpec spec{kLookupTitle, 520, 460, 380, 260, o.screenshot, ScreenshotClock::lookup_window()};
    return run_window(std::move(spec), [&](Ui&) -> std::unique_ptr<WindowContent> {
      if (o.with_tarnix) activate_input_method();
      return std::make_unique<LookupContent>(o);
    });
  }
  WindowSpec spec{kSettingsTitle, 880, 680, 760, 540, o.screenshot, ScreenshotClock::settings_window()};
  return run_window(std::move(spec), [&](Ui&) { return std::make_unique<SettingsContent>(o); });
}

}  // namespace
}  // namespace kovra::settings

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kovra::settings::settings_main(); }
