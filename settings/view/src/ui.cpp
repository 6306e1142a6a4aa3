/*
 * Measures, wraps and places text for the settings view, with a helper that pushes a scaled font
 * for one scope. Ui::place either returns the cursor as is or, while a right-to-left row is open
 * in `rtl`, packs items leftwards from the row's right edge and centres them vertically in it.
 * wrap_lines splits text at breaks allowed by line_break_between, using the font pushed at the
 * time of the call. label and wrapped_size give the same sizes for the same text and width, so
 * callers can size rows before drawing them.
 */
#include "settings/view/ui.h"

#include <algorithm>

#include "kovra/base/text.h"

namespace kovra::settings {

// Without a font set attached there is no font, and callers get null.
ImFont* Ui::font(Family family, float points) const { return fonts ? fonts->get(family, points) : nullptr; }

float Ui::avail() const { return region_right - ImGui::GetCursorScreenPos().x; }

ImVec2 Ui::place(ImVec2 size) {
  // Example: rtl->right 400, item width 60, spacing 8 gives x 340 and leaves the next item's right
  // edge at 332.
  if (rtl) {
    ImVec2 pos(rtl->right - size.x, rtl->top + (rtl->height - size.y) * 0.5f);
    rtl->right -= size.x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(pos);
    return pos;
  }
  return ImGui::GetCursorScreenPos();
}

ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
// Channels go from 0–255 to 0–1, so 255 maps to 1.0 and 51 to 0.2.
ImVec4 to_imvec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

void space(Ui& ui, float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui.px(points)); }

// The family and size go to the font set, which also reports the scale `k` to apply to the
// returned font.
FontScope::FontScope(const Ui& ui, Family family, float points) {
  float k = 1.0f;
  ImFont* f = ui.fonts ? ui.fonts->get(family, points, &k) : nullptr;
  if (!f) return;
  // The toolkit takes the font's scale when the font is pushed.
  const float old = f->Scale;
  f->Scale = k;
  ImGui::PushFont(f);
  // The shared font object is set back at once, so later pushes of the same font carry their own
  // scale.
  f->Scale = old;
  // When no font was found nothing is pushed, and the destructor must then not pop.
  pushed_ = true;
}

FontScope::~FontScope() {
  if (pushed_) ImGui::PopFont();
}

ImVec2 label_size(const Ui& ui, std::string_view text, float points, Family family) {
  FontScope f(ui, family, points);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}
// Marks that must not begin a line.
bool closes(char32_t c) {
  static constexpr std::u32string_view kClosing = U"，。、；：？！）」』】》〉”’…—·,.;:?!)]}%";
  return kClosing.find(c) != std::u32string_view::npos;
}
// Marks that must not end a line.
bool opens(char32_t c) {
  static constexpr std::u32string_view kOpening = U"（「『【《〈“‘([{";
  return kOpening.find(c) != std::u32string_view::npos;
}
bool blank(char32_t c) { return c == ' ' || c == '\t'; }

}  // namespace

// No break before a closing mark or after an opening mark; after a blank a break is allowed only
// before a non-blank; otherwise only a CJK character on either side allows one, so '中' then '文'
// may break but 'a' then 'b' may not.
bool line_break_between(char32_t a, char32_t b) {
  if (closes(b) || opens(a)) return false;
  if (blank(a)) return !blank(b);
  return is_cjk(a) || is_cjk(b);
}

// Widths come from the font pushed by the caller. Empty text gives one empty line, and text ending
// in a line feed gives a final empty line. Example with 10-pixel characters and width 35: "ab cd"
// overflows at 'c', whose break was recorded after the blank, so the lines are "ab" and "cd".
std::vector<std::string_view> wrap_lines(std::string_view text, float width) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    // One line from `start`: the furthest break that fits.
    std::size_t pos = start, last_break = std::string_view::npos, end = text.size(), next = text.size() + 1;
    float x = 0;
    char32_t prev = 0;
    // The first character of a line is always taken, even if wider than `width`, so each pass
    // moves forward and the loop ends.
    bool first = true;
    while (pos < text.size()) {
      if (text[pos] == '\n') {
        end = pos;
        next = pos + 1;
        break;
      }
      std::size_t at = pos;
      const char32_t c = utf8_next(text, pos);
      if (!first && line_break_between(prev, c)) last_break = at;
      const float w = ImGui::CalcTextSize(text.data() + at, text.data() + pos).x;
      // A blank that overflows does not break the line; it is kept and trimmed below, so blanks
      // may hang past the width.
      if (!first && x + w > width && !blank(c)) {
        const std::size_t cut = last_break != std::string_view::npos ? last_break : at;
        end = cut;
        next = cut;
        break;
      }
      x += w;
      prev = c;
      first = false;
    }
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && blank(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    lines.push_back(line);
    // `next` is past the end only when the scan reached the end of the text.
    if (next > text.size()) break;
    start = next;
    // Blanks at the start of a wrapped line are dropped, not those after a line feed.
    if (next == end)
      while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  }
  return lines;
}

// Uses the same wrap and the same per-line text height as the wrapped path of label, so the size
// predicts what label will draw.
ImVec2 wrapped_size(const Ui& ui, std::string_view text, float points, Family family, float width) {
  FontScope f(ui, family, points);
  const std::vector<std::string_view> lines = wrap_lines(text, width);
  float w = 0;
  for (std::string_view l : lines) w = std::max(w, ImGui::CalcTextSize(l.data(), l.data() + l.size()).x);
  const float line_height = ImGui::GetTextLineHeight();
  return ImVec2(w, line_height * static_cast<float>(lines.size()));
}

void label(Ui& ui, std::string_view text, float points, Family family, std::optional<Rgba> color, bool wrap) {
  ui.note(text, family, points);
  FontScope f(ui, family, points);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*color));
  if (!wrap) {
    ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImVec2 pos = ui.place(size);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    ui.record(text, pos, ImVec2(pos.x + size.x, pos.y + size.y));
    return;
  }
  // The width is kept at least 1 so that a region with no room still wraps.
  const std::vector<std::string_view> lines = wrap_lines(text, std::max(1.0f, ui.avail()));
  float w = 0;
  for (std::string_view l : lines) w = std::max(w, ImGui::CalcTextSize(l.data(), l.data() + l.size()).x);
  const ImVec2 size(w, ImGui::GetTextLineHeight() * static_cast<float>(lines.size()));
  const ImVec2 pos = ui.place(size);
  // One text item per line, with no spacing between them, in one group.
  ImGui::BeginGroup();
  // Zero vertical spacing makes the group's height equal to lines times the line height, the size
  // passed to place.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  for (std::string_view l : lines) {
    // Each line restarts at the block's left x, which place may have moved into a right-to-left
    // row.
    ImGui::SetCursorScreenPos(ImVec2(pos.x, ImGui::GetCursorScreenPos().y));
    ImGui::TextUnformatted(l.data(), l.data() + l.size());
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  if (color) ImGui::PopStyleColor();
  ui.record(text, pos, ImVec2(pos.x + size.x, pos.y + size.y));
}

}  // namespace kovra::settings
