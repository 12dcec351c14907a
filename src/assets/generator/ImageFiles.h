#pragma once

#include "generator/Canvas.h"
#include "generator/IndexedImage.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace shrinkle::artwork {

using Bytes = std::vector<std::uint8_t>;

/// An uncompressed 24-bit Windows bitmap (BITMAPINFOHEADER, rows bottom-up, 96 dots per inch).
Bytes encodeBmp24(const Canvas& canvas);

/// An uncompressed 8-bit palettized Windows bitmap with a full 256-entry colour table.
Bytes encodeBmp8(const IndexedImage& image);

/// A PNG in 8-bit RGB without alpha; the deflate stream uses stored blocks only, so no compressor
/// is needed.
Bytes encodePng(const Canvas& canvas);

/// Writes the bytes to the file; throws std::runtime_error when that fails.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

} // namespace shrinkle::artwork
