// The colours of the settings windows. Both themes share spacing, radii and
// the accent; the colours that differ by theme come from one palette each.
#pragma once

#include <cstdint>
#include <optional>

namespace kovra::settings {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          255};
}

inline constexpr Rgba kAccent = rgb(0x1F6ED9);
inline constexpr Rgba kRedDot = rgb(0xFF3B30);
inline constexpr Rgba kWhite = rgb(0xFFFFFF);

struct Palette {
  bool dark = false;
  Rgba grey_text;  // descriptions, notes, value labels
  Rgba hairline;   // card stroke, row separators, key-cap stroke, hover fill
  Rgba card_fill;
  Rgba key_cap_fill;
  Rgba side_fill;     // the navigation panel
  Rgba central_fill;  // the page area
};
const Palette& palette(bool dark);

// The switch track at animation value t (0 off, 1 on), per channel rounded
// to integers: from #505050 (dark) or #C8C8C8 (light) to the accent.
Rgba switch_track(float t, bool dark);

// The system theme from the registry value AppsUseLightTheme: 0 is dark;
// anything else, or no readable value, is light.
inline bool dark_theme_from_registry(std::optional<std::uint32_t> apps_use_light_theme) {
  return apps_use_light_theme && *apps_use_light_theme == 0;
}

}  // namespace kovra::settings
