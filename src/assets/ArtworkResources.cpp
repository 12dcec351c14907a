/*
 * Maps a menu button index to the Qt resource path of its picture.
 */
#include "assets/ArtworkResources.h"

#include <array>

namespace shrinkle::assets {

QString menuResource(int index) {
    static constexpr std::array<const char*, 4> menus{
        ":/images/menu_files.bmp",
        ":/images/menu_crunching.bmp",
        ":/images/menu_about.bmp",
        ":/images/menu_download.bmp",
    };
    // Negative and too-large indices both give an empty QString instead of reading past the table.
    if (index < 0 || index >= static_cast<int>(menus.size()))
        return {};
    return QString::fromLatin1(menus[static_cast<std::size_t>(index)]);
}

} // namespace shrinkle::assets
