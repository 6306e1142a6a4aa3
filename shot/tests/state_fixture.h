// An overlay state over a plain frame, with the fake platform.
#pragma once

#include <memory>

#include "fake_platform.h"
#include "shot/view/state.h"

namespace shot::testing {

// Builds a w by h state at origin whose frame has every pixel set to fill, with a FakePlatform
// over `shared`, so a test can set scale or canvas failure first and read back the font sizes
// asked for.
inline std::unique_ptr<ShotState> make_state(FakePlatform::Shared& shared, std::int32_t w, std::int32_t h,
                                             bool fixed_scale = true, std::uint32_t fill = 0xFFFFFF,
                                             Point origin = {}) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
  return ShotState::create(origin.x, origin.y, w, h, std::move(frame), fixed_scale,
                           std::make_unique<FakePlatform>(shared));
}

}  // namespace shot::testing
