/*
 * Tracks, across the pieces fed, whether a page declares its encoding (a byte-order mark or
 * "charset" in its first 1,024 bytes, which are kept in start_) and whether any byte is from 0x80
 * up; once the encoding is declared, later feeds return at once.
 */
#include "crunch/EncodingSniff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace shrinkle::crunch {

namespace {

bool holdsNonAscii(const char* data, std::size_t size) {
    std::size_t i = 0;
    // Eight bytes at a time: a set high bit in any byte shows non-ASCII, and memcpy reads the word
    // with no alignment needs.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            return true;
    }
    for (; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return true;
    return false;
}

bool namesCharset(std::string_view text) {
    constexpr std::string_view word = "charset";
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        std::size_t k = 0;
        // ORing with 0x20 folds upper-case letters, so 'C' (0x43) becomes 'c' (0x63).
        while (k < word.size() && (text[at + k] | 0x20) == word[k])
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

} // namespace

void EncodingSniff::feed(const char* data, std::size_t size) {
    if (declared_ || size == 0)
        return;
    if (seen_ < prescanSize) {
        // Copies only what fits in the prefix: with 1,000 bytes seen and a 100-byte piece, 24 are
        // taken.
        const std::size_t take = std::min(size, prescanSize - seen_);
        std::memcpy(start_ + seen_, data, take);
        seen_ += take;
        const std::string_view start(start_, seen_);
        // A byte-order mark decides the encoding before anything else; "charset" is looked for again
        // as each piece arrives, since it may straddle two.
        declared_ = start.starts_with("\xEF\xBB\xBF") || start.starts_with("\xFE\xFF") ||
                    start.starts_with("\xFF\xFE") || namesCharset(start);
        if (declared_)
            return;
    }
    if (!nonAscii_)
        nonAscii_ = holdsNonAscii(data, size);
}

} // namespace shrinkle::crunch
