// settings_gallery.exe PICTURE [confirm | import | code-table | end PAGE]:
// the widget kit on one page inside the settings window's shell,
// photographed like --screenshot; with "confirm", the settings window itself
// with a confirmation dialog open; with "import" or "code-table", with the
// confirmation of a word-list or code-table import.
#include <windows.h>
#include <shellapi.h>
#include <imgui_internal.h>

#include <array>
#include <string>

#include "kovra/base/text.h"
#include "settings/model.h"
#include "settings/server.h"
#include "settings/view/app_view.h"
#include "settings/view/widgets.h"
#include "system_win.h"
#include "window_win.h"

namespace kovra::settings {
namespace {

constexpr std::pair<InputScheme, std::string_view> kSchemes[] = {{InputScheme::Wubi, "五笔"},
                                                                 {InputScheme::Pinyin, "拼音"}};
constexpr std::pair<std::int64_t, std::string_view> kLevels[] = {
    {0, "全部"}, {1, "高中以上"}, {3, "四级以上"}, {4, "六级以上"}, {5, "考研 / 托福 / 雅思以上"}};
constexpr std::int64_t kPerPage[] = {3, 4, 5, 6, 7, 8, 9};

class Gallery final : public WindowContent {
 public:
  void frame(Ui& ui) override {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar(2);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(ui.colors().central_fill));
    page_area(ui, [&](Ui& u) { page(u); });
    ImGui::PopStyleColor();
    ImGui::End();
  }
  bool quiet() const override { return true; }

 private:
  void page(Ui& ui) {
    page_header(ui, "控件");
    const Row switches[] = {
        [&](Ui& u) { option_row(u, "打开的开关", std::nullopt, [&](Ui& w) { toggle_switch(w, on_); }); },
        [&](Ui& u) {
          option_row(u, "关闭的开关", "说明文字在标题下面，灰色，超过文字栏的宽度时换行；开关在右边，上下居中。",
                     [&](Ui& w) { toggle_switch(w, off_); });
        },
        [&](Ui& u) { option_row(u, "    上屏后提示", "标题前的空格保留。", [&](Ui& w) { toggle_switch(w, dep_); }); },
    };
    settings_section(ui, "开关", "卡片下面的说明：灰色 12 点，可以换行。", switches);
    const Row choices[] = {
        [&](Ui& u) {
          option_row(u, "输入方案", std::nullopt,
                     [&](Ui& w) { enum_choice<InputScheme>(w, "scheme", scheme_, kSchemes); });
        },
        [&](Ui& u) {
          option_row(u, "每页候选数", "数字键 1 到该数字选词。",
                     [&](Ui& w) { choice_box(w, "per-page", per_page_, kPerPage); });
        },
        [&](Ui& u) {
          option_row(u, "单词等级", "没有对应项的值显示为空。",
                     [&](Ui& w) { level_choice(w, "level", level_, kLevels); });
        },
    };
    settings_section(ui, "选择", std::nullopt, choices);
    const Row buttons[] = {
        [&](Ui& u) {
          option_row(u, "用户词库", "查看、添加、删除词。", [&](Ui& w) { action_button(w, "管理用户词库…"); });
        },
        [&](Ui& u) {
          option_row(u, "生词本", "输入时按 Ctrl+B 加入生词本。", [&](Ui& w) {
            action_button(w, "在资源管理器中显示");
            grey_line(w, "12 个词", 13);
          });
        },
        [&](Ui& u) {
          option_row(u, "截图快捷键", std::nullopt, [&](Ui& w) { hotkey_button(w, capturing_, hotkey_); });
        },
        [&](Ui& u) {
          option_row(u, "用户词库", std::nullopt,
                     [&](Ui& w) { grey_line(w, "自动造词 3 · 拼音词 1 · 文档新词 0 · 导入 0 · 码表 0 · 手动 2"); });
        },
    };
    settings_section(ui, "按钮与文字", std::nullopt, buttons);
    const KeyGridEntry keys[] = {{{"Shift"}, "切换中 / 英"},
                                 {{"空格"}, "上屏首选"},
                                 {{"1 – 5"}, "选择候选"},
                                 {{"- =", "[ ]"}, "翻页"},
                                 {{"Ctrl", "Shift", "E"}, "显示英文"},
                                 {{"Ctrl", "Delete"}, "删除候选词"}};
    const Row grid[] = {[&](Ui& u) { key_grid(u, keys); }};
    settings_section(ui, "常用按键", std::nullopt, grid);
  }

