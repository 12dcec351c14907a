#pragma once

// CSS made small: comments (but "/*!" ones), whitespace no token needs, the last ";" of a block of
// declarations. What it does not understand it keeps byte for byte: custom properties' values,
// at-rules it does not know, and a sheet that does not tokenize cleanly, which is copied whole.

#include <cstddef>

namespace shrinkle::crunch {

/// What the bytes are: a whole style sheet (a style element's content, a .css file) or the
/// declarations of a style attribute.
enum class CssKind { Sheet, Declarations };

/// Writes the CSS of [in, in + size) made small to `out` and returns how many bytes it wrote, never
/// more than `size`; `out` has room for `size` bytes and does not overlap the input.
std::size_t minifyCss(const char* in, std::size_t size, char* out, CssKind kind);

} // namespace shrinkle::crunch
