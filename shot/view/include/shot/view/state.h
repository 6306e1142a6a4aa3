// Everything the screenshot overlay knows between two window messages: the
// frozen screen, the canvas it is painted into, the selection, the tools and
// annotations, the toolbar with its popup and the text-recognition card.
// Lives on the overlay's UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shot/raster.h"
#include "shot/view/platform.h"
#include "shot/view/tools.h"

namespace shot {

struct ToolbarSlot {
  SlotKind kind;
  R rect;
};

enum class PopupKind : std::uint8_t { Width = 0, Color = 1, Separator = 2 };
struct PopupItem {
  PopupKind kind;
  std::uint32_t value;  // width index or colour
  R rect;
};

// Unscaled stroke widths of the three width indices.
inline constexpr float kStrokeWidths[3] = {2.0f, 4.0f, 7.0f};
inline constexpr std::uint32_t kPalette[6] = {0xFF3B30, 0xFFCC00, 0x34C759, 0x007AFF, 0xFFFFFF, 0x000000};

// The drag points of an annotation: the corners of a box, the two ends of an
// arrow; the other kinds have none.
struct HandlePoints {
  Point pts[4];
  std::size_t n = 0;
  const Point* begin() const { return pts; }
  const Point* end() const { return pts + n; }
  std::size_t size() const { return n; }
  const Point& operator[](std::size_t i) const { return pts[i]; }
};

// What a tool leaves on the selection. Each shape names the slot of the tool
// that draws it, whose row (tools.cpp) does everything shape-specific.
struct Annotation {
  struct Rect {
    static constexpr SlotKind kind = SlotKind::Rect;
    Point start, end;
  };
  struct Ellipse {
    static constexpr SlotKind kind = SlotKind::Ellipse;
    Point start, end;
  };
  struct Arrow {
    static constexpr SlotKind kind = SlotKind::Arrow;
    Point start, end;
  };
  struct Pen {
    static constexpr SlotKind kind = SlotKind::Pen;
    std::vector<Point> points;
  };
  struct Text {
    static constexpr SlotKind kind = SlotKind::Text;
    std::string text;
    Point origin;
  };
  struct Mosaic {
    static constexpr SlotKind kind = SlotKind::Mosaic;
    std::vector<Point> points;
  };
  using Shape = std::variant<Rect, Ellipse, Arrow, Pen, Text, Mosaic>;
  Shape shape;
  std::uint32_t color = 0xFF3B30;
  float width = 4.0f;

  // The drag points its tool gives it (tools.cpp).
  HandlePoints handle_points() const;
  // The same shape moved by (dx, dy); colour and width unchanged.
  Annotation translated(std::int32_t dx, std::int32_t dy) const;
};

// Index of the point nearest to (x, y); the earlier one on a tie. 0 when empty.
std::size_t nearest_point(const Point* pts, std::size_t n, std::int32_t x, std::int32_t y);

struct Drag {
  struct Idle {};
  struct NewSelection {
    Point start;
  };
  struct MoveSelection {
    Point start;
    R at_start;
  };
  struct ResizeSelection {
    std::int8_t horizontal, vertical;
  };
  struct Draw {
    Point start;
  };
  struct MoveAnnotation {
    std::size_t index;
    Point start;
  };
  struct ReshapeAnnotation {
    std::size_t index;
    std::size_t handle;
  };
  std::variant<Idle, NewSelection, MoveSelection, ResizeSelection, Draw, MoveAnnotation, ReshapeAnnotation> v;

