/*
 * Lays out and draws release notes with mixed regular and bold runs, and draws the update,
 * download, feedback, attachment and usage-preview dialogs. The notes are split by
 * segment_release_notes into lines of runs, broken into drawn lines by lay_out, and drawn straight
 * into the window's draw list; release_notes_height repeats the same steps to measure them without
 * drawing. Each render_ function draws one dialog and returns a DialogOutcome: clearing keep_open
 * asks to close, and setting follow_up names the next dialog, such as Downloading from the offer
 * or the attachment preview from the feedback form and back. Button clicks in the feedback form
 * are applied after the whole form is drawn.
 */
#include "settings/view/update_dialogs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kovra/base/text.h"
#include "settings/diagnostics.h"
#include "settings/update_texts.h"
#include "settings/view/app_view.h"
#include "settings/view/widgets.h"

namespace kovra::settings {
namespace {

constexpr float kNotesPoints = 13;
constexpr Rgba kErrorRed = rgb(0xFF3B30);
constexpr std::string_view kBullet = "•  ";

// ---- release notes ----

struct NotesFont {
  ImFont* font;
  float size;
};
// The font and size are read while the scope is pushed and used afterwards with explicit sizes, so
// measuring and drawing the notes needs no further push. Index 0 of the arrays below holds the
// regular font and index 1 the bold one.
NotesFont notes_font(const Ui& ui, Family family) {
  FontScope f(ui, family, kNotesPoints);
  return {ImGui::GetFont(), ImGui::GetFontSize()};
}

struct Run {
  std::string_view text;
  Family family;
};
// A piece of one drawn line: a run's text from `x` pixels on.
struct Segment {
  std::string_view text;
  Family family;
  float x;
};
using DrawnLine = std::vector<Segment>;

bool blank(char32_t c) { return c == ' ' || c == '\t'; }

// The runs of one notes line broken into lines of at most `width` pixels,
// each run in its own font, by the break rule of the other labels.
std::vector<DrawnLine> lay_out(const std::vector<Run>& runs, float width, const NotesFont (&fonts)[2]) {
  // One UTF-8 character of a run: which run, its byte range in that run's text, the code point and
  // its width in the run's font.
  struct Glyph {
    std::size_t run, begin, end;
    char32_t c;
    float w;
  };
  std::vector<Glyph> glyphs;
  // Glyphs of all runs are flattened into one list so that a line can break inside a run or
  // between runs.
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const NotesFont& f = fonts[runs[r].family == Family::Bold ? 1 : 0];
    const std::string_view t = runs[r].text;
    for (std::size_t pos = 0; pos < t.size();) {
      const std::size_t at = pos;
      const char32_t c = utf8_next(t, pos);
      const float w = f.font->CalcTextSizeA(f.size, FLT_MAX, 0, t.data() + at, t.data() + pos).x;
      glyphs.push_back({r, at, pos, c, w});
    }
  }
  std::vector<DrawnLine> lines;
  const std::size_t n = glyphs.size();
  std::size_t i = 0;
  // With no glyphs the loop still runs once and gives one empty line, so an empty notes line still
  // takes one line height.
  do {
    const std::size_t start = i;
    std::size_t end = n, last_break = n;
    float x = 0;
    for (std::size_t j = start; j < n; ++j) {
      // Same rule and first-glyph guarantee as wrap_lines: the first glyph of a line always fits,
      // so each line holds at least one glyph.
      if (j > start && line_break_between(glyphs[j - 1].c, glyphs[j].c)) last_break = j;
      if (j > start && x + glyphs[j].w > width && !blank(glyphs[j].c)) {
        end = last_break != n ? last_break : j;
        break;
      }
      x += glyphs[j].w;
    }
    std::size_t e = end;
    while (e > start && blank(glyphs[e - 1].c)) --e;
    DrawnLine line;
    float at = 0;
    // Consecutive glyphs of one run become one segment at the summed width of the glyphs before
    // it; with a bullet run of width 20 followed by a bold run, the line has a regular segment at
    // 0 and a bold one at 20.
    for (std::size_t a = start; a < e;) {
      std::size_t b = a;
      float w = 0;
      while (b < e && glyphs[b].run == glyphs[a].run) w += glyphs[b++].w;
      const Run& run = runs[glyphs[a].run];
      line.push_back({run.text.substr(glyphs[a].begin, glyphs[b - 1].end - glyphs[a].begin), run.family, at});
      at += w;
      a = b;
    }
    lines.push_back(std::move(line));
    i = end;
    // Blanks at the start of the next wrapped line are skipped.
    if (i < n && i > start)
      while (i < n && blank(glyphs[i].c)) ++i;
  } while (i < n);
  return lines;
}

std::vector<Run> runs_of(const NotesLine& line) {
  std::vector<Run> runs;
  // A bullet line begins with the bullet text as an extra regular run.
  if (line.bullet) runs.push_back({kBullet, Family::Regular});
  for (const NotesRun& r : line.runs) runs.push_back({r.text, r.bold ? Family::Bold : Family::Regular});
  return runs;
}

// The taller of the two fonts, so a line mixing regular and bold fits.
float notes_line_height(const NotesFont (&fonts)[2]) { return std::max(fonts[0].size, fonts[1].size); }

// ---- pieces of the dialogs ----

// A toolkit button of `size`; the primary one has the accent fill and white
// text. Placed right to left inside a row that asks for it.
bool dialog_button(Ui& ui, std::string_view text, ImVec2 size, bool primary, bool enabled = true) {
  // The "##dialog" suffix keeps the visible text but gives an id distinct from action_button's
  // buttons with the same text.
  ui.note(text, Family::Regular, 13);
  FontScope f(ui, Family::Regular, 13);
  ui.place(size);
  if (!enabled) ImGui::BeginDisabled();
  if (primary) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(kAccent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(rgb(0x3580E6)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(rgb(0x1A5FBD)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(kWhite));
  }
  const std::string id = std::string(text) + "##dialog";
  const bool clicked = ImGui::Button(id.c_str(), size);
  // Pops the four colours pushed above.
  if (primary) ImGui::PopStyleColor(4);
  if (!enabled) ImGui::EndDisabled();
  ui.record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // A disabled button never reports a click.
  return clicked && enabled;
}

// A button at least 72 by 30 points, wider for a longer text.
ImVec2 form_button_size(Ui& ui, std::string_view text) {
  const ImVec2 t = label_size(ui, text, 13);
  // Example: a text 30 pixels wide gets the larger of 72 points and 30 pixels plus 24 points.
  return ImVec2(std::max(ui.px(72), t.x + ui.px(24)), ui.px(30));
}

void centred_grey(Ui& ui, std::string_view text) {
  const ImVec2 size = label_size(ui, text, 12);
  const float left = ImGui::GetCursorScreenPos().x;
  // Half the free space is added, but never a negative amount, so text wider than the region
  // starts at its left edge.
  ImGui::SetCursorScreenPos(
      ImVec2(left + std::max(0.0f, (ui.region_right - left - size.x) * 0.5f), ImGui::GetCursorScreenPos().y));
  grey_line(ui, text);
  // The x is set back so the next item starts at the left.
  ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
}

// A row `height` points high whose items `draw` places from the region's
// right edge leftwards.
template <typename Draw>
void right_end_row(Ui& ui, float height, Draw draw) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // While `rtl` is set, Ui::place puts each item left of the previous one and centres it in the
  // row's height.
  ui.rtl = Ui::RightToLeft{ui.region_right, top.y, ui.px(height)};
  draw();
  // Reset before moving on, so later items are laid out normally again.
  ui.rtl.reset();
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + ui.px(height)));
  // The empty item after the cursor move makes the toolkit take the row's height into its layout.
  ImGui::Dummy(ImVec2(0, 0));
}

