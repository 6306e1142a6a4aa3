/*
 * Draws the whole settings window each frame: a fixed side panel of page buttons, the scrolling
 * page area beside it, then a centred modal for any dialog the model hands over. Drawing never
 * changes the model directly; pages, the navigation and dialogs push intents, which are applied
 * only after their drawing ends. The model lends the open dialog for one frame through take_dialog
 * and gets it back, with the outcome, through settle_dialog. ui.region_right is shared state: each
 * container sets it to its own right edge before drawing and restores it after, and every centring
 * helper reads it.
 */
#include "settings/view/app_view.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <variant>

#include "settings/pages.h"
#include "settings/view/library_dialogs.h"
#include "settings/view/update_dialogs.h"
#include "settings/view/widgets.h"

namespace kovra::settings {
namespace {

// Width of the side panel in points; ui.px scales it to pixels.
constexpr float kNavWidth = 210;

// The right edge of the current window's content, in screen pixels.
float content_right() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// Text at `points`, centred, wrapping within the region.
void centred_wrapped(Ui& ui, std::string_view text, float points, std::optional<Rgba> color = std::nullopt) {
  // The text is noted at the very family and size it is drawn at, before that font is pushed.
  ui.note(text, Family::Regular, points);
  FontScope f(ui, Family::Regular, points);
  const float left = ImGui::GetCursorScreenPos().x;
  const float width = ui.region_right - left;
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const char* s = text.data();
  const char* end = text.data() + text.size();
  while (s < end) {
    // The scale argument is the drawn size over the font's baked size, so the wrap is measured at
    // the size actually shown.
    const char* line_end = font->CalcWordWrapPositionA(size / font->FontSize, s, end, width);
    // When not even one character fits the width, the wrap position equals the start; stepping one
    // byte keeps the loop moving.
    if (line_end == s) ++line_end;
    // A newline before the wrap point ends the line there, so explicit line breaks in the text are
    // kept.
    const char* nl = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(line_end - s)));
    if (nl) line_end = nl;
    const ImVec2 t = ImGui::CalcTextSize(s, line_end);
    ImGui::SetCursorScreenPos(ImVec2(left + (width - t.x) * 0.5f, ImGui::GetCursorScreenPos().y));
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*color));
    ImGui::TextUnformatted(s, line_end);
    if (color) ImGui::PopStyleColor();
    // The loop that follows drops spaces and newlines at the start of the next line, so several
    // blank lines in a row collapse into none.
    s = line_end;
    while (s < end && (*s == ' ' || *s == '\n')) ++s;
  }
  // Puts the cursor back at the region's left edge for whatever is drawn next.
  ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
}

}  // namespace

// The logo at 56 x 56 in the middle, then 8 points (also without a logo).
void logo_heading(Ui& ui) {
  // Without a logo nothing is drawn, but the 8 points below are still added.
  if (ui.logo) {
    const float side = ui.px(56);
    const float left = ImGui::GetCursorScreenPos().x;
    ImGui::SetCursorScreenPos(ImVec2(left + (ui.region_right - left - side) * 0.5f, ImGui::GetCursorScreenPos().y));
    ImGui::Image(ui.logo, ImVec2(side, side));
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
  }
  space(ui, 8);
}

// A button filling `width`, 30 high; the primary one has the accent fill.
bool column_button(Ui& ui, std::string_view text, float width, bool primary) {
  ui.note(text, Family::Regular, 13);
  FontScope f(ui, Family::Regular, 13);
  if (primary) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(kAccent));
    // Hovered and pressed shades of the accent; all four colours are pushed only for the primary
    // button.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(rgb(0x3580E6)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(rgb(0x1A5FBD)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(kWhite));
  }
  // The part after "##" is not shown, but it makes the widget's identity differ from another
  // widget with the same visible text.
  const std::string id = std::string(text) + "##column";
  const bool clicked = ImGui::Button(id.c_str(), ImVec2(width, ui.px(30)));
  // Pops exactly the four colours pushed above, and only when they were pushed.
  if (primary) ImGui::PopStyleColor(4);
  // Records the button's text with its rectangle on screen.
  ui.record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return clicked;
}

