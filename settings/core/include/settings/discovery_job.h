// The job of "从文档发现新词": the documents the user chose (files or whole
// folders), their text, the new words found in it and the Wubi codes they
// would get. Runs on the library job thread; the dialog shows its result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/engine/engine.h"
#include "kovra/lexicon/discover_words.h"
#include "kovra/records/library.h"

namespace kovra::settings {

struct DiscoveryRow {
  std::string word;
  std::string context;
  std::optional<std::string> code;  // none: the word cannot be encoded
  std::uint64_t count = 0;
  bool ticked = true;
  friend bool operator==(const DiscoveryRow&, const DiscoveryRow&) = default;
};

struct DiscoveryResult {
  std::vector<DiscoveryRow> rows;
  std::uint64_t documents = 0;   // documents whose text was read
  std::uint64_t characters = 0;  // characters of those texts
};

// Limits of one analysis: files looked at, and reading stops once the texts
// hold more characters than this.
inline constexpr std::size_t kDiscoveryMaxFiles = 2000;
inline constexpr std::uint64_t kDiscoveryMaxCharacters = 2999999;
// A document is never longer than the analysis can use: a bigger file (a
// disk image, a database, a sparse file) is skipped without being read.
inline constexpr std::uint64_t kDiscoveryMaxFileBytes = std::uint64_t{64} << 20;

DiscoveryParams discovery_job_params();

// The given paths in order, each folder replaced by its files (entries by
// name in code-point order, subfolders at any depth); a path whose metadata
// cannot be read is kept as it is. Links and junctions inside folders are not
// followed, and the walk ends once `limit` paths are collected.
std::vector<platform::Path> collect_document_paths(std::span<const platform::Path> paths,
                                                   std::size_t limit = kDiscoveryMaxFiles);

// The texts of the first kDiscoveryMaxFiles files that the text reader
// takes; files it cannot use (by extension, size, reading or decoding) are
// skipped and not counted.
struct DocumentTexts {
  std::vector<std::string> texts;
  std::uint64_t documents = 0, characters = 0;
};
DocumentTexts read_discovery_documents(std::span<const platform::Path> files);

std::vector<DiscoveryRow> to_discovery_rows(std::span<const DiscoveredWord> words, const Engine& engine);

// The whole analysis against an engine's known words and phrase codes.
DiscoveryResult discover_in_documents(std::span<const platform::Path> paths, const Engine& engine);
// The job: the engine of the user's own library, built here from the model
// folders and the data folder, and dropped at the end.
DiscoveryResult discovery_job(std::span<const platform::Path> paths, const platform::Path& data_dir,
                              const std::optional<platform::Path>& program_dir);

// The discover dialog's state, from its opening until it closes.
struct DiscoveryState {
  std::string message;  // the result line of the last add
  std::optional<DiscoveryResult> result;
};

// Rows that "添加所选" would send: ticked and with a code.
std::size_t discovery_addable(const DiscoveryState& state);
void discovery_tick_all(DiscoveryState& state, bool ticked);
// Sends the addable rows' words (in list order) as addDiscovered; the
// message becomes the outcome's and those rows leave the list. Ticked rows
// without a code are never sent and stay; after a failed add all rows stay.
void discovery_add_chosen(DiscoveryState& state, const std::function<Outcome(const Op&)>& send);

}  // namespace kovra::settings
