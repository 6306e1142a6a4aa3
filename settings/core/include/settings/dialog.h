// The one modal dialog of the settings window and the confirmed actions.
// A dialog is a value: whoever opens one stores it in the AppModel; each
// frame the model takes it out, the view draws it and reports whether it
// stays and what follows it, and the model settles that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "desktop/update_state.h"

namespace kovra::settings {

// The actions the user confirms first; the codes are those of the page flags.
enum class ConfirmAction : std::uint8_t { RestoreDefaults = 0, ClearLearned = 1, ResetStats = 2, Uninstall = 3 };

struct ConfirmTexts {
  const char* title;
  const char* text;
  const char* button;
};
ConfirmTexts confirm_texts(ConfirmAction action);

namespace dialog {
struct Message {
  std::string title, text;
};
struct UpdateOffer {
  desktop::Release release;
};
struct Downloading {
  std::string version;
  std::uint64_t done = 0, total = 0;
};
struct Confirm {
  std::string title, text, button;
  ConfirmAction action = ConfirmAction::RestoreDefaults;
};
// The variants whose state lives in the AppModel carry nothing.
struct Feedback {};
struct FeedbackAttachment {
  std::string text;
};
struct TelemetryPreview {
  std::string text;
};
struct UserDict {};
struct ImportWords {};
struct ImportCodeTable {};
struct Busy {
  std::string text;
};
struct Discover {};
}  // namespace dialog

// Variant order is the order of the dialog table.
using Dialog = std::variant<dialog::Message, dialog::UpdateOffer, dialog::Downloading, dialog::Confirm,
                            dialog::Feedback, dialog::FeedbackAttachment, dialog::TelemetryPreview, dialog::UserDict,
                            dialog::ImportWords, dialog::ImportCodeTable, dialog::Busy, dialog::Discover>;

// What drawing a dialog for one frame came to.
struct DialogOutcome {
  bool keep_open = true;            // a closing button, Escape or a click on the veil clears it
  std::optional<Dialog> follow_up;  // a button that replaces the dialog stores the next one here
};

}  // namespace kovra::settings
