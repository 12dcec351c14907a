// The images as the window gets them: from the resources compiled into shrinkle_assets, loaded
// by Qt's own readers.

#include "assets/ArtworkResources.h"

#include <QFile>
#include <QImage>
#include <QTransform>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

using namespace shrinkle::assets;

namespace {

// Reads a resource whole; an empty array means it is missing or unreadable.
QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records a non-fatal failure when Qt cannot decode the image and still returns the null image.
QImage load(const QString& path) {
    QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString() << " does not load";
    return image;
}

// ---- every image: present, the right size, the right kind of file ------------------------------

enum class Kind { Bmp24, Bmp8, Png };

struct ImageCase {
    const char* name;
    QString path;
    int width;
    int height;
    Kind kind;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class ArtworkImage : public ::testing::TestWithParam<ImageCase> {};

// Every image must be among the resources and decode at its size; a PNG is checked by its
// signature, a bitmap by its header.
TEST_P(ArtworkImage, LoadsWithItsSizeAndFormat) {
    const ImageCase& c = GetParam();
    const QByteArray bytes = resourceBytes(c.path);
    ASSERT_FALSE(bytes.isEmpty()) << c.path.toStdString() << " is not among the resources";

    const QImage image = load(c.path);
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    if (c.kind == Kind::Png) {
        EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        return;
    }
    // 54 bytes are the BMP file header plus the info header; bits per pixel sit at offset 28 and
    // compression at 30, both little-endian.
    ASSERT_GE(bytes.size(), 54);
    EXPECT_TRUE(bytes.startsWith("BM"));
    const auto bitsPerPixel = qFromLittleEndian<quint16>(bytes.constData() + 28);
    const auto compression = qFromLittleEndian<quint32>(bytes.constData() + 30);
    EXPECT_EQ(bitsPerPixel, c.kind == Kind::Bmp24 ? 24 : 8);
    EXPECT_EQ(compression, 0U) << "bitmaps are stored uncompressed";
    // An 8-bit bitmap has to load as an indexed image with at most 256 palette colours.
    if (c.kind == Kind::Bmp8) {
        EXPECT_EQ(image.format(), QImage::Format_Indexed8);
        EXPECT_LE(image.colorCount(), 256);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resources, ArtworkImage,
    ::testing::Values(ImageCase{"menu_files", menuResource(0), 112, 14, Kind::Bmp24},
                      ImageCase{"menu_crunching", menuResource(1), 112, 14, Kind::Bmp24},
                      ImageCase{"menu_about", menuResource(2), 112, 14, Kind::Bmp24},
                      ImageCase{"menu_download", menuResource(3), 112, 14, Kind::Bmp24},
                      ImageCase{"tile", tileResource, 96, 96, Kind::Bmp24},
                      ImageCase{"program_icon", programIconResource, 66, 64, Kind::Bmp24},
                      ImageCase{"banner", bannerResource, 360, 100, Kind::Bmp24},
                      ImageCase{"window_icon", windowIconResource, 32, 32, Kind::Bmp8},
                      ImageCase{"window_icon_png", windowIconPngResource, 32, 32, Kind::Png},
                      ImageCase{"window_icon_64", windowIcon64PngResource, 64, 64, Kind::Png}),
    [](const auto& info) { return std::string(info.param.name); });

// Indices outside 0 to 3 give an empty path.
TEST(MenuResource, NamesTheFourMenuPicturesInMenuOrder) {
    EXPECT_EQ(menuResource(0), QStringLiteral(":/images/menu_files.bmp"));
    EXPECT_EQ(menuResource(1), QStringLiteral(":/images/menu_crunching.bmp"));
    EXPECT_EQ(menuResource(2), QStringLiteral(":/images/menu_about.bmp"));
    EXPECT_EQ(menuResource(3), QStringLiteral(":/images/menu_download.bmp"));
    EXPECT_TRUE(menuResource(-1).isEmpty());
    EXPECT_TRUE(menuResource(4).isEmpty());
}

// ---- the menu buttons --------------------------------------------------------------------------

constexpr QRgb white = qRgb(255, 255, 255);
constexpr QRgb frameShadow = qRgb(79, 79, 79);

class MenuButton : public ::testing::TestWithParam<int> {};

// The top row and left column are white and the bottom row and right column shadow; the white
// stops one pixel short, so the top-right and bottom-left corners are shadow.
TEST_P(MenuButton, HasARaisedOnePixelFrame) {
    const QImage image = load(menuResource(GetParam()));
    ASSERT_EQ(image.size(), QSize(112, 14));
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (int x = 0; x < right; ++x)
        EXPECT_EQ(image.pixel(x, 0), white) << "top row at x " << x;
    for (int y = 0; y < bottom; ++y)
        EXPECT_EQ(image.pixel(0, y), white) << "left column at y " << y;
    for (int x = 0; x <= right; ++x)
        EXPECT_EQ(image.pixel(x, bottom), frameShadow) << "bottom row at x " << x;
    for (int y = 0; y <= bottom; ++y)
        EXPECT_EQ(image.pixel(right, y), frameShadow) << "right column at y " << y;
}

// Inside the frame, white pixels count as lettering and all others as the band: letters from x 20
// to 91 leave margins of 19 and 19.
TEST_P(MenuButton, ShowsCentredWhiteLettersOnDarkRed) {
    const QImage image = load(menuResource(GetParam()));
    ASSERT_EQ(image.size(), QSize(112, 14));
    QRect letters;
    double red = 0, green = 0, blue = 0;
    int band = 0;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == white) {
                // Grows to the bounding box of all white pixels.
                letters |= QRect(x, y, 1, 1);
                continue;
            }
            red += qRed(p);
            green += qGreen(p);
            blue += qBlue(p);
            ++band;
        }
    ASSERT_FALSE(letters.isEmpty()) << "no lettering";
    const int leftMargin = letters.left() - 1;
    const int rightMargin = image.width() - 2 - letters.right();
    EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << "lettering is off centre horizontally";
    // At least one band row lies between the letters and the frame, above and below.
    EXPECT_GE(letters.top(), 2);
    EXPECT_LE(letters.bottom(), image.height() - 3);
    EXPECT_GE(letters.height(), 7) << "capitals too small to read";

