// 32-bit pictures drawn with GDI: the look-up's icon and popup, the
// language-bar icon, the test hosts' screenshots. A DIB here is always
// top-down (top row first) with 32 bits a pixel, 0x00RRGGBB: blue, green,
// red and a byte GDI leaves alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kovra::win {

// The header of a width x height picture of that kind.
BITMAPINFO dib_info(int width, int height);

// A DIB section, all zero at first, selected into a memory context of its
// own for its whole life: GDI draws into dc(), and pixels() shows what it
// drew once GdiFlush has run.
class Dib {
 public:
  Dib(int width, int height);
  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  // False when the bitmap or its context could not be made.
  explicit operator bool() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::span<std::uint32_t> pixels() const;
  // Takes the bitmap out of the context and hands it over (to a menu, an
  // icon); the Dib keeps nothing but the context afterwards.
  HBITMAP release();

 private:
  int width_ = 0;
  int height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

// A picture read back from a DIB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> bgra;  // 0x00RRGGBB, top row first
};

// Paints a width x height picture and reads it back; empty when it could
// not be made.
Picture paint_picture(int width, int height, const std::function<void(HDC)>& paint);

}  // namespace kovra::win
