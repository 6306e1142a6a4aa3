#include "kovra/pinyin_user.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "kovra/numbers.h"
#include "kovra/packed.h"
#include "kovra/platform.h"
#include "kovra/text.h"

namespace kovra {

namespace {

namespace fs = std::filesystem;

// TAB, CR and LF would break the line format; no other C0 control belongs in a word.
bool storable(std::string_view s) {
  if (s.empty() || char_count(s) > PinyinUserWords::kMaxWordChars) return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool storable_pinyin(std::string_view s) {
  return !s.empty() &&
         std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string key_of(std::string_view pinyin, std::string_view word) {
  std::string k;
  k.reserve(pinyin.size() + 1 + word.size());
  k.append(pinyin).push_back('\t');
  k.append(word);
  return k;
}

}  // namespace

std::uint64_t PinyinUserWords::Stamp::next() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;  // 0 is never a stamp
}

PinyinUserWords PinyinUserWords::load(std::optional<fs::path> path) {
  PinyinUserWords s;
  s.path_ = std::move(path);
  if (!s.path_) return s;
  auto bytes = platform::read_file(*s.path_);
  if (!bytes) {
    auto meta = platform::file_meta(*s.path_);
    s.keep_old_file_ = meta && !meta->is_dir;
    return s;
  }
  if (!utf8_valid(*bytes)) {
    s.keep_old_file_ = true;
    return s;
  }
  std::string_view text = *bytes;
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    fields.clear();
    for (std::size_t start = 0;;) {
      std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 3) continue;
    auto count = parse_i64(fields[2]);
    if (!count) continue;
    if (!fields[0].empty() && fields[0][0] == '>') {
      s.pairs_[std::string(fields[1])][std::string(fields[0].substr(1))] = *count;
    } else {
      s.words_[key_of(fields[0], fields[1])] =
          PinyinUserEntry{std::string(fields[0]), std::string(fields[1]), *count};
    }
  }
  return s;
}

bool PinyinUserWords::record_word(std::string_view pinyin, std::string_view word) {
  if (!storable_pinyin(pinyin) || !storable(word)) return false;
  auto [it, fresh] = words_.try_emplace(key_of(pinyin, word));
  if (fresh) {
    it->second = PinyinUserEntry{std::string(pinyin), std::string(word), 0};
    stamp_.added.push_back(&it->second);
  }
  if (it->second.count < INT64_MAX) ++it->second.count;
  dirty_ = true;
  return true;
}

bool PinyinUserWords::record_pair(std::string_view earlier, std::string_view later) {
  if (!storable(earlier) || !storable(later)) return false;
  auto& count = pairs_[std::string(later)][std::string(earlier)];
  if (count < INT64_MAX) ++count;
  dirty_ = true;
  std::size_t distinct = 0;
  for (const auto& [_, inner] : pairs_) distinct += inner.size();
  if (distinct > kMaxPairs) {
    for (auto it = pairs_.begin(); it != pairs_.end();) {
      std::erase_if(it->second, [](const auto& kv) { return kv.second <= 1; });
      it = it->second.empty() ? pairs_.erase(it) : std::next(it);
    }
  }
  return true;
}

std::optional<float> PinyinUserWords::pair_cost(std::string_view earlier, std::string_view later) const {
  if (pairs_.empty()) return std::nullopt;
  auto it = pairs_.find(std::string(later));
  if (it == pairs_.end()) return std::nullopt;
  auto jt = it->second.find(std::string(earlier));
  if (jt == it->second.end()) return std::nullopt;
  // A hand-edited count below 1 weighs as a single occurrence.
  float n = jt->second < 1 ? 1.0f : static_cast<float>(jt->second);
  return std::max(2.0f - 0.7f * std::log(n), 0.5f);
}

std::string PinyinUserWords::serialize() const {
  std::vector<const PinyinUserEntry*> ws;
  ws.reserve(words_.size());
  for (const auto& [_, e] : words_) ws.push_back(&e);
  std::sort(ws.begin(), ws.end(), [](const PinyinUserEntry* a, const PinyinUserEntry* b) {
    if (a->count != b->count) return a->count > b->count;
    if (a->word != b->word) return a->word > b->word;
    return a->pinyin < b->pinyin;  // equal word and count: any fixed order keeps files stable
  });
  std::string out;
  for (const auto* e : ws) {
    out += e->pinyin;
    out += '\t';
    out += e->word;
    out += '\t';
    out += std::to_string(e->count);
    out += '\n';
  }
  std::vector<const std::string*> laters;
  for (const auto& [later, _] : pairs_) laters.push_back(&later);
  std::sort(laters.begin(), laters.end(), [](auto* a, auto* b) { return *a < *b; });
  std::vector<std::pair<const std::string*, std::int64_t>> earliers;
  for (const auto* later : laters) {
    earliers.clear();
    for (const auto& [earlier, n] : pairs_.at(*later)) earliers.emplace_back(&earlier, n);
    std::sort(earliers.begin(), earliers.end(), [](auto& a, auto& b) { return *a.first < *b.first; });
    for (const auto& [earlier, n] : earliers) {
      out += '>';
      out += *earlier;
      out += '\t';
      out += *later;
      out += '\t';
      out += std::to_string(n);
      out += '\n';
    }
  }
  return out;
}

bool PinyinUserWords::save() {
  if (!dirty_ || !path_) return true;
  const fs::path& target = *path_;
  if (keep_old_file_) {
    if (!keep_unreadable_file(target).ok()) return false;
    keep_old_file_ = false;
  }
  // The temporary file holds the process id: several processes may save at once.
  if (!write_file_atomically(target, serialize()).ok()) return false;
  dirty_ = false;
  return true;
}

void PinyinUserWords::clear() {
  words_.clear();
  stamp_.renew();
  pairs_.clear();
  dirty_ = true;
  (void)save();
}

}  // namespace kovra
