// Frames of the settings window in a headless ImGui context: no window and
// no renderer, the font atlas baked from a CJK font when the machine has one,
// the mouse moved and clicked by the rectangles the items recorded.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/fonts.h"
#include "settings/view/fonts_atlas.h"
#include "settings/view/style.h"
#include "settings/view/ui.h"

namespace kovra::settings::testing {

class Headless {
 public:
  explicit Headless(bool dark = false, ImVec2 display = ImVec2(880, 680)) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Escape] = 27;
    ImGui::GetStyle() = make_style(dark, 1.0f);
    fonts = std::make_unique<FontSet>(plan_fonts(test_fonts_folder()));
    atlas_ms = fonts->build(*io.Fonts, 1.0f);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ui.dark = dark;
    ui.fonts = fonts.get();
    ui.log = &items;
  }
  ~Headless() { ImGui::DestroyContext(ctx_); }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // A folder holding the machine's CJK font as msyh.ttc, when there is one.
  static std::filesystem::path test_fonts_folder() {
    static const std::filesystem::path folder = [] {
      std::filesystem::path f = std::filesystem::temp_directory_path() / "kovra-settings-fonts";
      std::error_code ec;
      std::filesystem::create_directories(f, ec);
      if (std::filesystem::exists(TARNIX_TEST_CJK_FONT, ec) && !std::filesystem::exists(f / "msyh.ttc", ec))
        std::filesystem::copy_file(TARNIX_TEST_CJK_FONT, f / "msyh.ttc", ec);
      return f;
    }();
    return folder;
  }

  // One frame; the atlas takes the characters noted by the frame before.
  void frame(const std::function<void(Ui&)>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    if (fonts->rebuild_if_needed(*io.Fonts, 1.0f)) {
      unsigned char* pixels;
      int w, h;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
      ++rebuilds;
    }
    items.clear();
    ui.repaint = false;
    ImGui::NewFrame();
    draw(ui);
    ImGui::Render();
    io.MouseDown[0] = false;
    io.KeysDown[27] = false;
    ui.keys = {};
  }

  const ItemRect* find(std::string_view label) const {
    for (const ItemRect& r : items)
      if (r.label == label) return &r;
    return nullptr;
  }
  // Moves the mouse onto the item (one frame) and presses it (the next).
  void click(std::string_view label, const std::function<void(Ui&)>& draw) {
    const ItemRect* r = find(label);
    ASSERT_TRUE(r) << "no item " << label;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    frame(draw);  // the release
  }
  void escape(const std::function<void(Ui&)>& draw) {
    ImGui::GetIO().KeysDown[27] = true;
    frame(draw);
  }

  std::unique_ptr<FontSet> fonts;
  ItemLog items;
  Ui ui;
  double atlas_ms = 0;
  int rebuilds = 0;

 private:
  ImGuiContext* ctx_;
};

}  // namespace kovra::settings::testing