  bool on_ = true, off_ = false, dep_ = true, capturing_ = false;
  InputScheme scheme_ = InputScheme::Wubi;
  std::int64_t per_page_ = 5, level_ = 2;
  std::string hotkey_ = "shift+alt+s";
};

class ConfirmShot final : public WindowContent {
 public:
  explicit ConfirmShot(std::string_view mode)
      : link_(pipe_server_link()), app_(data_dir(), mode == "confirm" ? Page::About : Page::Library, services(), false) {
    if (mode == "import") {
      WordImport w;
      for (int i = 0; i < 1234; ++i) w.words.push_back("词" + std::to_string(i));
      w.lines = {"细胞词库（搜狗细胞词库，1200 个词）", "常用词.txt（文本词表，40 个词）"};
      w.failures = {"无法读取「旧表.dic」：文件无法打开或格式不支持。"};
      app_.word_import = std::move(w);
      app_.open_dialog(dialog::ImportWords{});
    } else if (mode == "code-table") {
      app_.code_table_import = CodeTableImport{{{"sgix", "林溪"}, {"lfah", "园区"}, {"gdpw", "天空"}, {"a", "工"}},
                                               {"无法读取「b.txt」：文件里没有找到「词语 编码」或「编码 词语」这样的行。"},
                                               5};
      app_.open_dialog(dialog::ImportCodeTable{});
    } else {
      app_.confirm_action(ConfirmAction::ClearLearned);
    }
  }
  void frame(Ui& ui) override { view_.frame(ui, app_); }
  bool quiet() const override { return true; }

 private:
  static platform::Path data_dir() {
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / "tarnix-gallery";
  }
  Services services() {
    Services s;
    s.server = link_.get();
    s.system = &system_;
    return s;
  }
  WinSystem system_;
  std::unique_ptr<ServerLink> link_;
  AppModel app_;
  AppView view_;
};

// A page of the settings window scrolled to its end, the about page with its
// details: what the program's own screenshot (the top of a page) cannot show.
class PageEnd final : public WindowContent {
 public:
  explicit PageEnd(Page page) : link_(pipe_server_link()), app_(data_dir(), page, services(), true) {
    // The general page ends with the screenshot hotkey: shown here with a
    // keypad digit, which the button names as Windows does.
    app_.settings.screenshot_hotkey = "ctrl+alt+numpad1";
  }
  void frame(Ui& ui) override {
    view_.frame(ui, app_);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find("/page_") != std::string_view::npos) ImGui::SetScrollY(w, w->ScrollMax.y);
  }
  bool quiet() const override { return true; }

 private:
  static platform::Path data_dir() {
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / "tarnix-gallery";
  }
  Services services() {
    Services s;
    s.server = link_.get();
    s.system = &system_;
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
  if (args.size() < 2) return 2;
  const std::string& picture = args[1];
  const std::string mode = args.size() > 2 ? args[2] : std::string();
  const bool confirm = mode == "confirm" || mode == "import" || mode == "code-table";
  // "end PAGE": that page scrolled to its end.
  std::optional<Page> end_of;
  if (args.size() > 3 && mode == "end") end_of = parse_page_name(args[3]);
  WindowSpec spec{L"Tarnix输入法 设置", 880, 680, 760, 540, picture, ScreenshotClock::settings_window()};
  return run_window(std::move(spec), [&](Ui&) -> std::unique_ptr<WindowContent> {
    if (confirm) return std::make_unique<ConfirmShot>(mode);
    if (end_of) return std::make_unique<PageEnd>(*end_of);
    return std::make_unique<Gallery>();
  });
}
