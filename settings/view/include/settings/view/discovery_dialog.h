// The body of the discover dialog "从文档发现新词": the choice of documents
// before an analysis, then the counts line, the candidate list with check
// boxes, the actions and the footer. The dialog frame around it, the file
// pickers and the analysis job belong to the window's dialog handling.
#pragma once

#include <functional>

#include "settings/discovery_job.h"
#include "settings/view/ui.h"

namespace kovra::settings {

enum class DocumentPick { None, Files, Folder };

struct DiscoveryDialogOutcome {
  bool keep_open = true;
  DocumentPick pick = DocumentPick::None;  // a choose button was clicked
};

// The picker settings of the two choose buttons.
inline constexpr std::string_view kPickFilesTitle = "选择文档";
inline constexpr std::string_view kPickFolderTitle = "选择文件夹";
inline constexpr std::string_view kDocumentFilter =
    "*.txt;*.md;*.markdown;*.csv;*.tsv;*.log;*.srt;*.json;*.xml;*.tex;*.html;*.htm";

// `send` carries "添加所选" to the library.
DiscoveryDialogOutcome render_discovery_dialog(Ui& ui, DiscoveryState& state,
                                               const std::function<Outcome(const Op&)>& send);

}  // namespace kovra::settings
