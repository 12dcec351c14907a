#pragma once

#include <QString>

namespace shrinkle::assets {

// Where the window's images live in the Qt resources that shrinkle_assets compiles in.
inline constexpr char tileResource[] = ":/images/tile.bmp";
inline constexpr char programIconResource[] = ":/images/program_icon.bmp";
inline constexpr char bannerResource[] = ":/images/banner.bmp";
inline constexpr char windowIconResource[] = ":/images/window_icon.bmp";
inline constexpr char windowIconPngResource[] = ":/images/window_icon.png";
inline constexpr char windowIcon64PngResource[] = ":/images/window_icon_64.png";

/// The picture of menu button `index`: 0 FILES, 1 CRUNCHING, 2 ABOUT, 3 DOWNLOAD; empty for any
/// other index.
QString menuResource(int index);

} // namespace shrinkle::assets
