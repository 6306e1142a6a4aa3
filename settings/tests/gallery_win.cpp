// settings_gallery.exe PICTURE [confirm | import | code-table | end PAGE]:
// the widget kit on one page inside the settings window's shell,
// photographed like --screenshot; with "confirm", the settings window itself
// with a confirmation dialog open; with "import" or "code-table", with the
// confirmation of a word-list or code-table import.
#include <windows.h>
#include <imgui_internal.h>
#include <shellapi.h>

#include <array>
#include <string>

#include "app_shot_win.h"
#include "kovra/base/text.h"
#include "settings/launch.h"
#include "settings/view/widgets.h"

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

// The settings window itself with a confirmation open: of an action of the
// about page ("confirm"), or of a word-list or code-table import.
class ConfirmShot final : public AppShot {
 public:
  explicit ConfirmShot(std::string_view mode)
      : AppShot("tarnix-gallery", mode == "confirm" ? Page::About : Page::Library, false) {
    if (mode == "import") {
      WordImport w;
      for (int i = 0; i < 1234; ++i) w.words.push_back("词" + std::to_string(i));
      w.lines = {"细胞词库（搜狗细胞词库，1200 个词）", "常用词.txt（文本词表，40 个词）"};
      w.failures = {"无法读取「旧表.dic」：文件无法打开或格式不支持。"};
      app().word_import = std::move(w);
      app().open_dialog(dialog::ImportWords{});
    } else if (mode == "code-table") {
      app().code_table_import =
          CodeTableImport{{{"sgix", "林溪"}, {"lfah", "园区"}, {"gdpw", "天空"}, {"a", "工"}},
                          {"无法读取「b.txt」：文件里没有找到「词语 编码」或「编码 词语」这样的行。"},
                          5};
      app().open_dialog(dialog::ImportCodeTable{});
    } else {
      app().confirm_action(ConfirmAction::ClearLearned);
    }
  }
};

// A page of the settings window scrolled to its end, the about page with its
// details: what the program's own screenshot (the top of a page) cannot show.
class PageEnd final : public AppShot {
 public:
  explicit PageEnd(Page page) : AppShot("tarnix-gallery", page, true) {
    // The general page ends with the screenshot hotkey: shown here with a
    // keypad digit, which the button names as Windows does.
    app().settings.screenshot_hotkey = "ctrl+alt+numpad1";
  }
  void frame(Ui& ui) override {
    AppShot::frame(ui);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find("/page_") != std::string_view::npos) ImGui::SetScrollY(w, w->ScrollMax.y);
  }
};

}  // namespace
}  // namespace kovra::settings

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace kovra::settings;
  using kovra::testing::Args;
  auto confirm = [](std::string_view mode, const Args&) -> MakeContent {
    return [mode] { return std::make_unique<ConfirmShot>(mode); };
  };
  const ShotMode modes[] = {
      {"confirm", 0, confirm},
      {"import", 0, confirm},
      {"code-table", 0, confirm},
      {"end", 1,
       [](std::string_view, const Args& words) -> MakeContent {
         const std::optional<Page> page = parse_page_name(words.text(0));
         if (!page) return {};
         return [page = *page] { return std::make_unique<PageEnd>(page); };
       }},
  };
  return photograph_modes(modes, [] { return std::make_unique<Gallery>(); });
}
