/*
 * Builds the overlay's state and holds a few helpers for it. create checks its input and settles
 * the scale first, because every ks() size after it depends on it. It then fills the popup with
 * three widths, a separator and the palette, adds one slot per toolbar row, opens the canvas with
 * three fonts, and fails if that canvas cannot be opened. start_ocr_card clears the popup, the
 * annotation selection and hover before laying out a fresh card. crop_frame copies out the
 * selected pixels.
 */
#include "shot/view/state.h"

#include <algorithm>
#include <cmath>

#include "shot/outputs.h"

namespace shot {

// Rounds to nearest and saturates to 32 bits: 13 at scale 1.25 gives 16.25, so 16.
std::int32_t scaled(float k, float scale) {
  const float v = k * scale;
  return sat_i32(std::round(static_cast<double>(v)));
}

std::unique_ptr<ShotState> ShotState::create(std::int32_t origin_x, std::int32_t origin_y, std::int32_t width,
                                             std::int32_t height, std::vector<std::uint32_t> frame, bool fixed_scale,
                                             std::unique_ptr<Platform> platform) {
  // A null platform or negative size returns no state, as does a canvas that fails to open.
  if (!platform || width < 0 || height < 0) return nullptr;
  std::unique_ptr<ShotState> s(new ShotState());
  s->platform_ = std::move(platform);
  s->origin = Point{origin_x, origin_y};
  s->width = width;
  s->height = height;
  s->frame = std::move(frame);
  s->fixed_scale = fixed_scale;
  s->scale = fixed_scale ? 1.0f : s->platform_->system_scale();
  // A NaN, zero, negative or infinite system scale falls back to 1; the negated comparison is what
  // catches NaN.
  if (!(s->scale > 0.0f) || !std::isfinite(s->scale)) s->scale = 1.0f;

  s->popup_items.push_back({PopupKind::Width, 0, R{}});
  s->popup_items.push_back({PopupKind::Width, 1, R{}});
  s->popup_items.push_back({PopupKind::Width, 2, R{}});
  s->popup_items.push_back({PopupKind::Separator, 0, R{}});
  for (std::uint32_t c : kPalette) s->popup_items.push_back({PopupKind::Color, c, R{}});

  s->width_index = read_width_index();

  for (const SlotRow& row : toolbar()) s->slots.push_back({row.kind, R{}});

  const FontSpec fonts[3] = {{s->ks(13), 400}, {s->ks(20), 600}, {s->ks(15), 700}};
  s->canvas = s->platform_->open_canvas(width, height, fonts);
  if (!s->canvas) return nullptr;
  return s;
}

void ShotState::start_ocr_card() {
  popup_open = false;
  selected.reset();
  hover_slot.reset();
  card = OcrCard{};
  layout_card();
}

std::optional<Image> ShotState::crop_frame() const {
  if (!selection) return std::nullopt;
  const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // There is no image unless frame is complete and the selection overlaps the overlay. Rows are
  // copied from the selection clipped to the overlay.
  if (frame.size() != need) return std::nullopt;
  const R sel = R::intersect(*selection, R{0, 0, width, height});
  if (sel.empty()) return std::nullopt;
  Image img;
  img.width = sel.width();
  img.height = sel.height();
  img.pixels.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
  for (std::int32_t y = sel.t; y < sel.b; ++y) {
    const auto* row = frame.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    img.pixels.insert(img.pixels.end(), row + sel.l, row + sel.r);
  }
  return img;
}

}  // namespace shot
