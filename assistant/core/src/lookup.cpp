/*
 * Holds the desktop-free rules of the selection look-up. Mouse gestures decide when to read.
 * read_selection asks a SelectionReader in a fixed order and filters the text through
 * selection_word. The worker's find passes to the window thread through PendingSelection.
 * lookup_selection builds the answer under the data's lock, and lookup_popup_lines turns it into
 * styled lines. The size, placement and button functions derive pixel rectangles from the DPI
 * scale with px_round. The icon is a supersampled mask, box-filtered to the wanted side and
 * blended into BGRA pixels.
 */
#include "assistant/lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "desktop/command_line.h"
#include "kovra/base/text.h"

namespace kovra::server {

std::optional<std::string> selection_word(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  const std::u32string chars = utf8_to_u32(t);
  // Lengths count code points after trimming, so 30 CJK characters pass even though they take 90
  // bytes.
  if (chars.empty() || chars.size() > 30 || chars.find(U'\n') != std::u32string::npos) return std::nullopt;
  std::size_t cjk = 0;
  for (char32_t c : chars) cjk += is_cjk_core_char(c) ? 1 : 0;
  // Of 4 characters, 2 ideographs pass (2*2 >= 4); with only 1, the text falls to the ASCII test,
  // which an ideograph always fails.
  if (2 * cjk >= chars.size()) return std::string(t);
  bool letter = false;
  for (char32_t c : chars) {
    const bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ascii_letter && c != ' ' && c != '\'' && c != '-') return std::nullopt;
    letter = letter || ascii_letter;
  }
  // A text made only of blanks, apostrophes or hyphens, such as "--", is no word.
  if (!letter) return std::nullopt;
  return std::string(t);
}

// ---- gestures ----

bool LookupGestures::button_down(Point p, MouseButton button, double now, const LookupWindows& w) {
  // A left press on our own windows clears any pending press, so its release starts no reading.
  const bool on_ours = (w.icon_shown && w.icon.contains(p)) || (w.popup_shown && w.popup.contains(p));
  if (on_ours) {
    if (button == MouseButton::Left) press_.reset();
    return false;
  }
  if (button == MouseButton::Left) press_ = std::make_pair(p, now);
  // Outside our windows the caller hides them only when one of them shows; a right or middle press
  // records nothing but can still hide them.
  return w.icon_shown || w.popup_shown;
}

bool LookupGestures::left_button_up(Point p, double now, double double_click_seconds) {
  // Without a recorded left press, for example after a press on our windows or clear(), a release
  // reads nothing and leaves last_release_ as it was.
  if (!press_) return false;
  const auto [down, down_time] = *press_;
  (void)down_time;
  press_.reset();
  // The double click compares this release with the previous release, not with the press; the ±4
  // px test is inclusive.
  const bool double_click = last_release_ && last_release_->time && std::abs(p.x - last_release_->at.x) <= 4 &&
                            std::abs(p.y - last_release_->at.y) <= 4 &&
                            now - *last_release_->time < double_click_seconds;
  // Down at (100,100): up at (104,100) is no drag, (105,100) is.
  const bool drag = std::abs(p.x - down.x) > 4 || std::abs(p.y - down.y) > 4;
  // After a double click the release keeps no time: a third click is no
  // second double click.
  last_release_ = Release{p, double_click ? std::nullopt : std::optional<double>(now)};
  return drag || double_click;
}

// ---- reading a selection ----

bool is_own_process(std::string_view name) { return name.substr(0, 6) == "tarnix"; }

