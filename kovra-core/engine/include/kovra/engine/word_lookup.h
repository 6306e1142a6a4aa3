// The word look-up over the gloss table, as the server's selection popup and
// the settings program's word-lookup window both use it: where the word data
// comes from, when it can answer a query, and the one ranking of the answers.
// The windows keep their own texts and limits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/engine/engine.h"
#include "kovra/lexicon/gloss.h"

namespace kovra {

// The word data, published by the loader piece by piece: the gloss table with
// the engine that weighs its words first (Chinese queries can be answered),
// the English index after (it may have to be built).
struct WordData {
  bool loaded = false;  // the loader has published the table, or found none
  std::optional<GlossTable> gloss;
  std::shared_ptr<const Engine> weight_engine;
  std::optional<GlossSearch> english_index;

  // The loader found no gloss table: no query will ever be answered, and
  // saying "loading" would keep the user waiting for ever.
  bool missing() const { return loaded && !gloss; }
  // A Chinese query needs the table, any other one the English index too.
  bool ready_for(std::string_view query) const;
};

// Shared between the loader thread and the window behind one lock, which the
// loader takes for each publication and the window for each look-up.
struct LookupData {
  std::mutex mutex;
  WordData words;
};

// Where the loader finds the words: "gloss.tsv" in the first of the folders
// that holds one; the weight engine over all of them, in that order, with a
// user folder of its own (it learns nothing, but every engine has one).
struct WordSources {
  std::vector<platform::Path> folders;
  platform::Path engine_user_folder;
};

enum class WordLoadStep {
  Table,         // the gloss table (or its absence) and the engine are published
  EnglishIndex,  // the English index is published; only after a table
};

// The loader thread's body. `published` (may be empty) hears each step just
// after it was published, with the number of words in the table (0 without).
void load_word_data(const WordSources& sources, LookupData& data,
                    const std::function<void(WordLoadStep step, std::size_t words)>& published);

// A query is searched as Chinese when it holds a CJK ideograph anywhere.
bool is_chinese_query(std::string_view query);

// At most `limit` matches for the query, the best first; none while the data
// is not ready for it. A Chinese query goes through the gloss table's prefix
// look-up, any other through its English index, and both weigh a word by its
// Wubi table weight, a negative weight counting as none: a word the table
// weighs down ranks with the words outside the table, not below them.
std::vector<GlossMatch> lookup_words(const WordData& words, std::string_view query, std::size_t limit);

}  // namespace kovra