namespace {

// An accent arc of 4.5 radians, radius 10, whose start angle turns at 6 radians a second with the
// clock.
void spinner(Ui& ui) {
  const float r = ui.px(10);
  const float left = ImGui::GetCursorScreenPos().x;
  // The centre sits 14 points down, half of the 28-point space reserved below.
  const ImVec2 c(left + (ui.region_right - left) * 0.5f, ImGui::GetCursorScreenPos().y + ui.px(14));
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, start, start + 4.5f, 24);
  dl->PathStroke(to_imu32(kAccent), 0, ui.px(2.5f));
  ImGui::Dummy(ImVec2(0, ui.px(28)));
  // Set on every frame the spinner is drawn, since the arc's position depends on the time.
  ui.repaint = true;
}

// Draws the open dialog for one frame, one case a dialog: std::visit
// refuses a dialog without its case.
struct DialogDrawer {
  // The drawer holds references only; it lives for one std::visit call in render_dialog.
  Ui& ui;
  AppModel& app;
  // Intents pushed here are applied by AppView::frame after the dialog is drawn, before the
  // outcome is settled.
  std::vector<Intent>& intents;
  float width;  // of the content, in pixels

  // The logo, the title and the text above a message's buttons.
  void message(std::string_view title, std::string_view text) const {
    logo_heading(ui);
    dialog_title(ui, title);
    centred_wrapped(ui, text, 13);
    space(ui, 14);
  }

  // The outcome keeps its default values unless "好" is clicked, which clears keep_open.
  DialogOutcome operator()(const dialog::Message& m) const {
    DialogOutcome out;
    message(m.title, m.text);
    if (column_button(ui, "好", width, false)) out.keep_open = false;
    return out;
  }
  DialogOutcome operator()(const dialog::Confirm& c) const {
    DialogOutcome out;
    message(c.title, c.text);
    // Two equal columns share the width less one item spacing: 400 wide with a spacing of 8 gives
    // two buttons 196 wide.
    const float column = (width - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    if (column_button(ui, "取消", column, false)) out.keep_open = false;
    ImGui::SameLine();
    if (column_button(ui, c.button, column, true)) {
      intents.push_back(intent::Run{c.action});
      // An action that opened a dialog of its own (a failure) keeps it.
      out.follow_up = dialog::Message{"完成", "已经处理好了。"};
    }
    return out;
  }
  // The update offer and the download get the logo here, not in their own renderers.
  DialogOutcome operator()(const dialog::UpdateOffer& o) const {
    logo_heading(ui);
    return render_update_offer(ui, o);
  }
  DialogOutcome operator()(const dialog::Downloading& d) const {
    logo_heading(ui);
    return render_downloading(ui, d);
  }
  DialogOutcome operator()(const dialog::Feedback&) const { return render_feedback(ui, app); }
  DialogOutcome operator()(const dialog::FeedbackAttachment& a) const { return render_feedback_attachment(ui, a); }
  DialogOutcome operator()(const dialog::TelemetryPreview& p) const { return render_telemetry_preview(ui, p); }
  // Has no button and returns the default outcome; only a request to close, judged by
  // closes_on_request, can end it.
  DialogOutcome operator()(const dialog::Busy& b) const {
    logo_heading(ui);
    dialog_title(ui, b.text);
    spinner(ui);
    return {};
  }
  // The user dictionary dialog alone receives the intent list and can push intents of its own.
  DialogOutcome operator()(const dialog::UserDict&) const { return render_user_dict_dialog(ui, app, intents); }
  DialogOutcome operator()(const dialog::ImportWords&) const { return render_import_words_dialog(ui, app); }
  DialogOutcome operator()(const dialog::ImportCodeTable&) const { return render_import_code_table_dialog(ui, app); }
  DialogOutcome operator()(const dialog::Discover&) const { return render_discover_dialog(ui, app); }
  // A dialog with no case of its own stops here, rather than reaching one of
  // the cases above through a conversion.
  template <typename D>
  DialogOutcome operator()(const D&) const = delete;
};

}  // namespace

std::string_view page_title(Page page) { return page_spec(page).title; }