std::optional<SelectionFound> read_selection(SelectionReader& reader, Point at,
                                             const std::function<void(const std::string&)>& log,
                                             const std::function<double()>& now_monotonic) {
  const double start = now_monotonic();
  // Focus, password and process checks come before any text is read, so a password field's content
  // is never asked for.
  if (!reader.focus()) return std::nullopt;
  if (reader.focus_is_password()) return std::nullopt;
  std::string process = reader.process_name(reader.focus_process_id());
  if (is_own_process(process)) return std::nullopt;
  // Selection sources are tried in order: the focused element, the element at the point, then a
  // focused Edit control, whose process name replaces the one found first.
  std::optional<std::string> text = reader.focus_selection();
  std::string source = "UIA focus";
  if (!text) {
    text = reader.point_selection(at);
    source = "UIA point";
  }
  if (!text) {
    auto edit = reader.edit_selection();
    if (!edit) return std::nullopt;
    text = std::move(edit->first);
    process = std::move(edit->second);
    source = "Edit control";
    // The focus may have moved to one of ours since the first question.
    if (is_own_process(process)) return std::nullopt;
  }
  auto word = selection_word(*text);
  if (!word) {
    log("lookup: selection in " + process + " is not a word (" + std::to_string(char_count(*text)) + " chars)");
    return std::nullopt;
  }
  char ms[32];
  // The elapsed time is clamped at zero and printed as whole milliseconds.
  std::snprintf(ms, sizeof ms, "%.0f", std::max(0.0, (now_monotonic() - start) * 1000.0));
  log("lookup: " + std::to_string(char_count(*word)) + " chars selected in " + process + " (" + source + ", " + ms +
      " ms)");
  return SelectionFound{std::move(*word), std::move(process), std::move(source)};
}

void PendingSelection::put(std::string word, Point at) {
  std::lock_guard lock(mutex_);
  slot_ = std::make_pair(std::move(word), at);
}

std::optional<std::pair<std::string, Point>> PendingSelection::take() {
  std::lock_guard lock(mutex_);
  // Exchanging empties the slot, so each find is taken at most once; a newer put before the take
  // overwrites the older word.
  return std::exchange(slot_, std::nullopt);
}

// ---- the answer ----

double lookup_load_word_data(const platform::Path& models, const platform::Path& exe_folder,
                             const platform::Path& scratch_user_folder, LookupData& data,
                             const std::function<double()>& now_monotonic) {
  const double start = now_monotonic();
  load_word_data({{models, exe_folder}, scratch_user_folder}, data, nullptr);
  // The returned time is clamped at zero, like the reading log's.
  return std::max(0.0, (now_monotonic() - start) * 1000.0);
}

LookupAnswer lookup_selection(LookupData* data, std::string_view selection) {
  LookupAnswer a;
  // Null data is reported as still loading, not as missing.
  if (!data) {
    a.status = kStillLoading;
    return a;
  }
  std::lock_guard lock(data->mutex);
  const WordData& words = data->words;
  // A word list known to be missing gets its own message, since "loading" would never end.
  if (!words.ready_for(selection)) {
    a.status = words.missing() ? kLookupMissing : kStillLoading;
    return a;
  }
  a.results = lookup_words(words, selection, 5);
  // For a Chinese query, the reading comes from the gloss entry of the query itself; if that has
  // none, from the first result whose word equals the query.
  if (is_chinese_query(selection)) {
    if (auto e = words.gloss->lookup(selection); e && !e->reading.empty()) {
      a.reading = e->reading;
    } else {
      for (const GlossMatch& m : a.results)
        if (m.word == selection) {
          a.reading = m.entry.reading;
          break;
        }
    }
    return a;
  }
  // For other text, the phonetic of the first result whose English matches case-insensitively is
  // used, else the first result with any phonetic, shown between slashes.
  const std::string want = to_lower(selection);
  const GlossMatch* pick = nullptr;
  for (const GlossMatch& m : a.results)
    if (!m.entry.phonetic.empty() && to_lower(m.entry.english) == want) {
      pick = &m;
      break;
    }
  if (!pick)
    for (const GlossMatch& m : a.results)
      if (!m.entry.phonetic.empty()) {
        pick = &m;
        break;
      }
  if (pick) a.reading = "/" + pick->entry.phonetic + "/";
  return a;
}

