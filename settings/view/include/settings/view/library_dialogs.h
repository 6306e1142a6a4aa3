// The dialogs of the library tools inside the settings window's modal frame:
// the user-dictionary manager, the confirmations of the two importers and
// the wiring of the discover dialog to the file dialogs and its job. Each
// reads and changes the tool's state in the AppModel and reports whether
// the dialog stays and what follows it.
#pragma once

#include <vector>

#include "settings/model.h"
#include "settings/user_dict.h"
#include "settings/view/ui.h"

namespace kovra::settings {

// Pieces of the dialog frame shared with the other dialogs (app_view.cpp):
// the logo heading, and a button filling a column, 30 high.
void logo_heading(Ui& ui);
bool column_button(Ui& ui, std::string_view text, float width, bool primary);

// The manager's body; false when "完成" was clicked. The actions run at
// once through `access`; opening the file is an intent.
bool show_user_dict(Ui& ui, UserDictManager& manager, const LibraryAccess& access, const platform::Path& data_dir,
                    std::vector<Intent>& intents);

DialogOutcome render_user_dict_dialog(Ui& ui, AppModel& app, std::vector<Intent>& intents);
DialogOutcome render_import_words_dialog(Ui& ui, AppModel& app);
DialogOutcome render_import_code_table_dialog(Ui& ui, AppModel& app);
DialogOutcome render_discover_dialog(Ui& ui, AppModel& app);

}  // namespace kovra::settings
