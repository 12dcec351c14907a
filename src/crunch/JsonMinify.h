#pragma once

// JSON without the whitespace between its tokens, for the data a script element carries (JSON,
// JSON-LD, import maps, speculation rules): a browser or a script parses it, so only a text that
// parses as JSON changes; anything else is kept byte for byte.

#include <cstddef>

namespace shrinkle::crunch {

/// Writes the JSON text of [in, in + size) without whitespace outside its strings to `out` and
/// returns how many bytes it wrote, never more than `size`; where the bytes are not one JSON value
/// as RFC 8259 writes it (whitespace around it allowed), they are copied as they are. `out` has room
/// for `size` bytes and does not overlap the input.
std::size_t minifyJson(const char* in, std::size_t size, char* out);

} // namespace shrinkle::crunch
