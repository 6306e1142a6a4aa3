// The state steps of the overlay's actions: the committed text box, the
// recogniser's answer, and the card's editing, copying and closing. The
// window procedure does the window work around them.
#include <algorithm>

#include "shot/text.h"
#include "shot/view/state.h"

namespace shot {

// Turns the recogniser's answer into the card's mode and text, converts line breaks between the
// multi-line editor's CR LF and the LF the card keeps, and moves the card through editing and
// closing. The card steps lay the card out again and repaint. close_card does neither, and it
// hands back the editor window the card held, since once the card is reset the state no longer
// knows it. A committed text box becomes a Text annotation at `text_origin` with the current
// colour and width.
CardContent card_content(bool ok, std::string_view text) {
  if (!ok) return {CardMode::Result, std::string(text)};
  if (is_blank(text)) return {CardMode::Empty, std::string()};
  return {CardMode::Result, std::string(text)};
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by LF is dropped; a lone CR stays. For example "a\r\nb\rc"
    // becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string to_crlf(std::string_view text) {
  // Normalising first keeps an existing CR LF from turning into CR CR LF: "a\r\nb\nc" becomes
  // "a\nb\nc", then "a\r\nb\r\nc".
  const std::string lf = crlf_to_lf(text);
  std::string out;
  out.reserve(lf.size() + 16);
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void ShotState::add_text_annotation(std::string_view text, bool commit) {
  if (commit && !is_blank(text)) {
    Annotation a;
    a.shape = Annotation::Text{std::string(text), text_origin};
    a.color = color;
    // The index is capped at 2 so it cannot read past the three entries of kStrokeWidths.
    a.width = kStrokeWidths[std::min<std::size_t>(width_index, 2)];
    annotations.push_back(std::move(a));
  }
  render();
}

void ShotState::take_ocr_result(CardMode mode, std::string_view text) {
  if (card) {
    card->mode = mode;
    card->text = std::string(text);
  }
  layout_card();
  render();
}

std::optional<ShotState::CardEdit> ShotState::begin_card_edit() {
  if (!card) return std::nullopt;
  card->mode = CardMode::Editing;
  std::string text = card->text;
  layout_card();
  render();
  return CardEdit{std::move(text), card->text_rect};
}

void ShotState::end_card_edit(std::optional<std::string_view> text) {
  if (card) {
    card->editor = 0;
    // With no text the recognised text is kept; otherwise the editor's CR LF breaks are stored as
    // LF.
    if (text) card->text = crlf_to_lf(*text);
    card->mode = CardMode::Result;
  }
  layout_card();
  render();
}

ShotState::ClosedCard ShotState::close_card() {
  ClosedCard out;
  if (card) {
    out.had_card = true;
    out.editor = card->editor;
    card.reset();
  }
  return out;
}

}  // namespace shot
