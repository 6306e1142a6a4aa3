#include "settings/view/style.h"

#include "settings/theme.h"
#include "settings/view/ui.h"

namespace kovra::settings {

void apply_style(ImGuiStyle& s) {
  s.ItemSpacing = ImVec2(8, 6);
  s.FramePadding = ImVec2(12, 4);
  s.FrameRounding = 6;
  s.GrabRounding = 6;
  s.PopupRounding = 6;
  s.ScrollbarRounding = 6;
  s.TabRounding = 6;
  s.WindowRounding = 12;
  s.ChildRounding = 0;
  s.WindowBorderSize = 0;
  s.PopupBorderSize = 1;
  const ImVec4 accent = to_imvec4(kAccent);
  s.Colors[ImGuiCol_TextSelectedBg] = accent;
  s.Colors[ImGuiCol_Header] = accent;
  s.Colors[ImGuiCol_HeaderHovered] = ImVec4(accent.x, accent.y, accent.z, 0.8f);
  s.Colors[ImGuiCol_HeaderActive] = accent;
  s.Colors[ImGuiCol_CheckMark] = accent;
  s.Colors[ImGuiCol_PlotHistogram] = accent;
}

ImGuiStyle make_style(bool dark, float scale) {
  ImGuiStyle s;
  if (dark)
    ImGui::StyleColorsDark(&s);
  else
    ImGui::StyleColorsLight(&s);
  const Palette& p = palette(dark);
  s.Colors[ImGuiCol_WindowBg] = to_imvec4(p.central_fill);
  s.Colors[ImGuiCol_PopupBg] = to_imvec4(p.card_fill);
  if (dark) s.Colors[ImGuiCol_Text] = ImVec4(0.86f, 0.86f, 0.86f, 1.0f);
  apply_style(s);
  s.ScaleAllSizes(scale);
  return s;
}

}  // namespace kovra::settings
