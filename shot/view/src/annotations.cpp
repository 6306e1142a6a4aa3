// Annotations turned into pixels, each by its tool (tools.cpp): on every
// render of the overlay (clipped to the selection) and when the output image
// is cut out.
#include <cstring>

#include "paint.h"
#include "shot/view/state.h"

namespace shot {

void ShotState::render_annotations(const R& clip) {
  if (!canvas) return;
  DrawPass pass{*this, whole_canvas().clipped(R::intersect(clip, R{0, 0, width, height})), {}};
  for (const Annotation& a : annotations) tool_of(a).draw(pass, a);
  if (pending) tool_of(*pending).draw(pass, *pending);
}

std::optional<Image> ShotState::crop(bool with_annotations) {
  if (!selection || !selection_done || !canvas) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (frame.size() != n) return std::nullopt;
  const R sel = R::intersect(*selection, R{0, 0, width, height});
  if (sel.empty()) return std::nullopt;
  std::memcpy(canvas, frame.data(), n * sizeof(std::uint32_t));
  if (with_annotations) render_annotations(sel);
  Image img;
  img.width = sel.width();
  img.height = sel.height();
  img.pixels.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
  for (std::int32_t y = sel.t; y < sel.b; ++y) {
    const std::uint32_t* row = canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    img.pixels.insert(img.pixels.end(), row + sel.l, row + sel.r);
  }
  for (auto& p : img.pixels) p &= 0xFFFFFF;
  render();
  return img;
}

}  // namespace shot