  bool idle() const { return std::holds_alternative<Idle>(v); }
};

enum class CardMode : std::uint8_t { Result = 0, Editing = 1, Recognizing = 2, Empty = 3 };
enum class CardButtonKind : std::uint8_t { Edit = 0, Copy = 1, FinishEdit = 2, Close = 3 };
inline constexpr std::uint8_t kNoButton = 255;

struct CardButton {
  CardButtonKind kind;
  R rect;
};

struct OcrCard {
  CardMode mode = CardMode::Recognizing;
  std::string text;  // lines separated by CR LF
  std::vector<CardButton> buttons;
  std::uintptr_t editor = 0;  // window of the multi-line editor while editing, 0 for none
  R rect, text_rect;
  std::int32_t pointer_x = 0;
  bool below = true;
  std::uint8_t hover_button = kNoButton;
};

struct ShotAction {
  struct None {};
  struct Cancel {};
  struct Done {};
  struct Save {};
  struct Ocr {};
  struct OpenTextBox {
    R at;
  };
  struct CopyColor {
    std::string text;
  };
  struct EditCard {
    bool start;
  };
  struct CopyCard {};
  struct CloseCard {};
  std::variant<None, Cancel, Done, Save, Ocr, OpenTextBox, CopyColor, EditCard, CopyCard, CloseCard> v;
};

// The mouse cursors the overlay shows; the Windows program maps them to the
// system's.
enum class Cursor : std::uint8_t { Arrow, Cross, Hand, IBeam, SizeAll, SizeWE, SizeNS, SizeNWSE, SizeNESW };

struct SelectionHit {
  enum Kind : std::uint8_t { Outside, Inside, OnToolbar, OnEdge };
  Kind kind = Outside;
  // On an edge: -1 the left / top side, 1 the right / bottom side, 0 neither.
  std::int8_t horizontal = 0, vertical = 0;
  friend bool operator==(const SelectionHit&, const SelectionHit&) = default;
};

struct HandleHit {
  std::size_t annotation, handle;
  friend bool operator==(const HandleHit&, const HandleHit&) = default;
};

// k x scale rounded to the nearest integer, halves away from zero, saturated
// to 32 bits (NaN gives 0).
std::int32_t scaled(float k, float scale);

class ShotState {
 public:
  // frame: width x height pixels of the virtual screen whose top-left pixel
  // lies at screen point (origin_x, origin_y). nullptr when the canvas cannot
  // be made (the program stops then).
  static std::unique_ptr<ShotState> create(std::int32_t origin_x, std::int32_t origin_y, std::int32_t width,
                                           std::int32_t height, std::vector<std::uint32_t> frame, bool fixed_scale,
                                           std::unique_ptr<Platform> platform);

  std::int32_t ks(float k) const { return scaled(k, scale); }
  Canvas whole_canvas() const { return Canvas::over(canvas, width, height); }
  Platform& platform() { return *platform_; }

  // Placement of the toolbar and popup, and of the card (see layout.cpp).
  void layout_toolbar();
  void layout_card();
  // Paints the whole overlay into `canvas`.
  void render();
  Size measure_text(Font font, std::string_view utf8) { return platform_->measure_text(font, utf8); }
  void draw_pill(std::string_view utf8, std::int32_t cx, std::int32_t cy);
  void draw_panel(const R& r, float radius);
  void start_ocr_card();
  // The selection's pixels of the frozen screen (annotations are drawn on
  // top by the caller that wants them); nothing without a selection.
  std::optional<Image> crop_frame() const;

  // The output image: the selection of the frozen screen, with the
  // annotations drawn over it when asked; none without a finished
  // selection. Repaints the overlay afterwards (the canvas is borrowed).
  std::optional<Image> crop(bool with_annotations);

  // Every annotation, then the one being drawn, clipped to `clip`.
  void render_annotations(const R& clip);
  // The enlarged neighbourhood of the cursor with its colour readout.
  void draw_magnifier();
  HandlePoints handle_points(const Annotation& a) const { return a.handle_points(); }

