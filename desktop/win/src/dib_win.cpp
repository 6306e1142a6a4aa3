/*
 * Builds 32-bit top-down DIB sections for GDI to draw into and reads their pixels back. A Dib
 * makes its own memory context, creates the section there, zeroes it and selects it in; the
 * destructor undoes this, and release hands the bitmap out so the destructor no longer deletes it.
 * paint_picture draws, flushes GDI and copies the pixels.
 */
#include "desktop/win/dib.h"

#include <cstring>

namespace kovra::win {

BITMAPINFO dib_info(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

Dib::Dib(int width, int height) {
  // A zero or negative size leaves an empty Dib that tests false.
  if (width <= 0 || height <= 0) return;
  HDC screen = GetDC(nullptr);
  dc_ = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!dc_) return;
  const BITMAPINFO bi = dib_info(width, height);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Here bits_ stays null, so the Dib tests false; the destructor still frees what was made.
  if (!bitmap_ || !bits) return;
  width_ = width;
  height_ = height;
  bits_ = static_cast<std::uint32_t*>(bits);
  std::memset(bits_, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  old_ = SelectObject(dc_, bitmap_);
}

Dib::~Dib() {
  if (old_) SelectObject(dc_, old_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
}

std::span<std::uint32_t> Dib::pixels() const {
  if (!bits_) return {};
  return {bits_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)};
}

HBITMAP Dib::release() {
  if (old_) SelectObject(dc_, old_);
  old_ = nullptr;
  bits_ = nullptr;
  HBITMAP b = bitmap_;
  bitmap_ = nullptr;
  return b;
}

Picture paint_picture(int width, int height, const std::function<void(HDC)>& paint) {
  Picture pic;
  Dib dib(width, height);
  if (!dib) return pic;
  paint(dib.dc());
  // GDI may batch drawing; flushing makes it land in the bits before they are copied.
  GdiFlush();
  const std::span<const std::uint32_t> px = dib.pixels();
  pic.width = width;
  pic.height = height;
  pic.bgra.assign(px.begin(), px.end());
  return pic;
}

}  // namespace kovra::win
