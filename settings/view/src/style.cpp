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
  // The veil behind a dialog (drawn when the frame ends, so it is a style
  // colour and not a pushed one).
  s.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255.0f);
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
  // Plain buttons and fields are neutral, so that the accent marks only the
  // primary button, the switches and the selection.
  const ImVec4 base = dark ? to_imvec4(rgb(0x3A3A3C)) : to_imvec4(rgb(0xE6E6EA));
  const ImVec4 hover = dark ? to_imvec4(rgb(0x48484B)) : to_imvec4(rgb(0xDADADF));
  const ImVec4 press = dark ? to_imvec4(rgb(0x545458)) : to_imvec4(rgb(0xCDCDD3));
  for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_FrameBg}) s.Colors[c] = base;
  for (ImGuiCol c : {ImGuiCol_ButtonHovered, ImGuiCol_FrameBgHovered}) s.Colors[c] = hover;
  for (ImGuiCol c : {ImGuiCol_ButtonActive, ImGuiCol_FrameBgActive}) s.Colors[c] = press;
  s.Colors[ImGuiCol_Border] = to_imvec4(palette(dark).hairline);
  s.Colors[ImGuiCol_Border].w = dark ? 0.16f : 0.14f;
  s.FrameBorderSize = 1;
  apply_style(s);
  s.ScaleAllSizes(scale);
  return s;
}

}  // namespace kovra::settings
