// The dialogs of the web road: the update offer with its release notes, the
// download in progress, the feedback form, what the form attaches, and the
// usage report's preview. Each draws one frame into the dialog's region and
// answers what it came to; the logo heading above the offer and the download
// is the dialog frame's.
#pragma once

#include <string_view>

#include "settings/dialog.h"
#include "settings/model.h"
#include "settings/view/ui.h"

namespace kovra::settings {

// The notes of a release as formatted lines at 13 points, wrapping at the
// region's width: bullet lines, regular and bold runs, no backticks.
void render_release_notes(Ui& ui, std::string_view notes);
// The height render_release_notes takes at `width` pixels.
float release_notes_height(Ui& ui, std::string_view notes, float width);

DialogOutcome render_update_offer(Ui& ui, const dialog::UpdateOffer& offer);
// No buttons: the download's end replaces it.
DialogOutcome render_downloading(Ui& ui, const dialog::Downloading& download);
// Edits the form held by the model; "提交" submits it after the drawing.
DialogOutcome render_feedback(Ui& ui, AppModel& app);
DialogOutcome render_feedback_attachment(Ui& ui, const dialog::FeedbackAttachment& attachment);
DialogOutcome render_telemetry_preview(Ui& ui, const dialog::TelemetryPreview& preview);

}  // namespace kovra::settings
