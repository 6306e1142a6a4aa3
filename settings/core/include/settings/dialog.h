// The one modal dialog of the settings window and the confirmed actions.
// A dialog is a value: whoever opens one stores it in the AppModel; each
// frame the model takes it out, the view draws it and reports whether it
// stays and what follows it, and the model settles that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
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

// Whether Escape or a click on the veil closes a dialog.
enum class Dismissal : std::uint8_t {
  Always,
  Never,          // a download runs to its end
  UnlessSending,  // the feedback form, while its report is on the way
};

// What the window needs of a dialog besides its record: the width of its
// content, in points, and its dismissal.
struct DialogTraits {
  float width;
  Dismissal dismissal = Dismissal::Always;
};

// Every dialog is declared here once: its record with its traits. The view
// draws each one in render_dialog, whose visitor has one case per dialog: a
// dialog without its traits or its drawing does not compile.
namespace dialog {
struct Message {
  static constexpr DialogTraits kTraits{320};
  std::string title, text;
};
struct UpdateOffer {
  static constexpr DialogTraits kTraits{380};
  desktop::Release release;
};
struct Downloading {
  static constexpr DialogTraits kTraits{320, Dismissal::Never};
  std::string version;
  std::uint64_t done = 0, total = 0;
};
struct Confirm {
  static constexpr DialogTraits kTraits{320};
  std::string title, text, button;
  ConfirmAction action = ConfirmAction::RestoreDefaults;
};
// The dialogs whose state lives in the AppModel carry nothing.
struct Feedback {
  static constexpr DialogTraits kTraits{520, Dismissal::UnlessSending};
};
struct FeedbackAttachment {
  static constexpr DialogTraits kTraits{520};
  std::string text;
};
struct TelemetryPreview {
  static constexpr DialogTraits kTraits{520};
  std::string text;
};
struct UserDict {
  static constexpr DialogTraits kTraits{470};
};
struct ImportWords {
  static constexpr DialogTraits kTraits{320};
};
struct ImportCodeTable {
  static constexpr DialogTraits kTraits{320};
};
struct Busy {
  static constexpr DialogTraits kTraits{320};
  std::string text;
};
struct Discover {
  static constexpr DialogTraits kTraits{470};
};
}  // namespace dialog

// The tests name a dialog by its place here: a new one goes at the end.
using Dialog = std::variant<dialog::Message, dialog::UpdateOffer, dialog::Downloading, dialog::Confirm,
                            dialog::Feedback, dialog::FeedbackAttachment, dialog::TelemetryPreview, dialog::UserDict,
                            dialog::ImportWords, dialog::ImportCodeTable, dialog::Busy, dialog::Discover>;

inline DialogTraits dialog_traits(const Dialog& dialog) {
  return std::visit([](const auto& d) { return std::decay_t<decltype(d)>::kTraits; }, dialog);
}
// The width of a dialog's content, in points.
inline float dialog_width(const Dialog& dialog) { return dialog_traits(dialog).width; }

// What drawing a dialog for one frame came to.
struct DialogOutcome {
  bool keep_open = true;            // a closing button, Escape or a click on the veil clears it
  std::optional<Dialog> follow_up;  // a button that replaces the dialog stores the next one here
};

}  // namespace kovra::settings
