// Draws the window's artwork and writes it into the folder named on the command line. The output
// is committed under images/; rerun this after changing the drawing:
//   shrinkle_artwork_generator src/assets/images
// The drawing uses fixed seeds only, so every run writes the same bytes.

#include "generator/Artwork.h"
#include "generator/ImageFiles.h"
#include "generator/IndexedImage.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

using namespace shrinkle::artwork;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const auto write = [&](std::string_view name, const Bytes& bytes) {
            writeFile(folder / name, bytes);
        };

        write("menu_files.bmp", encodeBmp24(drawMenuButton("FILES", 0)));
        write("menu_crunching.bmp", encodeBmp24(drawMenuButton("CRUNCHING", 1)));
        write("menu_about.bmp", encodeBmp24(drawMenuButton("ABOUT", 2)));
        write("menu_download.bmp", encodeBmp24(drawMenuButton("DOWNLOAD", 3)));
        write("tile.bmp", encodeBmp24(drawBackgroundTile()));
        write("program_icon.bmp", encodeBmp24(drawEmblem(66, 64)));
        write("banner.bmp", encodeBmp24(drawBanner()));

        // The window icon is limited to 256 colours; its PNG twin shows exactly the same pixels.
        const IndexedImage windowIcon = IndexedImage::quantize(drawEmblem(32, 32), 256);
        write("window_icon.bmp", encodeBmp8(windowIcon));
        write("window_icon.png", encodePng(windowIcon.expand()));
        write("window_icon_64.png", encodePng(drawEmblem(64, 64)));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
