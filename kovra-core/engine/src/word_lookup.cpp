/*
 * Loads the data the word lookup needs and answers queries from it. load_word_data publishes in
 * two steps under data.mutex: first the gloss table and a weighting engine with loaded set, then
 * the English search index, and it calls the published callback after each step. lookup_words
 * checks ready_for first, so it returns nothing until the data for that kind of query is in place.
 * It sends a query holding a CJK core character to the gloss table's prefix lookup and any other
 * query to the English index. Both paths rank matches by the engine's table weight, clamped at
 * zero.
 */
#include "kovra/engine/word_lookup.h"

#include <algorithm>
#include <cstdint>

#include "kovra/base/text.h"

namespace kovra {

bool WordData::ready_for(std::string_view query) const {
  if (!gloss) return false;
  // A Chinese query needs only the gloss table; any other query also waits for the English index,
  // which is set in the second step.
  return is_chinese_query(query) || english_index.has_value();
}

void load_word_data(const WordSources& sources, LookupData& data,
                    const std::function<void(WordLoadStep step, std::size_t words)>& published) {
  std::optional<GlossTable> gloss;
  for (const platform::Path& folder : sources.folders) {
    const platform::Path file = folder / "gloss.tsv";
    auto meta = platform::file_meta(file);
    // A folder without the file, or where the name is a folder, is passed over; the first regular
    // file ends the search.
    if (!meta || meta->is_dir) continue;
    gloss = GlossTable::load(file);
    break;  // the first that exists, loaded or not
  }
  // The engine is built even when no gloss table was found, so the data counts as loaded and holds
  // an engine either way.
  auto engine = std::make_shared<const Engine>(Engine::create(sources.folders, sources.engine_user_folder));
  const std::size_t words = gloss ? gloss->size() : 0;
  {
    std::lock_guard lock(data.mutex);
    data.words.gloss = gloss;
    data.words.weight_engine = std::move(engine);
    data.words.loaded = true;
  }
  if (published) published(WordLoadStep::Table, words);
  // Without a table there is nothing to index, so the EnglishIndex step is never announced.
  if (!gloss) return;

  // A packed image mostly carries its index; one without it is indexed here,
  // after the table is out, so that Chinese queries need not wait for it.
  GlossSearch english = gloss->search_index();
  {
    std::lock_guard lock(data.mutex);
    data.words.english_index = std::move(english);
  }
  if (published) published(WordLoadStep::EnglishIndex, words);
}

bool is_chinese_query(std::string_view query) { return has_cjk_core_char(query); }

std::vector<GlossMatch> lookup_words(const WordData& words, std::string_view query, std::size_t limit) {
  if (!words.ready_for(query)) return {};
  const Engine* engine = words.weight_engine.get();
  const GlossScore weight = [engine](std::string_view w) -> std::int64_t {
    // A negative table weight counts as 0, and so does any word when there is no engine, so every
    // weight is zero or more.
    return engine ? std::max<std::int64_t>(0, engine->table_weight(w)) : 0;
  };
  if (is_chinese_query(query)) return words.gloss->lookup_with_prefix(query, limit, weight);
  return GlossTable::search_english(*words.english_index, query, limit, weight);
}

}  // namespace kovra
