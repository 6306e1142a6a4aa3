// English mode's word and address completion, and the next-word
// associations after a Chinese commit.
#include <array>

#include "kovra/base/text.h"
#include "kovra/input/processor.h"

namespace kovra {
namespace {

// The list order sets the order of suggestions; email_completions stops after five.
constexpr std::array<std::string_view, 10> kMailDomains = {
    "qq.com",      "163.com",     "gmail.com", "126.com",    "outlook.com",
    "hotmail.com", "foxmail.com", "sina.com",  "icloud.com", "yahoo.com",
};
constexpr std::array<std::string_view, 5> kAddressEndings = {"com", "cn", "com.cn", "net", "org"};

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_ascii_letter_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Empty text gives 0; otherwise it steps back over the continuation bytes to the last lead byte.
char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return utf8_next(text, start);
}

// Counts the non-continuation bytes, which is the number of scalar values in valid UTF-8.
std::size_t char_count_of(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The text without its first m characters.
std::string_view drop_chars(std::string_view text, std::size_t m) {
  std::size_t pos = 0;
  while (m > 0 && pos < text.size()) {
    (void)utf8_next(text, pos);
    --m;
  }
  return text.substr(pos);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::span<const std::string_view> mail_domains() { return kMailDomains; }
std::span<const std::string_view> address_endings() { return kAddressEndings; }

// Only domains that the typed part is a proper prefix of are offered; "user@" with an empty domain
// gets the first five.
std::vector<std::string> email_completions(std::string_view local, std::string_view domain) {
  std::vector<std::string> out;
  for (std::string_view d : kMailDomains) {
    if (out.size() == 5) break;
    if (d.starts_with(domain) && d != domain) out.push_back(std::string(local) + "@" + std::string(d));
  }
  return out;
}

std::vector<std::string> web_address_completions(std::string_view host, std::string_view ending) {
  std::vector<std::string> out;
  for (std::string_view e : kAddressEndings)
    if (e.starts_with(ending) && e != ending) out.push_back(std::string(host) + "." + std::string(e));
  return out;
}

std::optional<std::vector<std::string>> address_completions(std::string_view t) {
  if (std::size_t at = t.rfind('@'); at != std::string_view::npos) {
    std::string_view local = t.substr(0, at);
    std::string domain = to_lower(t.substr(at + 1));
    if (local.empty() || domain.find('.') != std::string::npos) return std::nullopt;
    for (char c : local) {
      bool ok = is_ascii_letter_byte(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+';
      if (!ok) return std::nullopt;
    }
    return email_completions(local, domain);
  }
  std::string lower = to_lower(t);
  if (!(lower.starts_with("www.") || lower.find("://") != std::string::npos)) return std::nullopt;
  std::size_t p = t.rfind('.');
  if (p == std::string_view::npos || p < 4) return std::nullopt;
  std::string ending = to_lower(t.substr(p + 1));
  std::string_view host = t.substr(0, p);
  if (to_lower(host).ends_with("www") || t[p - 1] == '/') return std::nullopt;
  auto list = web_address_completions(host, ending);
  if (list.empty()) return std::nullopt;
  return list;
}

// Drops entries equal to the word, ignoring ASCII case, and capitalises the first letter when the
// typed word began with a capital.
std::vector<std::string> english_adjust_completions(const std::vector<std::string>& list, std::string_view word,
                                                    bool capitalise) {
  std::vector<std::string> out;
  const std::string lw = ascii_lower(word);
  for (const std::string& c : list) {
    if (ascii_lower(c) == lw) continue;
    std::string s = c;
    if (capitalise && !s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    out.push_back(std::move(s));
  }
  return out;
}

std::string trailing_letters(std::string_view text) {
  std::size_t i = text.size();
  while (i > 0 && is_ascii_letter_byte(text[i - 1])) --i;
  return std::string(text.substr(i));
}

// Tab takes the first completion; any other completion key closes the list.
void Processor::completion_key(const Key& key, double now) {
  if (key.kind == Key::Kind::Tab) {
    pick_completion(0, now);
    return;
  }
  english.completions.clear();
  push(ActionHidePanel{});
}

void Processor::type_english(char32_t ch, double now) {
  EnglishTyping& en = english;
  // A digit 1 to 9 selects completion n − 1 and is not typed on this path.
  if (ch >= U'1' && ch <= U'9') {
    pick_completion(ch - U'1', now);
    return;
  }
  const bool in_word = is_ascii_letter(ch) || ch == U'-' || ch == U'\'';
  // An address mark ends the word before it.
  if (!in_word && !en.word.empty()) finish_english_word(now, true);
  std::string s;
  utf8_append(s, ch);
  if (in_word) en.word += s;
  en.typed += s;
  en.taken.reset();
  // Each character is sent at once, so a picked completion only adds the characters still missing.
  commit_text(s, now, true);
  // An address match replaces word completion, even when its list is empty.
  if (auto list = address_completions(en.typed)) {
    en.completion_prefix = en.typed;
    show_completions(std::move(*list));
    return;
  }
  en.completion_prefix = en.word;
  std::vector<std::string> result;
  bool all_letters = true;
  for (char c : en.word) all_letters = all_letters && is_ascii_letter_byte(c);
  // Word completion needs at least two characters, all ASCII letters, so a hyphen or apostrophe
  // stops it. Up to 8 list words are merged with the user's words, down to 5.
  if (en.word.size() >= 2 && all_letters) {
    std::vector<std::string> list;
    if (auto loaded = english_list_get_or_start_load(english_list, paths.english)) list = loaded->complete(en.word, 8);
    auto merged = english_user.merge_completions(en.word, list, 5);
    result = english_adjust_completions(merged, en.word, en.word[0] >= 'A' && en.word[0] <= 'Z');
  }
  show_completions(std::move(result));
}

void Processor::show_completions(std::vector<std::string> list) {
  // A hide is pushed only if a list was showing before.
  const bool shown_before = !english.completions.empty();
  english.completions = std::move(list);
  if (!english.completions.empty()) {
    Panel panel;
    for (const auto& c : english.completions) panel.items.push_back(PanelItem{c, std::nullopt});
    panel.total = english.completions.size();
    panel.associations = true;
    push(ActionShowPanel{std::move(panel)});
  } else if (shown_before) {
    push(ActionHidePanel{});
  }
}

void Processor::pick_completion(std::size_t n, double now) {
  if (n >= english.completions.size()) return;
  std::string c = english.completions[n];
  std::string prefix = std::move(english.completion_prefix);
  english.completion_prefix.clear();
  // It is an address if the prefix is longer than the word (the address prefix was used) or if the
  // completion contains '@' or '.'.
  const bool address = prefix.size() > english.word.size()
                           ? true
                           : (c.find('@') != std::string::npos || c.find('.') != std::string::npos);
  english.word.clear();
  english.completions.clear();
  push(ActionHidePanel{});
  // A picked completion is learned with weight 3, against 1 for a typed word; taken stops
  // finish_english_word from counting it again.
  english_user.record(c, 3.0, now);
  english.taken = to_lower(c);
  // Example: prefix "hel" and pick "hello" send only "lo".
  std::string rest(drop_chars(c, char_count_of(prefix)));
  if (!rest.empty()) {
    commit_text(rest, now, true);
    english.typed += rest;
  }
  english.word = address ? trailing_letters(c) : c;
}

void Processor::finish_english_word(double now, bool learn) {
  std::string word = std::move(english.word);
  english.word.clear();
  english.completions.clear();
  // A word is learned only if completion is enabled, it ends in a letter, and it is not the
  // completion just taken.
  if (learn && settings.english_completion_enabled && !word.empty() && is_ascii_letter(last_char(word)) &&
      (!english.taken || *english.taken != to_lower(word))) {
    // A time of zero or less falls back to the platform clock.
    english_user.record(word, 1.0, now > 0 ? now : platform::now_unix());
  }
  english.taken.reset();
}

void Processor::show_associations(double now) {
  associations.words.clear();
  if (!settings.associations || mode == Mode::English) return;
  // Associations need a commit within context_window, in Chinese mode with the setting on.
  if (engine.history.empty() || now - engine.history.back().time > engine.context_window) return;
  const std::size_t limit =
      settings.candidates_per_page < 1 ? 1 : static_cast<std::size_t>(settings.candidates_per_page);
  auto list = engine.context.predict(engine.history.back().text, limit, engine.association_min, now);
  if (list.empty()) return;
  associations.no_first = composition.auto_commit;
  associations.words = std::move(list);
  Panel panel;
  // The panel shows the converted text, while words keeps it raw; commit_text converts it again
  // when it is picked.
  for (const auto& t : associations.words) panel.items.push_back(PanelItem{convert_output(t), std::nullopt});
  panel.total = associations.words.size();
  panel.associations = true;
  panel.no_first = associations.no_first;
  push(ActionShowPanel{std::move(panel)});
}

void Processor::pick_association(std::size_t n, double now) {
  if (n >= associations.words.size()) return;
  std::string text = associations.words[n];
  associations.words.clear();
  push(ActionHidePanel{});
  // The chain is kept here, so note_commit links the picked word and the next associations follow
  // on from it.
  commit_text(text, now, false);
  hints.chars.clear();
  engine.note_commit(text, /*from_pinyin=*/false, now);
  stats.record_commit(text, n, false, now);
  show_associations(now);
}

}  // namespace kovra
