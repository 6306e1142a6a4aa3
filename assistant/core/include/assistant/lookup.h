// The selection look-up without the desktop: which mouse gestures ask for a
// reading, what a read selection must look like to be looked up, the road
// from a gesture's point to a word (over a SelectionReader, which the
// Windows side fills with UI Automation and the Edit control), the popup's
// answer from the word look-up it shares with the settings program's
// word-lookup window, and the popup's lines, sizes and place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/geometry.h"
#include "kovra/base/platform.h"
#include "kovra/engine/word_lookup.h"
#include "kovra/lexicon/gloss.h"

namespace kovra::server {

using desktop::Point;
using desktop::Rect;

// A read selection as the word to look up: trimmed, 1 to 30 characters on
// one line, at least half CJK ideographs or else ASCII letters with blanks,
// apostrophes and hyphens.
std::optional<std::string> selection_word(std::string_view text);

// ---- gestures ----

enum class MouseButton { Left, Right, Middle };

// Where the look-up's own windows are, as the hook sees them.
struct LookupWindows {
  bool icon_shown = false;
  Rect icon;
  bool popup_shown = false;
  Rect popup;
};

// A left drag of more than 4 px, or a double click (the second release
// within 4 px of the first and within the system's double-click time), asks
// for a reading; a third quick click does not. Presses on the look-up's own
// windows never count. Times in seconds of a monotonic clock.
class LookupGestures {
 public:
  // True: the look-up windows are to be hidden (a press outside them while
  // one of them shows).
  bool button_down(Point p, MouseButton button, double now, const LookupWindows& windows);
  // True: read the selection at this point.
  bool left_button_up(Point p, double now, double double_click_seconds);
  void clear() { press_.reset(); }

 private:
  struct Release {
    Point at;
    std::optional<double> time;
  };
  std::optional<std::pair<Point, double>> press_;
  std::optional<Release> last_release_;
};

// ---- reading a selection ----

// The system side of one reading. The calls come in the order of
// read_selection and stop at the first that settles it.
class SelectionReader {
 public:
  virtual ~SelectionReader() = default;
  // Finds the focused element; false: none.
  virtual bool focus() = 0;
  virtual bool focus_is_password() = 0;
  virtual std::uint32_t focus_process_id() = 0;
  // The lower-cased file name of the process's program; empty when unknown.
  virtual std::string process_name(std::uint32_t pid) = 0;
  virtual std::optional<std::string> focus_selection() = 0;
  virtual std::optional<std::string> point_selection(Point p) = 0;
  // The selection of a focused Edit control (never of a password field) and
  // its process's name.
  virtual std::optional<std::pair<std::string, std::string>> edit_selection() = 0;
};

struct SelectionFound {
  std::string word;
  std::string process;
  std::string source;  // "UIA focus", "UIA point", "Edit control"
};

// Our own programs ("tarnix-settings.exe" and the others).
bool is_own_process(std::string_view name);

// One request of the worker. Password fields and our own programs are
// dropped without a word in the log; a text that is no word is logged by its
// length only, never by its content.
std::optional<SelectionFound> read_selection(SelectionReader& reader, Point at,
                                             const std::function<void(const std::string&)>& log,
                                             const std::function<double()>& now_monotonic);

// The worker's one slot for its newest find: the window thread takes it when
// the worker's message arrives.
class PendingSelection {
 public:
  void put(std::string word, Point at);
  std::optional<std::pair<std::string, Point>> take();

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, Point>> slot_;
};

// ---- the answer ----

// The loader thread's body: gloss.tsv from the models folder, else from the
// program's folder; the weight engine over both with the scratch user
// folder. The milliseconds it took.
double lookup_load_word_data(const platform::Path& models, const platform::Path& exe_folder,
                             const platform::Path& scratch_user_folder, LookupData& data,
                             const std::function<double()>& now_monotonic);

inline constexpr std::string_view kStillLoading = "词库加载中…";
// Without a word list there is nothing to wait for: saying "loading" would
// keep the user waiting for ever.
inline constexpr std::string_view kLookupMissing = "缺少词库 gloss.tsv，无法查词";

struct LookupAnswer {
  std::string reading;
  std::vector<GlossMatch> results;
  std::string status;
};
// At most five entries for the selection, holding the data's lock for the
// whole look-up; data may be null (switched off).
LookupAnswer lookup_selection(LookupData* data, std::string_view selection);

// ---- popup ----

struct PopupLine {
  std::string text;
  float size = 0;
  std::uint32_t colour = 0;  // 0xRRGGBB
  bool bold = false;
  bool latin = false;
  friend bool operator==(const PopupLine&, const PopupLine&) = default;
};

std::vector<PopupLine> lookup_popup_lines(std::string_view selection, const LookupAnswer& answer);

// Nearest integer, halves away from zero; clamped to int, NaN as 0.
int px_round(double v);

// The icon's square for a selection released at (x, y).
Rect icon_rect(int x, int y, double scale);

struct PopupSize {
  int width = 0;
  int height = 0;
};
PopupSize popup_size(std::span<const PopupLine> lines, double scale);

// Below the icon (at the top left when none shows), kept 4 px inside the
// work area; above the icon when there is no room below.
Rect place_popup(std::optional<Rect> icon, PopupSize size, const Rect& work, double scale);

struct PopupButtons {
  Rect read;
  Rect more;
};
PopupButtons popup_buttons(const Rect& client, double scale);

// ---- "更多" ----

// A program to start: its path and the whole command line it gets.
struct ProgramStart {
  platform::Path program;
  std::string command_line;
};

// The settings program beside the server, opened on the word-lookup window at
// `word`. The word comes from another application: it is one quoted argument
// after "--query", so no text can become an option of the settings program.
ProgramStart dictionary_start(const platform::Path& exe_folder, std::string_view word);

// ---- icon ----

inline constexpr int kIconMaskSide = 96;
// The 96 x 96 coverage mask of the icon's mark (0 no ink, 255 full ink).
std::span<const std::uint8_t> icon_mask();
// The mask scaled to n x n by box filtering.
std::vector<std::uint8_t> box_filter(std::span<const std::uint8_t> mask, int side, int n);
// Coverage as 32-bit BGRA pixels: the ink #1D1D1F over white.
std::vector<std::uint32_t> icon_pixels(std::span<const std::uint8_t> coverage);
// The side of the mark on an icon of this scale.
int icon_glyph_side(double scale);

}  // namespace kovra::server
