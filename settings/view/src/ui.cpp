#include "settings/view/ui.h"

#include <algorithm>

namespace kovra::settings {

ImFont* Ui::font(Family family, float points) const { return fonts ? fonts->get(family, points) : nullptr; }

float Ui::avail() const { return region_right - ImGui::GetCursorScreenPos().x; }

ImVec2 Ui::place(ImVec2 size) {
  if (rtl) {
    ImVec2 pos(rtl->right - size.x, rtl->top + (rtl->height - size.y) * 0.5f);
    rtl->right -= size.x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(pos);
    return pos;
  }
  return ImGui::GetCursorScreenPos();
}

ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec4 to_imvec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

void space(Ui& ui, float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(points)); }

FontScope::FontScope(const Ui& ui, Family family, float points) {
  float k = 1.0f;
  ImFont* f = ui.fonts ? ui.fonts->get(family, points, &k) : nullptr;
  if (!f) return;
  // The toolkit takes the font's scale when the font is pushed.
  const float old = f->Scale;
  f->Scale = k;
  ImGui::PushFont(f);
  f->Scale = old;
  pushed_ = true;
}

FontScope::~FontScope() {
  if (pushed_) ImGui::PopFont();
}

ImVec2 label_size(const Ui& ui, std::string_view text, float points, Family family) {
  FontScope f(ui, family, points);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

void label(Ui& ui, std::string_view text, float points, Family family, std::optional<Rgba> color, bool wrap) {
  ui.note(text, family, points);
  FontScope f(ui, family, points);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*color));
  const float wrap_width = wrap ? std::max(1.0f, ui.avail()) : -1.0f;
  ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width);
  ImVec2 pos = ui.place(size);
  if (wrap) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  ui.record(text, pos, ImVec2(pos.x + size.x, pos.y + size.y));
}

}  // namespace kovra::settings