// A turning arc in a square of `side` pixels at `pos`.
void spinner_at(Ui& ui, ImVec2 pos, float side) {
  const ImVec2 c(pos.x + side * 0.5f, pos.y + side * 0.5f);
  // The arc turns at 6 radians per second and spans 4.5 radians.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, side * 0.36f, start, start + 4.5f, 24);
  dl->PathStroke(to_imu32(kAccent), 0, ui.px(2.5f));
  ui.record("spinner", pos, ImVec2(pos.x + side, pos.y + side));
  // A repaint is asked for each frame the spinner is shown, so it keeps turning.
  ui.repaint = true;
}

// An editable box over `value`, `rows` text rows high (1: a single line),
// with a grey hint while it is empty. Escape leaves the box without
// throwing away what was typed: the toolkit's own Escape restores the text
// the box had when it was entered.
void text_box(Ui& ui, std::string_view name, std::string& value, const char* hint, float width, int rows) {
  ui.note(value, Family::Regular, 13);
  ui.note(hint, Family::Regular, 13);
  FontScope f(ui, Family::Regular, 13);
  // Copy of the value before this frame's edit, for the Escape check below.
  const std::string before = value;
  const std::string id = "##" + std::string(name);
  const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (rows > 1) {
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2;
    // The buffer is the string's own storage; grow_string resizes the string when the text needs
    // more room.
    ImGui::InputTextMultiline(id.c_str(), value.data(), value.capacity() + 1, ImVec2(width, height), flags, grow_string,
                              &value);
    // The multiline box takes no hint, so the hint is drawn at the frame padding while the box is
    // empty and not being edited.
    if (value.empty() && !ImGui::IsItemActive()) {
      const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                      ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
      ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
    }
  } else {
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint(id.c_str(), hint, value.data(), value.capacity() + 1, flags, grow_string, &value);
  }
  // On an Escape press in this frame, `value` is set back to what it held before this frame's
  // input call.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) value = before;
  ui.record(std::string(name) + "/box", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// The read-only monospace box of the attachment and the usage preview, as
// wide as the region, at least 4 rows and at most 360 points high.
void read_only_box(Ui& ui, std::string_view name, const std::string& text) {
  ui.note(text, Family::Mono, 13);
  FontScope f(ui, Family::Mono, 13);
  const float pad = ImGui::GetStyle().FramePadding.y * 2;
  const float line = ImGui::GetTextLineHeight();
  // Rows are line feeds plus one, so text with no line feed counts as one row.
  const float rows = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
  // Example: a 16-pixel line and 8 pixels of padding give 40 for two rows, raised to the 72 of
  // four rows. The upper bound is never below the lower one, as std::clamp requires.
  const float height = std::clamp(rows * line + pad, 4 * line + pad, std::max(ui.px(360), 4 * line + pad));
  const std::string id = "##" + std::string(name);
  // Read-only: the toolkit never writes through the pointer.
  ImGui::InputTextMultiline(id.c_str(), const_cast<char*>(text.c_str()), text.size() + 1, ImVec2(ui.avail(), height),
                            ImGuiInputTextFlags_ReadOnly);
  ui.record(std::string(name) + "/box", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

}  // namespace

// ---- release notes ----

float release_notes_height(Ui& ui, std::string_view notes, float width) {
  // Measures with the same fonts, lay_out and spacing as render_release_notes, so the result
  // matches what it draws at the same width.
  const NotesFont fonts[2] = {notes_font(ui, Family::Regular), notes_font(ui, Family::Bold)};
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  float height = 0;
  for (const NotesLine& line : segment_release_notes(notes)) {
    // Non-bullet lines get 4 points above them, like the space before them in
    // render_release_notes.
    if (!line.bullet) height += ui.px(4);
    // `spacing` matches the item spacing the toolkit adds after each line's Dummy item.
    height += notes_line_height(fonts) * static_cast<float>(lay_out(runs_of(line), width, fonts).size()) + spacing;
  }
  return height;
}

void render_release_notes(Ui& ui, std::string_view notes) {
  const NotesFont fonts[2] = {notes_font(ui, Family::Regular), notes_font(ui, Family::Bold)};
  const float line_height = notes_line_height(fonts);
  const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const NotesLine& line : segment_release_notes(notes)) {
    if (!line.bullet) space(ui, 4);
    const std::vector<Run> runs = runs_of(line);
    std::string whole;
    for (const Run& r : runs) {
      ui.note(r.text, r.family, kNotesPoints);
      whole += r.text;
    }
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Wraps to the room left to the region's right edge, at least 1 pixel.
    const std::vector<DrawnLine> drawn = lay_out(runs, std::max(1.0f, ui.avail()), fonts);
    float width = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const float y = pos.y + line_height * static_cast<float>(i);
      for (const Segment& s : drawn[i]) {
        const NotesFont& f = fonts[s.family == Family::Bold ? 1 : 0];
        dl->AddText(f.font, f.size, ImVec2(pos.x + s.x, y), color, s.text.data(), s.text.data() + s.text.size());
        // The block's width is the right end of its widest segment, for the Dummy item and the
        // recorded rectangle.
        width = std::max(
            width, s.x + f.font->CalcTextSizeA(f.size, FLT_MAX, 0, s.text.data(), s.text.data() + s.text.size()).x);
        // Tests tell the runs apart by their family.
        if (ui.log)
          ui.record((s.family == Family::Bold ? "bold:" : "regular:") + std::string(s.text), ImVec2(pos.x + s.x, y),
                    ImVec2(pos.x + s.x + 1, y + line_height));
      }
    }
    const ImVec2 size(width, line_height * static_cast<float>(drawn.size()));
    // The text goes straight to the draw list, so this item is what moves the cursor past the
    // block.
    ImGui::Dummy(size);
    ui.record(whole, pos, ImVec2(pos.x + size.x, pos.y + size.y));
  }
}

// ---- the dialogs ----

DialogOutcome render_update_offer(Ui& ui, const dialog::UpdateOffer& offer) {
  DialogOutcome out;
  const desktop::Release& r = offer.release;
  const float width = ui.avail();
  dialog_title(ui, "发现新版本 Tarnix输入法 " + r.version);
  centred_grey(ui, offer_size_line(r.size));
  space(ui, 10);

  // The notes scroll within 220 points; the scroll bar takes its width from
  // them when they need it.
  const float most = ui.px(220);
  // The notes are first measured at full width; only when taller than 220 points do they lose the
  // scroll bar's width and get capped, so short notes use the full width and no scroll bar.
  float inner = width;
  float height = release_notes_height(ui, r.notes, inner);
  if (height > most) {
    inner = width - ImGui::GetStyle().ScrollbarSize;
    height = most;
  }
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::BeginChild("notes", ImVec2(width, std::max(1.0f, height)), false);
  const float saved = ui.region_right;
  // Inside the child, the region ends at the notes' inner width, so render_release_notes wraps to
  // it; the old edge is restored before the child ends.
  ui.region_right = ImGui::GetCursorScreenPos().x + inner;
  render_release_notes(ui, r.notes);
  ui.region_right = saved;
  ImGui::EndChild();
  ui.record("notes", top, ImVec2(top.x + width, top.y + height));
  space(ui, 14);

  // Two equal columns split the width, with one item spacing between them.
  const float column = (width - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
  if (dialog_button(ui, "以后再说", ImVec2(column, ui.px(30)), false)) out.keep_open = false;
  ImGui::SameLine();
  if (dialog_button(ui, "下载并安装", ImVec2(column, ui.px(30)), true))
    out.follow_up = dialog::Downloading{r.version, 0, r.size};
  return out;
}

DialogOutcome render_downloading(Ui& ui, const dialog::Downloading& d) {
  dialog_title(ui, "下载 Tarnix输入法 " + d.version);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ui.avail();
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imvec4(kAccent));
  // The empty overlay text keeps the bar free of text; the progress line below it gives the
  // numbers.
  ImGui::ProgressBar(download_fraction(d.done, d.total), ImVec2(width, ui.px(8)), "");
  ImGui::PopStyleColor();
  ui.record("progress", top, ImVec2(top.x + width, ImGui::GetItemRectMax().y));
  grey_line(ui, download_progress_line(d.done, d.total));
  // A default outcome: nothing is asked of the caller.
  return DialogOutcome{};
}

DialogOutcome render_feedback(Ui& ui, AppModel& app) {
  DialogOutcome out;
  FeedbackForm& form = app.feedback;
  const float width = ui.avail();
  // The form's left edge, taken before any item, to which the checkbox and spinner are aligned.
  const float left = ImGui::GetCursorScreenPos().x;
  label(ui, "反馈问题", 18, Family::Bold);
  label(ui, "直接发送给开发者，不会打开浏览器。附加的日志只有事件和耗时，不含你打的内容。", 12, Family::Regular,
        ui.colors().grey_text, true);
  space(ui, 10);
  label(ui, "问题描述（必填）", 13);
  text_box(ui, "问题描述（必填）", form.message, "比如：在微信里按 Shift 切换不到英文", width, 6);
  space(ui, 6);
  label(ui, "在哪个程序里（可选）", 13);
  text_box(ui, "在哪个程序里（可选）", form.app, "如 微信、WPS、Chrome", width, 1);
  space(ui, 6);
  label(ui, "联系方式（可选）", 13);
  text_box(ui, "联系方式（可选）", form.contact, "邮箱或微信，方便我们回复", width, 1);
  space(ui, 8);

  // The attachment row: the checkbox on the left, the preview at the right end.
  bool view_attachment = false;
  {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float height = ui.px(28);
    ui.note("附加诊断信息和本地日志", Family::Regular, 13);
    {
      FontScope f(ui, Family::Regular, 13);
      // The checkbox is centred vertically in the 28-point row.
      ImGui::SetCursorScreenPos(ImVec2(left, top.y + (height - ImGui::GetFrameHeight()) * 0.5f));
      ImGui::Checkbox("附加诊断信息和本地日志", &form.attach);
      ui.record("附加诊断信息和本地日志", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    // Back to the row's top, so the right-end row lines up with the checkbox.
    ImGui::SetCursorScreenPos(top);
    right_end_row(ui, 28, [&] { view_attachment = action_button(ui, "查看附加内容…"); });
  }
  if (form.error) label(ui, *form.error, 12, Family::Regular, kErrorRed, true);
  space(ui, 10);

  // The sending row: the spinner and its line on the left, the buttons at the right end.
  bool submit = false, cancel = false;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // While sending, the spinner is centred on the 30-point button row's middle and the line follows
  // 6 points to its right; the cursor then goes back to the row's top for the buttons.
  if (form.sending) {
    FontScope f(ui, Family::Regular, 13);
    const float side = ImGui::GetFrameHeight();
    const float mid = top.y + ui.px(15);
    spinner_at(ui, ImVec2(left, mid - side * 0.5f), side);
    const ImVec2 t = label_size(ui, "正在提交…", 12);
    ImGui::SetCursorScreenPos(ImVec2(left + side + ui.px(6), mid - t.y * 0.5f));
    grey_line(ui, "正在提交…");
    ImGui::SetCursorScreenPos(top);
  }
  right_end_row(ui, 30, [&] {
    // Submit stays disabled while a send is in progress.
    submit = dialog_button(ui, "提交", form_button_size(ui, "提交"), true, !form.sending);
    cancel = dialog_button(ui, "取消", form_button_size(ui, "取消"), false);
  });

  // After the drawing: what the buttons asked for.
  if (cancel) out.keep_open = false;
  if (submit) app.submit_feedback();
  // The preview shows what would be attached, whether or not the box is ticked.
  if (view_attachment) out.follow_up = dialog::FeedbackAttachment{app.diagnostics(kFeedbackDiagnosticsBudget)};
  return out;
}

DialogOutcome render_feedback_attachment(Ui& ui, const dialog::FeedbackAttachment& a) {
  DialogOutcome out;
  label(ui, attachment_title(a.text.size()), 16, Family::Bold);
  space(ui, 6);
  read_only_box(ui, "attachment", a.text);
  space(ui, 8);
  right_end_row(ui, 28, [&] {
    // Going back opens a new feedback dialog, with no data of its own.
    if (action_button(ui, "返回")) out.follow_up = dialog::Feedback{};
  });
  return out;
}

DialogOutcome render_telemetry_preview(Ui& ui, const dialog::TelemetryPreview& p) {
  DialogOutcome out;
  label(ui, "匿名使用统计", 16, Family::Bold);
  grey_line(ui, "下一次会发送的全部内容（每天最多一次）：");
  space(ui, 6);
  read_only_box(ui, "usage", p.text);
  space(ui, 8);
  right_end_row(ui, 28, [&] {
    // The only way out of this preview is to close it.
    if (action_button(ui, "好")) out.keep_open = false;
  });
  return out;
}

}  // namespace kovra::settings
