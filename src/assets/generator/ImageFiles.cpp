/*
 * Encodes Canvas and IndexedImage pixels as BMP or PNG bytes and writes them to disk. Both bitmap
 * kinds share bmpHeaders for the headers and padRow for row padding. The PNG is a chunk sequence
 * from putChunk, each chunk closed by a CRC-32; its pixel rows go through storedZlib, which copies
 * them into stored deflate blocks and ends with an Adler-32. Nothing is compressed, so every file
 * size follows from the image size alone.
 */
#include "generator/ImageFiles.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace shrinkle::artwork {

namespace {

// 96 dots per inch is about 3779.5 pixels per metre, rounded to a whole number here.
constexpr std::uint32_t pixelsPerMetre = 3780; // 96 dots per inch
// The 14-byte file header plus the 40-byte BITMAPINFOHEADER.
constexpr std::uint32_t bmpHeadersSize = 14 + 40;

// Low byte first; the casts drop any bits above the lowest 16.
void putLittle16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLittle32(Bytes& out, std::uint32_t v) {
    putLittle16(out, v & 0xffffU);
    putLittle16(out, v >> 16);
}

// Most significant byte first, as PNG lengths, sizes and checksums require.
void putBig32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The two BMP headers; pixel rows follow the colour table, each padded to a multiple of 4 bytes.
Bytes bmpHeaders(int width, int height, int bitsPerPixel, std::uint32_t paletteEntries) {
    // Rounds each row up to a multiple of 4 bytes: 24 bits at width 30 is 90 bytes, stored as 92;
    // at width 112 it is 336, unchanged.
    const auto rowBytes = static_cast<std::uint32_t>((width * bitsPerPixel / 8 + 3) / 4 * 4);
    const auto imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    // Offset of the first pixel row; for the 8-bit icon with 256 entries it is 54 + 1024 = 1078.
    const std::uint32_t pixelsAt = bmpHeadersSize + paletteEntries * 4;
    Bytes out{'B', 'M'};
    putLittle32(out, pixelsAt + imageBytes);
    // The two reserved 16-bit fields, written as one zero word.
    putLittle32(out, 0);
    putLittle32(out, pixelsAt);
    putLittle32(out, 40);
    putLittle32(out, static_cast<std::uint32_t>(width));
    putLittle32(out, static_cast<std::uint32_t>(height)); // positive: bottom-up
    putLittle16(out, 1);
    putLittle16(out, static_cast<std::uint32_t>(bitsPerPixel));
    putLittle32(out, 0); // BI_RGB, uncompressed
    putLittle32(out, imageBytes);
    putLittle32(out, pixelsPerMetre);
    putLittle32(out, pixelsPerMetre);
    putLittle32(out, paletteEntries);
    // Zero important colours means all colours count.
    putLittle32(out, 0);
    return out;
}

void padRow(Bytes& out, std::size_t rowStart) {
    // Padding is measured from the row's own start because the 54 header bytes put rows at offsets
    // that are not multiples of 4.
    while ((out.size() - rowStart) % 4 != 0)
        out.push_back(0);
}

const std::array<std::uint32_t, 256>& crcTable() {
    // Built once on first use; 0xedb88320 is the reflected CRC-32 polynomial that PNG uses.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1U) ? 0xedb88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    // Starts from all ones and inverts the result at the end, as the PNG CRC is defined.
    std::uint32_t c = 0xffffffffU;
    for (std::size_t i = 0; i < size; ++i)
        c = crcTable()[(c ^ data[i]) & 0xffU] ^ (c >> 8);
    return c ^ 0xffffffffU;
}

std::uint32_t adler32(const Bytes& data) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        // Reducing on every byte keeps a and b below 65521, so the 32-bit sums cannot overflow.
        a = (a + byte) % modulus;
        b = (b + a) % modulus;
    }
    return (b << 16) | a;
}

void putChunk(Bytes& out, std::string_view type, const Bytes& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and data but not the length word, so it starts at typeAt.
    putBig32(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes storedZlib(const Bytes& raw) {
    // A stored block's length field has 16 bits, so 65535 bytes is the most a block can hold;
    // 70000 bytes become blocks of 65535 and 4465.
    constexpr std::size_t maxBlock = 65535;
    // The zlib header 0x78 0x01 names deflate with a 32K window; 0x7801 is a multiple of 31, as
    // the header check demands.
    Bytes out{0x78, 0x01};
    std::size_t at = 0;
    // The do-while emits one empty final block when raw is empty, so the stream is still well
    // formed.
    do {
        const std::size_t size = std::min(maxBlock, raw.size() - at);
        const bool last = at + size == raw.size();
        // Bit 0 marks the last block and the zero type bits mean stored; each earlier block ends
        // on a byte boundary, so this byte starts cleanly.
        out.push_back(last ? 1 : 0);
        putLittle16(out, static_cast<std::uint32_t>(size));
        // NLEN is the one's complement of LEN, masked back to 16 bits.
        putLittle16(out, static_cast<std::uint32_t>(~size & 0xffffU));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    } while (at < raw.size());
    putBig32(out, adler32(raw));
    return out;
}

} // namespace

Bytes encodeBmp24(const Canvas& canvas) {
    Bytes out = bmpHeaders(canvas.width(), canvas.height(), 24, 0);
    // Positive heights in the header mean the bottom row comes first; BMP stores each pixel as
    // blue, green, red.
    for (int y = canvas.height() - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < canvas.width(); ++x) {
            const Canvas::Rgb8 c = canvas.rgb8(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
        padRow(out, rowStart);
    }
    return out;
}

Bytes encodeBmp8(const IndexedImage& image) {
    constexpr std::uint32_t tableSize = 256;
    Bytes out = bmpHeaders(image.width(), image.height(), 8, tableSize);
    for (std::uint32_t i = 0; i < tableSize; ++i) {
        // Entries past the palette are black, so the table always has exactly the 256 entries the
        // header declares; each ends in a zero reserved byte.
        const Canvas::Rgb8 c = i < image.palette().size() ? image.palette()[i] : Canvas::Rgb8{0, 0, 0};
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < image.width(); ++x)
            out.push_back(image.index(x, y));
        padRow(out, rowStart);
    }
    return out;
}

Bytes encodePng(const Canvas& canvas) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    putBig32(header, static_cast<std::uint32_t>(canvas.width()));
    putBig32(header, static_cast<std::uint32_t>(canvas.height()));
    // Colour type 2 is truecolour RGB without alpha.
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(out, "IHDR", header);

    Bytes raw;
    for (int y = 0; y < canvas.height(); ++y) {
        // Every PNG scanline begins with its filter type byte, here 0 so the bytes are taken as
        // they are.
        raw.push_back(0); // filter type None
        for (int x = 0; x < canvas.width(); ++x) {
            const Canvas::Rgb8 c = canvas.rgb8(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
        }
    }
    putChunk(out, "IDAT", storedZlib(raw));
    putChunk(out, "IEND", {});
    return out;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Checked after close so that a failed flush of buffered bytes is reported too; the trunc flag
    // replaces any existing file.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace shrinkle::artwork
