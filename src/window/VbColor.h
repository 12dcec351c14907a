#pragma once

#include <QColor>

#include <cstdint>

namespace shrinkle::window {

/// A colour written the classic way, &H00BBGGRR&: blue in the high byte, red in the low one.
inline QColor vbColor(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace shrinkle::window
