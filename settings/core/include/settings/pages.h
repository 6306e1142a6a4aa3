// What the pages of the settings window hold, as data: for every page its
// sections, for every option row its texts, the setting it edits, its widget
// and what its button asks for. The view draws a page by walking this
// catalogue, so one place says which key a row edits; the tests check the
// catalogue against the settings record's own field list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/records/settings.h"
#include "kovra/records/telemetry.h"
#include "settings/launch.h"
#include "settings/theme.h"

namespace kovra::settings {

// One entry of a drop-down: the stored value (an enumeration's member index,
// or the integer itself) and its label.
struct ChoiceItem {
  std::int64_t value;
  std::string_view label;
};
struct ChoiceTable {
  std::string_view id;
  std::string_view key;  // the setting it edits
  float width;           // points: 170 for labels, 90 for numbers
  std::span<const ChoiceItem> items;
};
std::span<const ChoiceTable> choice_tables();
const ChoiceTable* find_choice_table(std::string_view id);

// What a button of a page asks for; the core carries it out after the
// section holding the button has been drawn.
enum class PageAction : std::uint8_t {
  None,
  // library page
  ManageUserDict,
  ImportWords,
  ImportCodeTable,
  DiscoverWords,
  ClearLearned,
  // vocabulary page
  ShowVocabBook,
  ExportAnki,
  // statistics page
  ResetStats,
  // about page
  CheckUpdate,  // or, with an offer, install it
  PreviewUsage,
  CopyDiagnostics,
  Feedback,
  ShowNotice,
  RestoreDefaults,
  OpenLogFolder,
  Uninstall,
};

enum class RowKind : std::uint8_t {
  Toggle,        // a switch on the flag `key`
  Choice,        // the drop-down `text` (a ChoiceTable id) on `key`
  Hotkey,        // the capture button on the text `key`
  Button,        // a button labelled `text` raising `action`
  VocabBook,     // the button `text`, beside it the vocabulary book's size
  Credit,        // a grey data-source line `text`
  StatsTable,    // the statistics table, a whole row of the card
  StatsSummary,  // a grey line with the user dictionary's summary
  UpdateButton,  // "检查更新…" or "下载并安装…" with its red dot
};

struct OptionRowSpec {
  std::string_view title;
  std::optional<std::string_view> description;
  RowKind kind = RowKind::Toggle;
  std::string_view key;   // the setting edited; empty when the row edits none
  std::string_view text;  // button text, drop-down id or credit line
  PageAction action = PageAction::None;
  // The page looks at this switch's change after the section is drawn.
  bool reports_change = false;
};

// One key of the key grid: the key caps, then what they do.
struct KeyHint {
  std::span<const std::string_view> keys;
  std::string_view description;
};

struct SectionSpec {
  std::optional<std::string_view> title;
  std::span<const OptionRowSpec> rows;
  std::optional<std::string_view> explanation;
  std::span<const KeyHint> key_grid;  // drawn as the section's one row, before `rows`
  bool details_only = false;          // the about page's hidden sections
};

// A page of the window, declared once: the name --page takes, the title
// (also its label in the navigation), the navigation icon's glyph and fill,
// and its sections. A new page is a member of Page and a row of this table.
struct PageSpec {
  Page page;
  std::string_view name;
  std::string_view title;
  std::string_view glyph;
  Rgba icon;
  std::span<const SectionSpec> sections;
};
// Every page, in navigation order (the order of Page).
std::span<const PageSpec> page_specs();
const PageSpec& page_spec(Page page);

// The sections of a page, top to bottom (the page title comes first).
std::span<const SectionSpec> page_sections(Page page);

// The settings keys that no row edits: they keep their loaded values.
inline constexpr std::string_view kKeysWithoutRow[] = {"llmSuggestionsEnabled", "englishPanelEnabled", "schemaVersion"};

// In-place access to a settings field by its key, for the rows. None when
// the key is not of that kind. Enumerations read and write as their member
// index; a value outside the enumeration is refused.
bool* flag_field(Settings& settings, std::string_view key);
std::string* text_field(Settings& settings, std::string_view key);
std::optional<std::int64_t> number_value(const Settings& settings, std::string_view key);
bool set_number_value(Settings& settings, std::string_view key, std::int64_t value);

// The vocabulary page's coupling of its two switches, after they were drawn:
// the gloss switched off takes the flash with it; the flash switched on
// brings the gloss.
void couple_gloss_flash(Settings& settings, bool gloss_changed, bool flash_changed);

// ---- statistics page ----

// "—": the value of a ratio whose denominator is not positive.
inline constexpr std::string_view kNoValue = "—";
struct StatRow {
  std::string_view label;
  std::string (*format)(const Counters&);
};
std::span<const StatRow> stat_rows();

// The statistics page's figures, read from the files once per visit.
struct CachedStats {
  Counters today, week, all;
  std::string dictionary_summary;
};
// Reads stats.json and user_dict.tsv of the data folder; `offset` is the
// local standard time's offset from UTC in seconds, `now` Unix seconds.
CachedStats compute_stats(const platform::Path& data_dir, std::int64_t offset, double now);

// ---- about page ----

// One click on the version line at the monotonic instant `now`: clicks 2 s
// old or older are forgotten; true when this is the fourth of a run (the
// list is then emptied and the details flip).
bool version_click(std::vector<double>& clicks, double now);

}  // namespace kovra::settings