// ---- popup ----

namespace {
constexpr std::uint32_t kText = 0x1F2429;
constexpr std::uint32_t kSecondary = 0x6E6E73;
constexpr const char* kDash = "  \xE2\x80\x94  ";
}  // namespace

// The query heads the popup at size 20 in bold; the reading follows at 14 and is marked latin
// unless the query is Chinese.
std::vector<PopupLine> lookup_popup_lines(std::string_view selection, const LookupAnswer& a) {
  const bool cjk = is_chinese_query(selection);
  std::vector<PopupLine> lines;
  lines.push_back({std::string(selection), 20, kText, true, false});
  if (!a.reading.empty()) lines.push_back({a.reading, 14, kSecondary, false, !cjk});
  for (const GlossMatch& m : a.results) {
    std::string text = m.word;
    // Readings are added after each result only for non-Chinese queries, where the result words
    // are the Chinese side.
    if (!cjk && !m.entry.reading.empty()) text += "  " + m.entry.reading;
    lines.push_back({text + kDash + m.entry.english, 14, kText, false, false});
  }
  // With results, a status shows small (12) under them. Without results, the status or a not-found
  // line takes their place at 13.
  if (!a.results.empty()) {
    if (!a.status.empty()) lines.push_back({a.status, 12, kSecondary, false, false});
  } else if (!a.status.empty()) {
    lines.push_back({a.status, 13, kSecondary, false, false});
  } else {
    lines.push_back({"没有找到「" + std::string(selection) + "」", 13, kSecondary, false, false});
  }
  return lines;
}

// 2.5 gives 3 and -2.5 gives -3; results beyond int's range are clamped to its ends.
int px_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

// At scale 1.5 and (100,200): size 33, dx 15, dy 21, so the rectangle is {115,221,148,254}.
Rect icon_rect(int x, int y, double scale) {
  const int size = px_round(22 * scale);
  const int dx = px_round(10 * scale);
  const int dy = px_round(14 * scale);
  return Rect{x + dx, y + dy, x + dx + size, y + dy + size};
}

// At scale 1: padding 14 makes 68 with the 40 for the buttons. A 20-size line adds 31 and a
// 13-size line adds 20 (20.15 rounded), so those two lines give 119 high by 360 wide.
PopupSize popup_size(std::span<const PopupLine> lines, double scale) {
  const int pad = px_round(14 * scale);
  int height = 2 * pad + px_round(40 * scale);
  for (const PopupLine& l : lines) height += px_round(l.size * 1.55 * scale);
  return PopupSize{px_round(360 * scale), height};
}

Rect place_popup(std::optional<Rect> icon, PopupSize size, const Rect& work, double scale) {
  // Without the icon, as if it were a point at the top left corner.
  const desktop::Placement how{px_round(6 * scale), 4, true};
  const Point at = desktop::place_beside(icon.value_or(Rect{}), size.width, size.height, work, how);
  // The returned point is the popup's top left; the rectangle adds the unchanged size.
  return Rect{at.x, at.y, at.x + size.width, at.y + size.height};
}

// At scale 1, buttons are 56 by 26 with their top 35 px above the client bottom. "more" spans
// right-70 to right-14, and "read" spans right-134 to right-78.
PopupButtons popup_buttons(const Rect& client, double scale) {
  const int pad = px_round(14 * scale);
  const int bw = px_round(56 * scale);
  const int bh = px_round(26 * scale);
  const int gap = px_round(8 * scale);
  const int bt = client.bottom - (px_round(2 * scale) + pad / 2 + bh);
  PopupButtons b;
  b.more = Rect{client.right - pad - bw, bt, client.right - pad, bt + bh};
  b.read = Rect{b.more.left - gap - bw, bt, b.more.left - gap, bt + bh};
  return b;
}

// ---- icon ----