    // The band's mean must have red above twice green and twice blue, and below 170.
    red /= band;
    green /= band;
    blue /= band;
    EXPECT_GT(red, 2 * green);
    EXPECT_GT(red, 2 * blue);
    EXPECT_LT(red, 170.0) << "the band should be dark so the white letters stand out";
}

// Menus 0 to 3; the range end is excluded.
INSTANTIATE_TEST_SUITE_P(Menus, MenuButton, ::testing::Range(0, 4));

// ---- the background tile -----------------------------------------------------------------------

int channelDistance(QRgb a, QRgb b) {
    // Sum of the absolute red, green and blue differences, 0 to 765.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Mean colour step from column `x` to the next one, wrapping round at the right edge.
double columnStep(const QImage& tile, int x) {
    // For the last column, (x + 1) % width compares it with column 0.
    double sum = 0;
    for (int y = 0; y < tile.height(); ++y)
        sum += channelDistance(tile.pixel(x, y), tile.pixel((x + 1) % tile.width(), y));
    return sum / tile.height();
}

// A seam shows as a step across the wrap that stands out from every step inside the tile.
TEST(BackgroundTile, OppositeEdgesMeetWithoutASeam) {
    // The step across the wrap may be at most 1.2 times the largest step inside the tile.
    const QImage tile = load(QString::fromLatin1(tileResource));
    ASSERT_EQ(tile.size(), QSize(96, 96));
    QTransform quarterTurn;
    // A quarter turn makes rows into columns, so the same column check covers the bottom and top
    // edges.
    quarterTurn.rotate(90);
    const struct {
        const char* edges;
        QImage columns;
    } directions[] = {{"right to left", tile}, {"bottom to top", tile.transformed(quarterTurn)}};
    for (const auto& direction : directions) {
        const int last = direction.columns.width() - 1;
        double largestInside = 0;
        for (int x = 0; x < last; ++x)
            largestInside = std::max(largestInside, columnStep(direction.columns, x));
        EXPECT_LE(columnStep(direction.columns, last), 1.2 * largestInside) << "seam " << direction.edges;
    }
}

// Green dominates red and blue by half again, stays below a mean of 90, and for the 96 by 96 tile
// at least 922 of 9216 pixels have gray under 16.
TEST(BackgroundTile, IsDarkGreenAndBlack) {
    const QImage tile = load(QString::fromLatin1(tileResource));
    double red = 0, green = 0, blue = 0;
    int darkPixels = 0;
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) {
            const QRgb p = tile.pixel(x, y);
            red += qRed(p);
            green += qGreen(p);
            blue += qBlue(p);
            darkPixels += qGray(p) < 16 ? 1 : 0;
        }
    const double pixels = tile.width() * tile.height();
    EXPECT_GT(green, 1.5 * red);
    EXPECT_GT(green, 1.5 * blue);
    EXPECT_LT(green / pixels, 90.0) << "too bright to sit behind the controls";
    EXPECT_GT(darkPixels, pixels / 10) << "the black of the marble is missing";
}

// ---- the icons ---------------------------------------------------------------------------------

TEST(WindowIcon, IsFullyOpaqueInEveryForm) {
    for (const char* path : {windowIconResource, windowIconPngResource, windowIcon64PngResource}) {
        // Converting to ARGB32 gives alpha 255 to pixels of a form with no alpha channel, so only
        // real translucency counts.
        const QImage image = load(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
        int translucent = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                translucent += qAlpha(image.pixel(x, y)) != 255 ? 1 : 0;
        EXPECT_EQ(translucent, 0) << path;
    }
}

TEST(WindowIcon, PngShowsTheSamePixelsAsTheBitmap) {
    // Both are converted to RGB32 so the indexed bitmap and the PNG compare by pixel colour, not
    // by storage format.
    const QImage bitmap = load(QString::fromLatin1(windowIconResource)).convertToFormat(QImage::Format_RGB32);
    const QImage png = load(QString::fromLatin1(windowIconPngResource)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bitmap.size(), png.size());
    EXPECT_EQ(bitmap, png);
}

// A light glyph on black: bright pixels in the middle, a dark rim.
class Emblem : public ::testing::TestWithParam<const char*> {};

TEST_P(Emblem, IsALightGlyphOnBlack) {
    const QImage image = load(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(image.isNull());
    int brightestInside = 0;
    double rim = 0;
    int rimPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(image.pixel(x, y));
            // The rim is the one-pixel outer border; its mean gray must stay under 24 while some
            // inner pixel reaches 220.
            const bool onRim = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
            if (onRim) {
                rim += gray;
                ++rimPixels;
            } else {
                brightestInside = std::max(brightestInside, gray);
            }
        }
    EXPECT_GE(brightestInside, 220);
    EXPECT_LT(rim / rimPixels, 24.0);
}

// The 32-pixel PNG is left out here; its pixels are checked against the bitmap window icon.
INSTANTIATE_TEST_SUITE_P(Icons, Emblem,
                         ::testing::Values(programIconResource, windowIconResource, windowIcon64PngResource));

} // namespace
