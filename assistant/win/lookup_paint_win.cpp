// The look-up's painting with GDI: the popup's lines and buttons and the
// icon's glyph, the same code for the windows and for the pictures the
// tests look at.
#include "lookup_paint_win.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "assistant/lookup.h"
#include "desktop/win/dib.h"
#include "kovra/base/platform.h"

namespace kovra::server {

namespace {

// Unpacks a 0xRRGGBB value into the order that RGB builds: 0x1F6ED9 gives red 0x1F, green 0x6E and
// blue 0xD9. Passing the integer straight to GDI would swap red and blue.
COLORREF rgb(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

HFONT make_font(double px, int weight, bool latin) {
  // A negative height asks for the character height rather than the cell height, so px is the size
  // of the glyphs. latin picks the Latin face, otherwise the Chinese UI face. The caller owns the
  // font and must delete it after selecting it out.
  return CreateFontW(-px_round(px), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                     latin ? L"Segoe UI" : L"Microsoft YaHei UI");
}

// DrawTextW needs UTF-16, so the UTF-8 text is widened on each call.
void draw_text(HDC dc, const std::string& text, RECT r, UINT format) {
  std::wstring w = platform::widen(text);
  DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, format);
}

// Paints a filled blue rounded rectangle, then centres the white label in it. Each GDI object made
// here is selected out again before it is deleted.
void paint_button(HDC dc, const Rect& r, const char* label, double scale) {
  HBRUSH brush = CreateSolidBrush(rgb(0x1F6ED9));
  HPEN pen = CreatePen(PS_SOLID, 1, rgb(0x1F6ED9));
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const int corner = px_round(6 * scale);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
  // The label font is made only after the brush and pen are freed. At scale 1.5 it is 19.5 px
  // before px_round.
  HFONT font = make_font(13 * scale, 400, false);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  draw_text(dc, label, RECT{r.left, r.top, r.right, r.bottom}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old_font);
  DeleteObject(font);
}

}  // namespace

// Stacks the lines downward from the top padding, each in a row 1.55 times its size. The buttons
// are placed by popup_buttons from the client rectangle alone, so very long content can run under
// them.
PopupButtons lookup_paint_popup(HDC dc, const Rect& client, std::span<const PopupLine> lines, double scale) {
  RECT cr{client.left, client.top, client.right, client.bottom};
  FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH frame = CreateSolidBrush(rgb(0xD0D0D5));
  FrameRect(dc, &cr, frame);
  DeleteObject(frame);
  // Without TRANSPARENT, each line's cell would be painted over the white fill in the current
  // background colour.
  SetBkMode(dc, TRANSPARENT);
  const int pad = px_round(14 * scale);
  int top = pad;
  for (const PopupLine& l : lines) {
    HFONT font = make_font(l.size * scale, l.bold ? 700 : 400, l.latin);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, rgb(l.colour));
    // For example, a 16 px line at scale 1 gets a row of 24.8 px before px_round.
    const int h = px_round(l.size * 1.55 * scale);
    // Each line stays on one row: long text ends in an ellipsis instead of wrapping, and
    // DT_NOPREFIX keeps an ampersand literal.
    draw_text(dc, l.text, RECT{pad, top, client.right - pad, top + h},
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    DeleteObject(font);
    top += h;
  }
  const PopupButtons b = popup_buttons(client, scale);
  paint_button(dc, b.read, "\xE8\xAF\xBB", scale);
  paint_button(dc, b.more, "\xE6\x9B\xB4\xE5\xA4\x9A", scale);
  // Returned so that WM_PAINT can store the rectangles, and the click test matches what was drawn.
  return b;
}

void lookup_paint_icon(HDC dc, const Rect& client, double scale) {
  RECT cr{client.left, client.top, client.right, client.bottom};
  FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 1, rgb(0xC8C8CD));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  const int corner = px_round(6 * scale);
  RoundRect(dc, cr.left, cr.top, cr.right, cr.bottom, corner, corner);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  const int n = icon_glyph_side(scale);
  // The glyph mask, kIconMaskSide on a side, is box-filtered down to n by n pixels and then turned
  // into DIB pixels.
  const auto pixels = icon_pixels(box_filter(icon_mask(), kIconMaskSide, n));
  const BITMAPINFO bi = win::dib_info(n, n);
  // One offset centres the glyph both ways, which assumes a square client. For a side of 22 and n
  // of 14, d is 4.
  const int d = (client.width() - n) / 2;
  SetDIBitsToDevice(dc, client.left + d, client.top + d, static_cast<DWORD>(n), static_cast<DWORD>(n), 0, 0, 0,
                    static_cast<UINT>(n), pixels.data(), &bi, DIB_RGB_COLORS);
}

LookupPicture lookup_render_popup(std::string_view selection, const LookupAnswer& answer, double scale) {
  const auto lines = lookup_popup_lines(selection, answer);
  const PopupSize size = popup_size(lines, scale);
  // Paints off-screen with the same lines and size the popup window would get, so the tests see
  // the window's own picture.
  return win::paint_picture(size.width, size.height, [&](HDC dc) {
    lookup_paint_popup(dc, Rect{0, 0, size.width, size.height}, lines, scale);
  });
}

LookupPicture lookup_render_icon(double scale) {
  // At scale 1 this is 22 px, the icon window's size at creation.
  const int side = px_round(22 * scale);
  return win::paint_picture(side, side, [&](HDC dc) { lookup_paint_icon(dc, Rect{0, 0, side, side}, scale); });
}

}  // namespace kovra::server