namespace {

// A magnifying glass: a ring and a handle, 4 x 4 samples a pixel.
std::array<std::uint8_t, kIconMaskSide * kIconMaskSide> make_icon_mask() {
  // Each pixel takes 16 samples on a 4 x 4 grid; coverage is n*255/16, so 8 inked samples give
  // 127.
  std::array<std::uint8_t, kIconMaskSide * kIconMaskSide> m{};
  auto ink = [](double x, double y) {
    const double cx = 40, cy = 40;
    const double r = std::hypot(x - cx, y - cy);
    // The ring is every point between radius 21 and 31 around (40,40).
    if (r >= 21 && r <= 31) return true;
    // The handle: a thick segment from the ring towards the corner.
    const double t = ((x - 60) + (y - 60)) / 2;
    if (t < 0 || t > 26) return false;
    const double px = 60 + t, py = 60 + t;
    return std::hypot(x - px, y - py) <= 6.5;
  };
  for (int j = 0; j < kIconMaskSide; ++j)
    for (int i = 0; i < kIconMaskSide; ++i) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) n += ink(i + (sx + 0.5) / 4, j + (sy + 0.5) / 4) ? 1 : 0;
      m[static_cast<std::size_t>(j * kIconMaskSide + i)] = static_cast<std::uint8_t>(n * 255 / 16);
    }
  return m;
}

}  // namespace

std::span<const std::uint8_t> icon_mask() {
  // Built once on first use and kept for the program's life, so the returned span stays valid.
  static const auto mask = make_icon_mask();
  return mask;
}

std::vector<std::uint8_t> box_filter(std::span<const std::uint8_t> mask, int side, int n) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  // Bad sizes or a short mask give an all-zero n x n result rather than reading out of range.
  if (side <= 0 || n <= 0 || mask.size() < static_cast<std::size_t>(side) * static_cast<std::size_t>(side)) return out;
  auto span_of = [side, n](int i) {
    // For side 96 and n 22, pixel 0 averages source columns 0..3 and pixel 1 columns 4..7; when n
    // exceeds side, the max keeps each span at least one source pixel.
    const int a = i * side / n;
    return std::make_pair(a, std::max((i + 1) * side / n, a + 1));
  };
  for (int j = 0; j < n; ++j) {
    const auto [y0, y1] = span_of(j);
    for (int i = 0; i < n; ++i) {
      const auto [x0, x1] = span_of(i);
      std::uint32_t sum = 0, count = 0;
      for (int y = y0; y < y1 && y < side; ++y)
        for (int x = x0; x < x1 && x < side; ++x) {
          sum += mask[static_cast<std::size_t>(y * side + x)];
          ++count;
        }
      out[static_cast<std::size_t>(j * n + i)] = static_cast<std::uint8_t>(count ? sum / count : 0);
    }
  }
  return out;
}

std::vector<std::uint32_t> icon_pixels(std::span<const std::uint8_t> coverage) {
  std::vector<std::uint32_t> px;
  px.reserve(coverage.size());
  for (std::uint8_t c : coverage) {
    const std::uint32_t u = c;
    // Blends white towards the ink by coverage: 255 gives blue 31 and green 29, 0 gives 255 for
    // both. Green is written to the red byte as well, and alpha is always full.
    const std::uint32_t b = (31 * u + 255 * (255 - u)) / 255;
    const std::uint32_t g = (29 * u + 255 * (255 - u)) / 255;
    px.push_back(0xFF000000u | (g << 16) | (g << 8) | b);
  }
  return px;
}

// The mark never shrinks below 8 px, however small the scale.
int icon_glyph_side(double scale) { return std::max(8, px_round(15 * scale)); }

ProgramStart dictionary_start(const platform::Path& exe_folder, std::string_view word) {
  ProgramStart start;
  start.program = exe_folder / "tarnix-settings.exe";
  const std::vector<std::string> args{"--dictionary", "--query", std::string(word)};
  start.command_line = desktop::command_line(start.program, args);
  return start;
}

}  // namespace kovra::server
