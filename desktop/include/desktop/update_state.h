// update.json in the data folder: the newest release heard of and the time of
// the last check; and the release record itself, which the web service's
// answer to the release check (latest.json) carries too.
// update.json: see desktop/formats/update_json.md; latest.json:
// update/formats/web_service.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/json.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::desktop {

struct Release {
  std::string version;
  std::optional<std::uint64_t> build;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string notes;
  friend bool operator==(const Release&, const Release&) = default;
};

// Reads a release record: version, url and sha256 required, build (or null),
// size and notes optional, unknown keys skipped. The error says what is wrong
// and where in `text`, the document `v` was read from.
Result<Release> release_from_json(const json::Value& v, std::string_view text);

struct UpdateState {
  std::optional<Release> latest;
  double checked_at = 0;  // "checkedAt"
  // The latest release when it is newer than `current`.
  std::optional<Release> newer_release(std::string_view current) const;
  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

std::string update_state_text(const UpdateState& s);
std::optional<UpdateState> update_state_parse(std::string_view text);
std::optional<UpdateState> update_state_load(const platform::Path& folder);
// Writes a temporary file of a unique name, then renames it over update.json,
// so two writers never share a half-written file.
Status update_state_save(const UpdateState& s, const platform::Path& folder);

bool version_newer(std::string_view a, std::string_view b);
std::vector<std::string> release_notes_lines(std::string_view notes);
bool release_note_line_kept(std::string_view line);

}  // namespace kovra::desktop
