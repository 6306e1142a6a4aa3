// The composition at the caret and the candidate panel: one page of
// candidates with their code hints and the English gloss of the first one.
#include "kovra/input/processor.h"

namespace kovra {

std::optional<std::string> code_hint(const Candidate& candidate, std::string_view typed) {
  if (!candidate.code) return std::nullopt;
  std::string_view code = *candidate.code;
  if (code.starts_with(typed)) {
    if (code.size() == typed.size()) return std::nullopt;
    return std::string(code.substr(typed.size()));
  }
  if (code.empty()) return std::nullopt;
  return std::string(code);
}

void Processor::push_composition() {
  Composition& comp = composition;
  // A letter pushes the composition before its refresh draws the panel, and
  // the drawing pushes it again: the same text twice in a row says nothing
  // new, so the repeat is left out.
  auto push_once = [this](std::string text) {
    if (!pending_actions.empty()) {
      if (auto* last = std::get_if<ActionComposition>(&pending_actions.back()); last && last->text == text) return;
    }
    push(ActionComposition{std::move(text)});
  };
  if (settings.input_scheme != InputScheme::Pinyin) {
    push_once(comp.code);
    pending_typed.reset();  // Wubi shows its letters as typed
    return;
  }
  std::string chosen;
  for (const auto& s : comp.segments) chosen += s.text;
  // The model is not opened here: splitting waits until it is installed.
  std::optional<std::string> split;
  if (pinyin_lm && !comp.code.empty()) split = pinyin_lm->split_syllables(comp.code);
  std::string typed = chosen + comp.code;
  std::string text = split ? chosen + *split : typed;
  std::optional<std::string> typed_form;
  // Where the text service ends the composition itself, the document keeps
  // what the user typed, not the syllables the display split it into.
  if (text != typed) typed_form = std::move(typed);
  push_once(std::move(text));
  pending_typed = std::move(typed_form);
}

void Processor::end_composition() {
  push(ActionHidePanel{});
  push(ActionComposition{""});
}

void Processor::drop_code() {
  composition.clear();
  end_composition();
}

void Processor::drop_associations() {
  if (!associations.shown()) return;
  associations.words.clear();
  if (!composing()) push(ActionHidePanel{});
}

void Processor::open_gloss_table() {
  // Opened in the background: until it is there glosses are simply absent.
  if (!gloss_table && paths.gloss) gloss_table = gloss_table_get_or_start_load(gloss_load, paths.gloss);
}

std::optional<GlossEntry> Processor::gloss_for(std::string_view word) {
  open_gloss_table();
  if (!gloss_table) return std::nullopt;
  auto entry = gloss_table->lookup(word);
  if (!entry || entry->level < settings.gloss_min_level) return std::nullopt;
  return entry;
}

void Processor::show_panel(double now) {
  Composition& comp = composition;
  if (comp.code.empty() && comp.candidates.empty()) {
    end_composition();
    return;
  }
  push_composition();
  if (comp.candidates.empty()) {
    push(ActionHidePanel{});
    return;
  }
  const std::size_t n = comp.candidates.size();
  const std::size_t size =
      settings.candidates_per_page < 1 ? 1 : static_cast<std::size_t>(settings.candidates_per_page);
  std::size_t start = 0, end = n;
  if (n > size) {
    std::size_t last = (n - 1) - ((n - 1) % size);
    start = std::min(comp.page_start, last);
    end = std::min(n, start + size);
  }
  comp.page_start = start;
  Panel panel;
  for (std::size_t i = start; i < end; ++i) {
    PanelItem item;
    if (settings.show_code_hints) item.hint = code_hint(comp.candidates[i], comp.code);
    item.text = convert_output(comp.candidates[i].text);
    panel.items.push_back(std::move(item));
  }
  comp.page_gloss.reset();
  if (settings.show_gloss) {
    const std::string& word = comp.candidates[start].text;
    if (auto entry = gloss_for(word)) {
      GlossLine line;
      line.english = entry->english;
      line.phonetic = settings.gloss_show_phonetic ? entry->phonetic : std::string();
      line.level = std::string(vocab_level_label(entry->level));
      line.starred = vocab.contains(word);
      panel.gloss = std::move(line);
      stats.record_gloss_shown(word, now);
      comp.page_gloss = PageGloss{word, std::move(*entry)};
    }
  }
  panel.page_offset = start;
  panel.total = n;
  panel.has_prev = start > 0;
  panel.has_next = start + size < n;
  push(ActionShowPanel{std::move(panel)});
}

}  // namespace kovra