// A row the full available width and 34 high: an invisible button takes the clicks, and the fill,
// icon, text and dot are drawn on the window's draw list over it.
bool nav_item(Ui& ui, std::string_view text, std::string_view glyph, Rgba icon, bool selected, bool red_dot) {
  const ImVec2 size(ui.avail(), ui.px(34));
  const ImVec2 pos = ui.place(size);
  const std::string id = std::string(text) + "##nav";
  const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
  const bool hovered = ImGui::IsItemHovered();
  ui.record(text, pos, ImVec2(pos.x + size.x, pos.y + size.y));
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  const float mid = pos.y + size.y * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Palette& c = ui.colors();
  // The selected row gets the accent fill; otherwise a hovered row gets the hairline colour.
  if (selected)
    dl->AddRectFilled(pos, max, to_imu32(kAccent), ui.px(7));
  else if (hovered)
    dl->AddRectFilled(pos, max, to_imu32(c.hairline), ui.px(7));

  // A 22-point square whose centre lies 20 points from the row's left edge, so it starts 9 points
  // in, vertically centred.
  const ImVec2 icon_min(pos.x + ui.px(20) - ui.px(11), mid - ui.px(11));
  const ImVec2 icon_max(icon_min.x + ui.px(22), icon_min.y + ui.px(22));
  dl->AddRectFilled(icon_min, icon_max, to_imu32(icon), ui.px(5));
  ui.note(glyph, Family::Bold, 13);
  {
    FontScope f(ui, Family::Bold, 13);
    const ImVec2 g = ImGui::CalcTextSize(glyph.data(), glyph.data() + glyph.size());
    // The glyph is centred inside the square in white.
    dl->AddText(ImVec2(icon_min.x + (ui.px(22) - g.x) * 0.5f, icon_min.y + (ui.px(22) - g.y) * 0.5f), IM_COL32_WHITE,
                glyph.data(), glyph.data() + glyph.size());
  }
  ui.note(text, Family::Regular, 14);
  {
    FontScope f(ui, Family::Regular, 14);
    const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // White text on the accent fill of the selected row, the normal text colour otherwise.
    const ImU32 color = selected ? IM_COL32_WHITE : ImGui::GetColorU32(ImGuiCol_Text);
    dl->AddText(ImVec2(icon_max.x + ui.px(10), mid - t.y * 0.5f), color, text.data(), text.data() + text.size());
  }
  // The dot sits 14 points from the row's right edge.
  if (red_dot) dl->AddCircleFilled(ImVec2(max.x - ui.px(14), mid), ui.px(3.5f), to_imu32(kRedDot), 16);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

// Returns the page whose row was clicked this frame, or nothing.
std::optional<Page> navigation_list(Ui& ui, Page current, bool update_mark) {
  // The header: 4 points, the logo at 30 x 30, the name in bold 17.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const std::string_view name = "Tarnix输入法";
  const ImVec2 name_size = label_size(ui, name, 17, Family::Bold);
  // The header's height is the larger of the logo and the name, and both are centred on it.
  const float height = std::max(ui.logo ? ui.px(30) : 0.0f, name_size.y);
  float x = top.x + ui.px(4);
  if (ui.logo) {
    ImGui::SetCursorScreenPos(ImVec2(x, top.y + (height - ui.px(30)) * 0.5f));
    ImGui::Image(ui.logo, ImVec2(ui.px(30), ui.px(30)));
    x += ui.px(30) + ImGui::GetStyle().ItemSpacing.x;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, top.y + (height - name_size.y) * 0.5f));
  label(ui, name, 17, Family::Bold);
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
  // The empty item makes the cursor moved above count as laid-out content before the spacing is
  // added.
  ImGui::Dummy(ImVec2(0, 0));
  space(ui, 16);

  std::optional<Page> clicked;
  for (const PageSpec& item : page_specs()) {
    // Only the About row can show the red dot, and only when update_mark is true.
    if (nav_item(ui, item.title, item.glyph, item.icon, item.page == current, item.page == Page::About && update_mark))
      clicked = item.page;
    space(ui, 2);
  }
  return clicked;
}

// Draws the page in a padded child window that fills the remaining space and scrolls on its own.
void page_area(Ui& ui, const std::function<void(Ui&)>& draw_page) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui.px(32), ui.px(26)));
  // One identity for every page: the scroll offset carries over.
  ImGui::BeginChild("page", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  // The page's widgets measure against the child's content edge; the caller's edge is restored
  // after.
  const float saved = ui.region_right;
  ui.region_right = content_right();
  draw_page(ui);
  space(ui, 2);  // 28 below, 26 of them from the padding
  ImGui::Dummy(ImVec2(0, 0));
  ui.region_right = saved;
  ImGui::EndChild();
}

