#include "shot/view/state.h"

#include <algorithm>
#include <cmath>

#include "shot/outputs.h"

namespace shot {

std::int32_t scaled(float k, float scale) {
  const float v = k * scale;
  return sat_i32(std::round(static_cast<double>(v)));
}

std::unique_ptr<ShotState> ShotState::create(std::int32_t origin_x, std::int32_t origin_y, std::int32_t width,
                                             std::int32_t height, std::vector<std::uint32_t> frame,
                                             bool fixed_scale, std::unique_ptr<Platform> platform) {
  if (!platform || width < 0 || height < 0) return nullptr;
  std::unique_ptr<ShotState> s(new ShotState());
  s->platform_ = std::move(platform);
  s->origin = Point{origin_x, origin_y};
  s->width = width;
  s->height = height;
  s->frame = std::move(frame);
  s->fixed_scale = fixed_scale;
  s->scale = fixed_scale ? 1.0f : s->platform_->system_scale();
  if (!(s->scale > 0.0f) || !std::isfinite(s->scale)) s->scale = 1.0f;

  s->popup_items.push_back({PopupKind::Width, 0, R{}});
  s->popup_items.push_back({PopupKind::Width, 1, R{}});
  s->popup_items.push_back({PopupKind::Width, 2, R{}});
  s->popup_items.push_back({PopupKind::Separator, 0, R{}});
  for (std::uint32_t c : kPalette) s->popup_items.push_back({PopupKind::Color, c, R{}});

  s->width_index = read_width_index();

  for (int k : {3, 4, 5, 9, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13})
    s->slots.push_back({static_cast<SlotKind>(k), R{}});

  const FontSpec fonts[3] = {{s->ks(13), 400}, {s->ks(20), 600}, {s->ks(15), 700}};
  s->canvas = s->platform_->open_canvas(width, height, fonts);
  if (!s->canvas) return nullptr;
  return s;
}

std::string_view slot_tooltip(SlotKind kind) {
  switch (kind) {
    case SlotKind::Arrow: return "箭头";
    case SlotKind::Pen: return "画笔";
    case SlotKind::Text: return "文字";
    case SlotKind::Rect: return "方框";
    case SlotKind::Ellipse: return "椭圆";
    case SlotKind::Mosaic: return "马赛克";
    case SlotKind::WidthColor: return "粗细和颜色";
    case SlotKind::Ocr: return "识别文字";
    case SlotKind::Undo: return "撤销（Ctrl+Z）";
    case SlotKind::Save: return "保存（Ctrl+S）";
    case SlotKind::Cancel: return "取消（Esc）";
    case SlotKind::Done: return "完成（回车 / 双击）";
    case SlotKind::Separator: return "";
  }
  return "";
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
