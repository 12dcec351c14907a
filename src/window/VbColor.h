#pragma once

#include <QColor>

#include <cstdint>

namespace shrinkle::window {

/// A colour written the classic way, &H00BBGGRR&: blue in the high byte, red in the low one.
inline QColor vbColor(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

/// The colours the window is drawn in.
namespace colours {
inline constexpr std::uint32_t black = 0x00000000;
inline constexpr std::uint32_t white = 0x00FFFFFF;
inline constexpr std::uint32_t darkGreen = 0x00008000;
inline constexpr std::uint32_t green = 0x0000FF00;
inline constexpr std::uint32_t lightGreen = 0x0080FF80;
inline constexpr std::uint32_t yellow = 0x0000FFFF;
inline constexpr std::uint32_t red = 0x000000FF;
inline constexpr std::uint32_t blue = 0x00FF0000;
} // namespace colours

} // namespace shrinkle::window