// The title in bold 16, centred between the cursor and region_right, recorded with its rectangle,
// then 4 points.
void dialog_title(Ui& ui, std::string_view text) {
  ui.note(text, Family::Bold, 16);
  {
    FontScope f(ui, Family::Bold, 16);
    const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const float left = ImGui::GetCursorScreenPos().x;
    const ImVec2 pos(left + (ui.region_right - left - t.x) * 0.5f, ImGui::GetCursorScreenPos().y);
    ImGui::SetCursorScreenPos(pos);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ui.record(text, pos, ImVec2(pos.x + t.x, pos.y + t.y));
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
  }
  space(ui, 4);
}

DialogOutcome render_dialog(Ui& ui, AppModel& app, const Dialog& dialog, std::vector<Intent>& intents) {
  // The dialog's content width runs from the cursor to the right edge set by the caller.
  const float width = ui.region_right - ImGui::GetCursorScreenPos().x;
  return std::visit(DialogDrawer{ui, app, intents, width}, dialog);
}

void AppView::frame(Ui& ui, AppModel& app) {
  // Polling jobs and taking switches come before the snapshot, so what they change is in it and
  // save_if_changed at the end compares only the edits of this frame.
  app.poll_jobs();
  app.take_switches();
  const Settings before = app.settings;
  std::vector<Intent> intents;
  const ImGuiIO& io = ImGui::GetIO();
  const Palette& pal = ui.colors();

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // A borderless window covering the display with no padding or item spacing; the panel and the
  // page area set their own margins.
  ImGui::Begin("root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  // The four style values apply when Begin is called, so they can be popped right after it.
  ImGui::PopStyleVar(4);

  // The side panel: 210 wide; margins 12 left and right, 18 top, 12 bottom.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(pal.side_fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui.px(12), ui.px(12)));
  ImGui::BeginChild("nav", ImVec2(ui.px(kNavWidth), 0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  // Navigation items measure their width against the side panel's content edge.
  ui.region_right = content_right();
  space(ui, 6);
  if (auto page = navigation_list(ui, app.page, app.update_mark())) intents.push_back(intent::Navigate{*page});
  ImGui::EndChild();
  ImGui::PopStyleColor();

  // Puts the page area directly to the right of the side panel with no gap.
  ImGui::SameLine(0, 0);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(pal.central_fill));
  page_area(ui, [&](Ui& u) { render_page(u, app, intents); });
  ImGui::PopStyleColor();
  ImGui::End();

  // Intents are applied after the root window ends, so the whole frame was drawn from one
  // unchanged model.
  for (const Intent& i : intents) app.apply(i);
  intents.clear();

  if (std::optional<Dialog> d = app.take_dialog()) {
    // The dialog's own width in points, scaled; the window is held to that width plus the padding
    // on both sides.
    const float width = ui.px(dialog_width(*d));
    const ImVec2 pad(ui.px(16), ui.px(16));
    // The popup is opened only when it is not open yet, so a dialog staying open across frames
    // keeps its window.
    if (!ImGui::IsPopupOpen("dialog")) ImGui::OpenPopup("dialog");
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width + 2 * pad.x, 0), ImVec2(width + 2 * pad.x, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 100.0f / 255.0f));
    const bool shown = ImGui::BeginPopupModal("dialog", nullptr,
                                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // When the modal is not shown, the dialog is still returned to the model, with a default
    // outcome.
    if (!shown) {
      app.settle_dialog(std::move(*d), DialogOutcome{});
    } else {
      // The toolkit fades its veil in over a few frames; ours is there at
      // once, at its full alpha, as in a picture taken on the first frame.
      ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
      // On the frame the modal appears, neither Escape nor a click outside it closes it.
      const bool appearing = ImGui::IsWindowAppearing();
      const float saved = ui.region_right;
      ui.region_right = ImGui::GetCursorScreenPos().x + width;
      DialogOutcome outcome = render_dialog(ui, app, *d, intents);
      ui.region_right = saved;
      // Escape or a click on the veil asks to close.
      const bool veil_click =
          ImGui::IsMouseClicked(0) && !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                              ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
      // Whether a request may close the dialog also depends on whether feedback is being sent.
      if (!appearing && (veil_click || escape) && closes_on_request(*d, app.feedback.sending))
        outcome.keep_open = false;
      // Intents from the dialog are applied before the outcome is settled.
      for (const Intent& i : intents) app.apply(i);
      app.settle_dialog(std::move(*d), std::move(outcome));
      // The popup closes only when the model holds no dialog after settling, so a follow-up dialog
      // keeps the same popup.
      if (!app.dialog()) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  }
  // Saves only when the settings differ from the snapshot taken at the start of the frame.
  app.save_if_changed(before);
}

}  // namespace kovra::settings
