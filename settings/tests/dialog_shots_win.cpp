// settings_dialog_shots.exe PICTURE WHAT: the settings window with one of the
// dialogs open that no command line of the program reaches by itself,
// photographed like --screenshot. WHAT is "downloading" (half of 10 MB),
// "attachment" (this machine's diagnostics text), "feedback-error" (a
// filled form whose upload failed) or "save-failed" (a change the window
// could not write to settings.json).
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app_shot_win.h"
#include "settings/diagnostics.h"

namespace kovra::settings {
namespace {

class DialogShot final : public AppShot {
 public:
  explicit DialogShot(std::string_view what)
      : AppShot("tarnix-dialog-shots", what == "save-failed" ? Page::General : Page::About, false,
                machine_diagnostics_text) {
    if (what == "save-failed") {
      // The real save, failing: a folder has the name of its temporary file.
      const platform::Path blocker = app().data_dir() / "settings.json.tmp";
      std::error_code ec;
      std::filesystem::create_directories(blocker, ec);
      const Settings before = app().settings;
      app().settings.traditional_output = !app().settings.traditional_output;
      app().save_if_changed(before);
      std::filesystem::remove(blocker, ec);
    } else if (what == "downloading") {
      app().open_dialog(dialog::Downloading{"9.9.9", 5242880, 10485760});
    } else if (what == "attachment") {
      app().open_dialog(dialog::FeedbackAttachment{app().diagnostics(kFeedbackDiagnosticsBudget)});
    } else {
      app().feedback.message = "在记事本里按 Shift 切换不到英文，候选窗也不见了。";
      app().feedback.app = "记事本";
      app().feedback.error = "提交失败：网络不通（无法连接到服务器）。填写的内容还在，请检查网络后重试。";
      app().open_dialog(dialog::Feedback{});
    }
  }
};

}  // namespace
}  // namespace kovra::settings

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace kovra::settings;
  auto dialog = [](std::string_view what, const kovra::testing::Args&) -> MakeContent {
    return [what] { return std::make_unique<DialogShot>(what); };
  };
  const ShotMode dialogs[] = {
      {"downloading", 0, dialog}, {"attachment", 0, dialog}, {"feedback-error", 0, dialog}, {"save-failed", 0, dialog}};
  return photograph_modes(dialogs);
}
