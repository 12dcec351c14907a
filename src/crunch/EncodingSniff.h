#pragma once

#include <cstddef>

namespace shrinkle::crunch {

/// Tells whether a browser must guess a page's encoding: the page starts with no byte-order mark,
/// names no "charset" in its first 1,024 bytes (where a browser's prescan looks for a <meta>) and
/// holds a byte outside ASCII. Such a page's encoding is guessed from a sample of its bytes, and
/// the crunch changes that sample: the guess may change with it.
class EncodingSniff {
public:
    /// The page's bytes, in order, in pieces of any size.
    void feed(const char* data, std::size_t size);
    /// Whether the bytes fed so far leave the encoding to a guess.
    bool guessed() const { return !declared_ && nonAscii_; }
    /// Whether feeding more can change the answer.
    bool settled() const { return declared_ || (nonAscii_ && seen_ >= prescanSize); }

private:
    static constexpr std::size_t prescanSize = 1024;
    char start_[prescanSize] = {};
    std::size_t seen_ = 0;
    bool declared_ = false;
    bool nonAscii_ = false;
};

} // namespace shrinkle::crunch
