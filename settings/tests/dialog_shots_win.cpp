// settings_dialog_shots.exe PICTURE WHAT: the settings window with one of the
// dialogs open that no command line of the program reaches by itself,
// photographed like --screenshot. WHAT is "downloading" (half of 10 MB),
// "attachment" (this machine's diagnostics text) or "feedback-error" (a
// filled form whose upload failed).
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>

#include "kovra/base/text.h"
#include "settings/diagnostics.h"
#include "settings/model.h"
#include "settings/server.h"
#include "settings/view/app_view.h"
#include "system_win.h"
#include "window_win.h"

namespace kovra::settings {
namespace {

class DialogShot final : public WindowContent {
 public:
  explicit DialogShot(const std::string& what) : link_(pipe_server_link()), app_(data_dir(), Page::About, services(), false) {
    if (what == "downloading") {
      app_.open_dialog(dialog::Downloading{"9.9.9", 5242880, 10485760});
    } else if (what == "attachment") {
      app_.open_dialog(dialog::FeedbackAttachment{app_.diagnostics(kFeedbackDiagnosticsBudget)});
    } else {
      app_.feedback.message = "在记事本里按 Shift 切换不到英文，候选窗也不见了。";
      app_.feedback.app = "记事本";
      app_.feedback.error = "提交失败：网络不通（无法连接到服务器）。填写的内容还在，请检查网络后重试。";
      app_.open_dialog(dialog::Feedback{});
    }
  }
  void frame(Ui& ui) override { view_.frame(ui, app_); }
  bool quiet() const override { return true; }

 private:
  static platform::Path data_dir() {
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / "tarnix-dialog-shots";
  }
  Services services() {
    Services s;
    s.server = link_.get();
    s.system = &system_;
    s.diagnostics = machine_diagnostics_text;
    return s;
  }
  WinSystem system_;
  std::unique_ptr<ServerLink> link_;
  AppModel app_;
  AppView view_;
};

}  // namespace
}  // namespace kovra::settings

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace kovra::settings;
  const std::vector<std::string> args = command_line_arguments();
  if (args.size() < 3) return 2;
  const std::string& picture = args[1];
  const std::string& what = args[2];
  WindowSpec spec{L"Tarnix输入法 设置", 880, 680, 760, 540, picture, ScreenshotClock::settings_window()};
  return run_window(std::move(spec),
                    [&](Ui&) -> std::unique_ptr<WindowContent> { return std::make_unique<DialogShot>(what); });
}
