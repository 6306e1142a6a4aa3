// What the settings drivers of the Wine tests share: their command line (a
// picture and a mode from the driver's table), the settings window
// photographed like --screenshot with the content the mode makes, and the
// program's model and view on a scratch data folder for the states of the
// window that no command line reaches.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "settings/model.h"
#include "settings/server.h"
#include "settings/view/app_view.h"
#include "system_win.h"
#include "testing/win/driver.h"
#include "window_win.h"

namespace kovra::settings {

using MakeContent = std::function<std::unique_ptr<WindowContent>()>;

// The settings window's size, its picture written to `picture` once it has
// painted; the exit code of run_window.
inline int photograph(const std::string& picture, const MakeContent& make) {
  WindowSpec spec{L"Tarnix输入法 设置", 880, 680, 760, 540, picture, ScreenshotClock::settings_window()};
  return run_window(std::move(spec), [&](Ui&) { return make(); });
}

// One thing a driver photographs: the mode's name on the command line, the
// number of words after it, and the window's content for them (none: words
// it cannot show).
struct ShotMode {
  std::string_view name;
  std::size_t words = 0;
  std::function<MakeContent(std::string_view mode, const testing::Args& words)> content;
};

// The drivers' command line, "PICTURE [MODE WORDS...]": the window
// photographed with the mode's content, or with `plain` when no mode is
// named. 2 for a command line that names nothing to photograph.
inline int photograph_modes(std::span<const ShotMode> modes, const MakeContent& plain = {}) {
  const std::vector<std::string> args = testing::program_arguments();
  if (args.empty()) return 2;
  const std::string& picture = args[0];
  if (args.size() == 1 && plain) return photograph(picture, plain);
  std::vector<testing::Command> commands;
  for (const ShotMode& m : modes)
    commands.push_back({m.name, m.words, m.words, [&](const testing::Args& words) {
                          const MakeContent make = m.content(m.name, words);
                          return make ? photograph(picture, make) : 2;
                        }});
  return testing::run_commands(std::span(args).subspan(1), commands);
}

// The whole settings window on a scratch data folder of the temporary
// folder, with the engine server's pipe as its link.
class AppShot : public WindowContent {
 public:
  using Diagnostics = std::function<std::string(const platform::Path& data_dir, std::size_t budget)>;
  // `folder` in the temporary folder; no diagnostics text unless one is
  // given.
  AppShot(std::string_view folder, Page page, bool details, Diagnostics diagnostics = {})
      : link_(pipe_server_link()), app_(data_dir(folder), page, services(std::move(diagnostics)), details) {}

  void frame(Ui& ui) override { view_.frame(ui, app_); }
  bool quiet() const override { return true; }

 protected:
  AppModel& app() { return app_; }

 private:
  static platform::Path data_dir(std::string_view folder) {
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / platform::path_from_utf8(folder);
  }
  Services services(Diagnostics diagnostics) {
    Services s;
    s.server = link_.get();
    s.system = &system_;
    s.diagnostics = std::move(diagnostics);
    return s;
  }

  WinSystem system_;
  std::unique_ptr<ServerLink> link_;
  AppModel app_;
  AppView view_;
};

}  // namespace kovra::settings
