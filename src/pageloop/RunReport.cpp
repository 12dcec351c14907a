#include "pageloop/RunReport.h"

namespace shrinkle::pageloop {

namespace {

constexpr char hex[] = "0123456789abcdef";

void appendHex(std::string& shown, unsigned char byte) {
    shown += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
}

} // namespace

std::string visible(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const auto next = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        if (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {
            // A C1 control: U+009B alone starts an escape sequence on many terminals.
            appendHex(shown, byte);
            appendHex(shown, next(1));
            ++i;
        } else if (byte == 0xe2 && ((next(1) == 0x80 && next(2) >= 0xa8 && next(2) <= 0xae) ||
                                    (next(1) == 0x81 && next(2) >= 0xa6 && next(2) <= 0xa9))) {
            // U+2028 and U+2029 break the line; U+202A-U+202E and U+2066-U+2069 reorder what
            // follows, so that a name can show as another.
            const unsigned point = 0x2000u | (next(1) & 0x3fu) << 6 | (next(2) & 0x3fu);
            shown += {'\\', 'u', '2', '0', hex[(point >> 4) & 15], hex[point & 15]};
            i += 2;
        } else if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            appendHex(shown, byte);
        }
    }
    return shown;
}

} // namespace shrinkle::pageloop
