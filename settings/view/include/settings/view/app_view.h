// The drawing of the settings window: the navigation side panel, the page
// area and the open dialog, over the AppModel. AppView::frame runs one whole
// frame of the application (the order is in settings/model.h); the pages and
// dialogs it draws hand their actions back as intents.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "settings/model.h"
#include "settings/view/ui.h"

namespace kovra::settings {

// The title of a page, as its row of page_specs() says.
std::string_view page_title(Page page);

// One navigation item: the full width by 34 points. True when clicked.
bool nav_item(Ui& ui, std::string_view label, std::string_view glyph, Rgba icon, bool selected, bool red_dot);
// The header (logo and name) and the items; the clicked page, if any.
std::optional<Page> navigation_list(Ui& ui, Page current, bool update_mark);

// The scrolling frame of the pages (one scroll identity for every page).
void page_area(Ui& ui, const std::function<void(Ui&)>& draw_page);

// Draws one page; the option pages add their sections here.
void render_page(Ui& ui, AppModel& app, std::vector<Intent>& intents);

// The modal dialog's contents for one frame, one case a dialog. Intents it
// adds run before the dialog is settled.
DialogOutcome render_dialog(Ui& ui, AppModel& app, const Dialog& dialog, std::vector<Intent>& intents);
// A dialog title: bold 16, centred, then 4 points.
void dialog_title(Ui& ui, std::string_view text);

class AppView {
 public:
  // One frame inside ImGui's NewFrame/Render: the side panel, the page area
  // and the dialog over the whole display.
  void frame(Ui& ui, AppModel& app);
};

}  // namespace kovra::settings
