/*
 * Finds new words in documents the user picked. The chosen paths are expanded depth-first into a
 * sorted file list, and each file is read and turned into text within file-count, size and
 * character limits. The texts are mined against the engine's known words, and each word found
 * becomes a ticked row carrying the engine's code for it. The page then adds the ticked rows that
 * have a code through one send, and drops those rows only when the send succeeds.
 */
#include "settings/discovery_job.h"

#include <algorithm>

#include "kovra/base/text.h"
#include "kovra/lexicon/discovery.h"
#include "settings/server.h"

namespace kovra::settings {

namespace {

// The text reader decides by the name alone whether it reads a file at all.
bool readable_kind(const std::string& name) { return discovery_extract_text(name, "").has_value(); }

// Appends `path`, or the files under it, to `out` in depth-first, name-sorted order until `out`
// holds `limit` paths. For example, with a limit of 2, a folder of a.txt, b.txt and c.txt gives
// a.txt and b.txt.
void collect(const platform::Path& path, bool given, std::size_t limit, std::vector<platform::Path>& out) {
  if (out.size() >= limit) return;
  const std::optional<platform::FileMeta> meta = platform::file_meta(path);
  if (!meta) {
    out.push_back(path);  // reading it will fail and skip it
    return;
  }
  // A link met inside a folder may lead back up the tree: only what the user
  // chose by name is followed.
  if (meta->is_link && !given) return;
  if (!meta->is_dir) {
    out.push_back(path);
    return;
  }
  // A folder that cannot be listed contributes nothing.
  std::optional<std::vector<platform::Path>> names = platform::list_dir(path);
  if (!names) return;
  std::vector<std::pair<std::string, platform::Path>> entries;
  entries.reserve(names->size());
  for (const platform::Path& name : *names) entries.emplace_back(platform::path_to_utf8(name), path / name);
  // UTF-8 bytes sort as code points.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The limit is checked before each entry, so a deep folder stops as soon as the list is full.
  for (const auto& [name, entry] : entries) {
    if (out.size() >= limit) return;
    collect(entry, false, limit, out);
  }
}

}  // namespace

// The fixed thresholds and caps that the discovery job passes to discover_words.
DiscoveryParams discovery_job_params() {
  DiscoveryParams p;
  p.min_count = 3;
  p.min_cohesion = 8.0;
  p.min_entropy = 0.9;
  p.max_share = 0.6;
  p.max_words = 500;
  p.max_chars = 3000000;
  return p;
}

std::vector<platform::Path> collect_document_paths(std::span<const platform::Path> paths, std::size_t limit) {
  std::vector<platform::Path> out;
  for (const platform::Path& p : paths) collect(p, true, limit, out);
  return out;
}

// Reads at most kDiscoveryMaxFiles of the given files, in order, and counts only those whose text
// was extracted.
DocumentTexts read_discovery_documents(std::span<const platform::Path> files) {
  DocumentTexts out;
  const std::size_t n = std::min(files.size(), kDiscoveryMaxFiles);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = platform::path_to_utf8(files[i]);
    if (!readable_kind(name)) continue;
    const std::optional<platform::FileMeta> meta = platform::file_meta(files[i]);
    // The size is checked before reading to avoid loading a large file, and the length read is
    // checked again below, because the file may grow in between.
    if (!meta || meta->is_dir || meta->length < 0 || std::uint64_t(meta->length) > kDiscoveryMaxFileBytes) continue;
    const std::optional<std::string> bytes = platform::read_file(files[i]);
    if (!bytes || bytes->size() > kDiscoveryMaxFileBytes) continue;
    std::optional<std::string> text = discovery_extract_text(name, *bytes);
    if (!text) continue;
    out.documents += 1;
    out.characters += char_count(*text);
    out.texts.push_back(std::move(*text));
    // The document that crosses the character cap is kept, so the total can exceed the cap by one
    // document's text.
    if (out.characters > kDiscoveryMaxCharacters) break;
  }
  return out;
}

std::vector<DiscoveryRow> to_discovery_rows(std::span<const DiscoveredWord> words, const Engine& engine) {
  std::vector<DiscoveryRow> rows;
  rows.reserve(words.size());
  // Every row starts ticked. Its code is the engine's phrase code, and a row without one is never
  // added.
  for (const DiscoveredWord& w : words) rows.push_back({w.word, w.context, engine.phrase_code(w.word), w.count, true});
  return rows;
}

DiscoveryResult discover_in_documents(std::span<const platform::Path> paths, const Engine& engine) {
  const std::vector<platform::Path> files = collect_document_paths(paths);
  DocumentTexts read = read_discovery_documents(files);
  const std::vector<DiscoveredWord> words = discover_words(read.texts, engine.known_words(), discovery_job_params());
  DiscoveryResult result;
  result.documents = read.documents;
  result.characters = read.characters;
  result.rows = to_discovery_rows(words, engine);
  return result;
}

// Builds its own engine from the local model folders and the data folder, independently of any
// running server.
DiscoveryResult discovery_job(std::span<const platform::Path> paths, const platform::Path& data_dir,
                              const std::optional<platform::Path>& program_dir) {
  const std::vector<platform::Path> dirs = local_model_dirs(data_dir, program_dir);
  const Engine engine = Engine::create(dirs, data_dir);
  return discover_in_documents(paths, engine);
}

// The number of rows that are both ticked and have a code, which is what discovery_add_chosen
// would send. It is 0 when there is no result.
std::size_t discovery_addable(const DiscoveryState& state) {
  if (!state.result) return 0;
  return static_cast<std::size_t>(std::count_if(state.result->rows.begin(), state.result->rows.end(),
                                                [](const DiscoveryRow& r) { return r.ticked && r.code; }));
}

void discovery_tick_all(DiscoveryState& state, bool ticked) {
  if (!state.result) return;
  for (DiscoveryRow& r : state.result->rows) r.ticked = ticked;
}

// Does nothing when no row can be added. Otherwise it sends every addable word in one operation
// and always shows the outcome's message.
void discovery_add_chosen(DiscoveryState& state, const std::function<Outcome(const Op&)>& send) {
  if (!state.result || discovery_addable(state) == 0) return;
  std::vector<DiscoveryRow>& rows = state.result->rows;
  OpAddDiscovered op;
  for (const DiscoveryRow& r : rows)
    if (r.ticked && r.code) op.words.push_back(r.word);
  const Outcome outcome = send(Op{op});
  state.message = outcome.message;
  // Rows that were not added stay, so that a failed add can be tried again.
  if (!outcome.ok) return;
  // On success, exactly the rows that were sent are removed.
  std::erase_if(rows, [](const DiscoveryRow& r) { return r.ticked && r.code; });
}

}  // namespace kovra::settings
