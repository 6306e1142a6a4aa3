// What the drawing of a frame asks the application core to do. The view
// edits the settings record in place (every option row is bound to its
// field) and hands everything else back as intents, which the core carries
// out in the same frame, in order.
#pragma once

#include <string>
#include <variant>

#include "kovra/base/platform.h"
#include "settings/dialog.h"
#include "settings/launch.h"
#include "settings/pages.h"

namespace kovra::settings::intent {

struct Navigate {
  Page page;
};
// Ask for confirmation first (a page's button).
struct Confirm {
  ConfirmAction action;
};
// The user confirmed (the confirm dialog's button).
struct Run {
  ConfirmAction action;
};
// Replaces the open dialog.
struct Open {
  Dialog dialog;
};
struct CheckUpdate {};
struct ShowInExplorer {
  platform::Path path;
};
struct OpenFolder {
  platform::Path folder;
};
struct CopyText {
  std::string text;
};
// A page's button, read after its section was drawn.
struct PageButton {
  PageAction action;
};

}  // namespace kovra::settings::intent

namespace kovra::settings {
using Intent = std::variant<intent::Navigate, intent::Confirm, intent::Run, intent::Open, intent::CheckUpdate,
                            intent::ShowInExplorer, intent::OpenFolder, intent::CopyText, intent::PageButton>;
}  // namespace kovra::settings
