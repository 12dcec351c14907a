#pragma once

#include "generator/Canvas.h"

#include <string_view>

namespace shrinkle::artwork {

/// A 112 × 14 menu button: the word in white bold capitals on a dark red marbled band inside a
/// 1-pixel raised frame. `slice` picks which part of the marble the band is cut from, so the
/// buttons differ a little while looking cut from one slab.
Canvas drawMenuButton(std::string_view word, int slice);

/// The 96 × 96 green-and-black marble behind the window; it repeats without a seam.
Canvas drawBackgroundTile();

/// The program's emblem: a light, slanted "S" with a lens flare on black, centred in the given size.
Canvas drawEmblem(int width, int height);

/// The 360 × 100 banner with the maker's name and motto.
Canvas drawBanner();

} // namespace shrinkle::artwork