  // --- Input (one call per window message; points are client pixels) ----
  ShotAction on_mouse_down(std::int32_t x, std::int32_t y, bool double_click);
  // true: the canvas was re-rendered and the window must be repainted.
  bool on_mouse_move(std::int32_t x, std::int32_t y);
  void on_mouse_up();
  // repeat: the key message is an auto-repeat.
  ShotAction on_key(std::uint32_t key, bool ctrl, bool repeat);
  Cursor cursor_at(std::int32_t x, std::int32_t y);
  SelectionHit hit_selection(std::int32_t x, std::int32_t y) const;
  std::optional<HandleHit> hit_handle(std::int32_t x, std::int32_t y) const;
  // The topmost annotation drawn near the point, inside a finished selection.
  std::optional<std::size_t> hit_annotation(std::int32_t x, std::int32_t y);
  // "255, 59, 48" or "#FF3B30" for the frozen screen's pixel.
  std::string color_text_at(std::int32_t x, std::int32_t y) const;
  // Chooses a stroke width, remembers it for the next run and applies it
  // to the selected stroke.
  void set_width(std::size_t index);

  // --- State steps of the actions ----------------------------------------
  // A committed text box: a Text annotation unless the text is blank.
  void add_text_annotation(std::string_view text, bool commit);
  // The recogniser's answer into the card, if it is still open.
  void take_ocr_result(CardMode mode, std::string_view text);
  struct CardEdit {
    std::string text;
    R text_rect;
  };
  // Switches the card to editing; none without a card.
  std::optional<CardEdit> begin_card_edit();
  // text: what the editor held; none when no editor could be made, which
  // keeps the recognised text instead of blanking it.
  void end_card_edit(std::optional<std::string_view> text);
  std::string card_text() const { return card ? card->text : std::string(); }
  struct ClosedCard {
    bool had_card = false;
    std::uintptr_t editor = 0;
  };
  ClosedCard close_card();

  std::vector<std::uint32_t> frame;
  std::int32_t width = 0, height = 0;
  Point origin;
  bool fixed_scale = false;
  float scale = 1.0f;
  std::uint32_t* canvas = nullptr;
  std::vector<std::uint32_t> dimmed;

  std::optional<R> selection;
  bool selection_done = false;
  Drag drag;
  std::optional<SlotKind> tool;  // the drawing tool chosen, if any
  std::uint32_t color = 0xFF3B30;
  std::size_t width_index = 1;
  bool hex_format = false;
  std::vector<Annotation> annotations;
  std::optional<Annotation> pending;
  std::optional<Annotation> before_move;
  std::optional<std::size_t> selected;
  std::vector<ToolbarSlot> slots;
  R toolbar_rect;
  std::vector<PopupItem> popup_items;
  R popup_rect;
  bool popup_open = false;
  std::optional<std::size_t> hover_slot;
  std::optional<std::size_t> hover_item;
  std::optional<Point> cursor;
  std::optional<OcrCard> card;
  std::uintptr_t text_box = 0;
  Point text_origin;

 private:
  ShotState() = default;
  struct Bounds {
    std::int32_t min_x, min_y, max_x, max_y;
  };
  Bounds bounds_at(std::int32_t x, std::int32_t y, std::int32_t min_y_inset) const;
  void render_toolbar(const Canvas& c);
  void render_popup(const Canvas& c);
  void render_tooltip(const Canvas& c);
  void render_card(const Canvas& c);
  Point clamp_point(std::int32_t x, std::int32_t y) const;
  void start_selection(Point p);
  // The phases of the input handlers (input.cpp).
  ShotAction press_card(Point p) const;
  bool press_popup(Point p);
  ShotAction press_toolbar(Point p);
  bool grab_annotation(Point p);
  void grab_selection(Point p, const SelectionHit& h);
  void drag_to(Point p);
  bool track_hover(Point p);
  void finish_drawing();

  std::unique_ptr<Platform> platform_;
};

// The card's mode and text for the recogniser's answer: a failure shows its
// message, blank text shows the empty message, anything else as returned.
struct CardContent {
  CardMode mode;
  std::string text;
};
CardContent card_content(bool ok, std::string_view text);

// CR LF and lone LF to CR LF (the multi-line editor's line breaks), and back.
std::string to_crlf(std::string_view text);
std::string crlf_to_lf(std::string_view text);

}  // namespace shot
