// The toolbar, declared once. Every slot - a drawing tool, the width and
// colour popup, a button or a separator - is one row of the table in
// tools.cpp, in toolbar order, and the overlay knows a slot only through its
// row. A drawing tool's row says everything the overlay asks of it: how a
// press inside the selection begins it, how a drag extends it, whether the
// finished shape stays, how its annotations are drawn, hit and reshaped,
// the cursor it shows and its icon.
//
// A new tool: its name below, its shape in Annotation (state.h, naming its
// slot) and its row with its functions in tools.cpp. The build refuses a
// shape whose slot has no tool row; the tests refuse a row without the
// functions its role needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shot/raster.h"

namespace shot {

class ShotState;
struct Annotation;
struct HandlePoints;
struct ShotAction;
enum class Cursor : std::uint8_t;
struct DrawPass;  // one painting of the annotations (view/src/paint.h)
struct IconPass;  // one slot's icon being painted (view/src/paint.h)

// The slots' names. The numbers are also the test build's: its script
// clicks "slot 5" for the text tool.
enum class SlotKind : std::uint8_t {
  Rect = 1,
  Ellipse = 2,
  Arrow = 3,
  Pen = 4,
  Text = 5,
  Mosaic = 6,
  WidthColor = 7,
  Ocr = 8,
  Separator = 9,
  Undo = 10,
  Save = 11,
  Cancel = 12,
  Done = 13,
};

// What a click on the slot does: choose (or drop) its tool, open or close
// the width and colour popup, press a button; a separator is no button.
enum class SlotRole : std::uint8_t { Tool, Popup, Button, Separator };

// A drawing tool and the annotations it makes. Only `extend`, `handles` and
// `reshape` may be absent.
struct Tool {
  // A press inside the finished selection while the tool is chosen.
  ShotAction (*begin)(ShotState& s, Point at) = nullptr;
  // A move while that press lasts: the shape being drawn follows.
  void (*extend)(ShotState& s, Point start, Point at) = nullptr;
  // On release: whether the shape drawn stays as an annotation.
  bool (*keep)(const Annotation& a) = nullptr;
  void (*draw)(DrawPass& pass, const Annotation& a) = nullptr;
  // Whether the point lies on what is drawn rather than anywhere in its
  // box, so that shapes lying inside others stay reachable.
  bool (*hit)(ShotState& s, const Annotation& a, Point at) = nullptr;
  // The drag points of an annotation, and its new shape when one of them is
  // dragged to `at` (`handle` follows the point under the pointer).
  HandlePoints (*handles)(const Annotation& a) = nullptr;
  void (*reshape)(Annotation& a, std::size_t& handle, Point at) = nullptr;
  Cursor cursor{};           // over the selection while the tool is chosen
  bool takes_width = false;  // choosing a stroke width applies to its annotations
};

struct SlotRow {
  SlotKind kind;
  std::string_view label;  // the tooltip; empty for none
  SlotRole role;
  void (*icon)(const IconPass& pass) = nullptr;
  Tool tool{};                                  // role Tool
  ShotAction (*press)(ShotState& s) = nullptr;  // role Button
};

// Every slot in toolbar order.
std::span<const SlotRow> toolbar();
// The row of a slot kind (the first, for the separators).
const SlotRow& slot_row(SlotKind kind);
// The tooltip of a slot kind; empty for none.
std::string_view slot_tooltip(SlotKind kind);
// The tool whose annotation this is.
const Tool& tool_of(const Annotation& a);

}  // namespace shot
