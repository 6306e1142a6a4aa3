/*
 * Holds the fixed dark and light palettes and blends a switch's track colour from grey toward the
 * accent.
 */
#include "settings/theme.h"

#include <algorithm>
#include <cmath>

namespace kovra::settings {

const Palette& palette(bool dark) {
  // Both palettes are built once, on first use, so the returned reference stays valid for the rest
  // of the run.
  static const Palette kDark{true,          rgb(0xA0A0A0),           Rgba{255, 255, 255, 22},
                             rgb(0x2B2B2B), Rgba{255, 255, 255, 14}, rgb(0x252526),
                             rgb(0x1E1E1E)};
  static const Palette kLight{false,         rgb(0x6E6E6E), Rgba{0, 0, 0, 20}, rgb(0xFFFFFF), Rgba{0, 0, 0, 10},
                              rgb(0xEBEBEE), rgb(0xF6F6F8)};
  return dark ? kDark : kLight;
}

Rgba switch_track(float t, bool dark) {
  // Clamping keeps the blend between grey and accent; at t = 0.5 in dark mode each channel lies
  // halfway from 80 to the accent's, rounded.
  t = std::clamp(t, 0.0f, 1.0f);
  auto channel = [t](float off, float on) { return static_cast<std::uint8_t>(std::lround(off + (on - off) * t)); };
  const float off = dark ? 80.0f : 200.0f;
  return {channel(off, kAccent.r), channel(off, kAccent.g), channel(off, kAccent.b), 255};
}

}  // namespace kovra::settings
