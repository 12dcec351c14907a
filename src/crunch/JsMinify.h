#pragma once

// JavaScript without the comments and whitespace no token needs, for inline scripts and event-handler
// attributes. It only removes: tokens, their order and the lines between them (what automatic
// semicolon insertion sees) stay; anything it cannot read with certainty is copied byte for byte.

#include <cstddef>
#include <optional>
#include <string_view>

namespace shrinkle::crunch {

/// What the bytes are: a classic script, a module (always strict, `await` and `yield` are keywords),
/// or the body of an event-handler attribute (a function body: `return` at its top level).
enum class JsKind { Classic, Module, Handler };

/// Why a script was copied whole; reports and tests ask, the filter needs only the bytes.
enum class JsWhole {
    No,          // made small (or nothing was there to remove)
    HtmlComment, // "<!--" or "-->" in a module, or "-->" before a classic script's first token
    Unsure,      // a "/" that may start a regular expression or divide, and nothing here tells which
    Unreadable,  // what the tokenizer does not read: unterminated, unbalanced, too deep, NUL, bad UTF-8
};

/// Writes the script [in, in + size) made small to `out` and returns how many bytes it wrote, never
/// more than `size`; `out` has room for `size` bytes and does not overlap the input. The script is
/// read as UTF-8. What it cannot read surely it copies whole.
std::size_t minifyJs(const char* in, std::size_t size, char* out, JsKind kind);

/// What a script element's type (in lower case, as written) makes its content: a classic script
/// (no type, an empty one, a JavaScript MIME type's essence), a module, or nothing this reads.
std::optional<JsKind> scriptKindOfType(std::string_view type);

/// Whether all the script's whitespace and line terminators are ASCII: then any encoding that keeps
/// ASCII where it is (a page in Latin-1, say) reads its tokens as minifyJs does. Bytes that UTF-8
/// reads as U+00A0, U+2028 or another space are letters in such an encoding.
bool jsSpacingIsAscii(const char* in, std::size_t size);

/// minifyJs for a script whose encoding is not known (a page's, a file's): one whose spacing is not
/// ASCII is copied whole.
std::size_t minifyJsAnyEncoding(const char* in, std::size_t size, char* out, JsKind kind);

/// The same, saying in `whole` whether and why the script was copied whole.
std::size_t minifyJs(const char* in, std::size_t size, char* out, JsKind kind, JsWhole& whole);

} // namespace shrinkle::crunch
