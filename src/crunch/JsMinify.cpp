#include "crunch/JsMinify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

// One pass over the script, as the ECMAScript lexical grammar cuts it into tokens, writing each token
// as it is read. Between two tokens, the comments and whitespace become one "\n" where they held a line
// terminator (so automatic semicolon insertion sees the same lines), one space where the two tokens
// would otherwise read as others, and nothing elsewhere.
//
// Whether a "/" divides or starts a regular expression depends on the grammar, not on the tokens
// alone. The reader keeps what the tokens so far say of it (an operand just ended, an expression or a
// statement may start) and a stack of the open brackets, each knowing what its closer ends: a ")" the
// head of an if, while, for or with, or an operand; a "}" a block or a function declaration (a
// statement may follow), or an object literal or a function expression (an operand ended). Where it
// cannot tell and a "/" follows, the script is copied whole, as is anything it does not read.

namespace shrinkle::crunch {
namespace {

/// Where the reader stands after a token: what a "/" (or a "{") there would start.
enum class Next : std::uint8_t {
    Statement,  // a statement may start: "/" a regular expression, "{" a block
    Expression, // an operand must come: "/" a regular expression, "{" an object literal
    Operand,    // an operand just ended: "/" divides
    Unsure,     // nothing here tells
};

/// What an open bracket is; its closer leaves the reader where after() says.
enum class Open : std::uint8_t {
    Root,        // the script, or the handler's function body
    Block,       // a block, a switch's cases, a class's static block
    DeclBody,    // a function declaration's body
    ExprBody,    // a function expression's body
    OtherBody,   // an arrow function's or a method's body, or a function's of unknown kind
    Object,      // an object literal or pattern, an import's or export's names
    ClassDecl,   // a class declaration's body
    ClassExpr,   // a class expression's body
    ClassOther,  // a class body of unknown kind
    Brace,       // a "{" of unknown kind
    Template,    // a template's "${"
    Paren,       // a grouping or a call's arguments
    Condition,   // the head of if, while, for, with, switch, catch
    DeclParams,  // a function declaration's parameters
    ExprParams,  // a function expression's parameters
    OtherParams, // a function's parameters, of unknown kind
    Square,
};

Next after(Open open) {
    switch (open) {
    case Open::Block:
    case Open::DeclBody:
    case Open::ClassDecl:
    case Open::Condition:
        return Next::Statement;
    case Open::ExprBody:
    case Open::Object:
    case Open::ClassExpr:
    case Open::Paren:
    case Open::Square:
        return Next::Operand;
    default:
        return Next::Unsure;
    }
}

/// Holds statements: a ";" ends one, a ":" with no "?" open ends a label or a case.
bool holdsStatements(Open open) {
    return open == Open::Root || open == Open::Block || open == Open::DeclBody || open == Open::ExprBody ||
           open == Open::OtherBody;
}

bool isClass(Open open) {
    return open == Open::ClassDecl || open == Open::ClassExpr || open == Open::ClassOther;
}

/// The words the reader looks at, when not a property name (after "." or "?.").
enum class Word : std::uint8_t {
    None,
    Control, // if, while, with, switch, catch: their "(" is a head
    For,
    Await,
    Async,
    Function,
    Class,
    Extends,
    Let,
    Static,
    Return,
    Yield,
};

struct Keyword {
    std::string_view name;
    Word word;
    Next next; // where the reader stands after it (Unsure: that word never comes before "/")
};

// Sorted by name, for a binary search. Identifiers not here end an operand. "await" and "yield" are
// keywords in a module; in a classic script they may name variables.
constexpr Keyword keywords[] = {
    {"async", Word::Async, Next::Operand},
    {"await", Word::Await, Next::Unsure},
    {"break", Word::None, Next::Statement},
    {"case", Word::None, Next::Expression},
    {"catch", Word::Control, Next::Statement},
    {"class", Word::Class, Next::Unsure},
    {"const", Word::None, Next::Expression},
    {"continue", Word::None, Next::Statement},
    {"debugger", Word::None, Next::Statement},
    {"default", Word::None, Next::Unsure}, // "export default" or a case label
    {"delete", Word::None, Next::Expression},
    {"do", Word::None, Next::Statement},
    {"else", Word::None, Next::Statement},
    {"export", Word::None, Next::Statement},
    {"extends", Word::Extends, Next::Expression},
    {"false", Word::None, Next::Operand},
    {"finally", Word::None, Next::Statement},
    {"for", Word::For, Next::Unsure},
    {"function", Word::Function, Next::Unsure},
    {"if", Word::Control, Next::Unsure},
    {"import", Word::None, Next::Expression},
    {"in", Word::None, Next::Expression},
    {"instanceof", Word::None, Next::Expression},
    {"let", Word::Let, Next::Operand},
    {"new", Word::None, Next::Expression},
    {"null", Word::None, Next::Operand},
    {"of", Word::None, Next::Unsure}, // "for (x of /a/)" beside a variable named "of"
    {"return", Word::Return, Next::Expression},
    {"static", Word::Static, Next::Operand},
    {"super", Word::None, Next::Operand},
    {"switch", Word::Control, Next::Unsure},
    {"this", Word::None, Next::Operand},
    {"throw", Word::None, Next::Expression},
    {"true", Word::None, Next::Operand},
    {"try", Word::None, Next::Statement},
    {"typeof", Word::None, Next::Expression},
    {"var", Word::None, Next::Expression},
    {"void", Word::None, Next::Expression},
    {"while", Word::Control, Next::Unsure},
    {"with", Word::Control, Next::Unsure},
    {"yield", Word::Yield, Next::Unsure},
};
static_assert(std::is_sorted(std::begin(keywords), std::end(keywords),
                             [](const Keyword& a, const Keyword& b) { return a.name < b.name; }));

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiIdentifierPart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$';
}

/// A byte of a name: ASCII letters, digits, "_", "$", and any byte of a code point from U+0080 up
/// that is no whitespace (outside names, the output holds those only in literals and comments).
bool isNamePart(unsigned char c) {
    return isAsciiIdentifierPart(c) || c >= 0x80;
}

/// One code point of UTF-8 at p: its length, 0 where the bytes are no valid UTF-8.
int decode(const char* p, const char* end, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(*p);
    int more;
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        more = 1;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        more = 2;
        cp = c & 0x0f;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        more = 3;
        cp = c & 0x07;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (end - p <= more)
        return 0;
    for (int k = 1; k <= more; ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
            return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    return more + 1;
}

/// U+2028 or U+2029, the line terminators beyond CR and LF.
bool isLineSeparator(const char* p, const char* end) {
    return end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xe2 &&
           static_cast<unsigned char>(p[1]) == 0x80 &&
           (static_cast<unsigned char>(p[2]) == 0xa8 || static_cast<unsigned char>(p[2]) == 0xa9);
}

bool isLineTerminator(const char* p, const char* end) {
    return *p == '\n' || *p == '\r' || isLineSeparator(p, end);
}

/// The whitespace from U+0080 up: NBSP, ZWNBSP and the space separators (Zs).
bool isWideSpace(std::uint32_t cp) {
    return cp == 0xa0 || cp == 0xfeff || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x202f ||
           cp == 0x205f || cp == 0x3000;
}

/// The length of the whitespace or line terminator from U+0080 up at p, 0 where there is none.
int spaceLength(const char* p, const char* end) {
    std::uint32_t cp;
    const int length = decode(p, end, cp);
    return length && (isWideSpace(cp) || cp == 0x2028 || cp == 0x2029) ? length : 0;
}

/// How long the punctuator at p is (the longest that fits), 0 where none starts there.
std::size_t punctuatorLength(const char* p, const char* end) {
    const auto at = [&](std::size_t k, char c) {
        return end - p > static_cast<std::ptrdiff_t>(k) && p[k] == c;
    };
    switch (*p) {
    case '{':
    case '}':
    case '(':
    case ')':
    case '[':
    case ']':
    case ';':
    case ',':
    case '~':
    case ':':
        return 1;
    case '.':
        return at(1, '.') && at(2, '.') ? 3 : 1;
    case '?':
        if (at(1, '?'))
            return at(2, '=') ? 3 : 2;
        // "?." before a digit is "?" and a number: a ? .5 : 1
        return at(1, '.') && !(end - p > 2 && isDigit(static_cast<unsigned char>(p[2]))) ? 2 : 1;
    case '<':
        if (at(1, '<'))
            return at(2, '=') ? 3 : 2;
        return at(1, '=') ? 2 : 1;
    case '>':
        if (at(1, '>')) {
            if (at(2, '>'))
                return at(3, '=') ? 4 : 3;
            return at(2, '=') ? 3 : 2;
        }
        return at(1, '=') ? 2 : 1;
    case '=':
        if (at(1, '='))
            return at(2, '=') ? 3 : 2;
        return at(1, '>') ? 2 : 1;
    case '!':
        if (at(1, '='))
            return at(2, '=') ? 3 : 2;
        return 1;
    case '+':
    case '-':
        return at(1, *p) || at(1, '=') ? 2 : 1;
    case '*':
        if (at(1, '*'))
            return at(2, '=') ? 3 : 2;
        return at(1, '=') ? 2 : 1;
    case '&':
    case '|':
        if (at(1, *p))
            return at(2, '=') ? 3 : 2;
        return at(1, '=') ? 2 : 1;
    case '/':
    case '%':
    case '^':
        return at(1, '=') ? 2 : 1;
    default:
        return 0;
    }
}

/// Whether the punctuator `text` followed by `c` begins a longer punctuator, so that the two need a
/// space between them: "+" "+", "-" "--", "." "." (of "..."), "?" "." (of "?."), "=" "=".
bool growsPunctuator(const char* text, std::size_t size, char c) {
    if (size == 1 && text[0] == '.' && c == '.')
        return true;
    char joined[5];
    std::memcpy(joined, text, size);
    joined[size] = c;
    return punctuatorLength(joined, joined + size + 1) > size;
}

/// The kinds of piece the output is made of, for the space between two.
enum class Piece : std::uint8_t { Name, Number, Regex, Punctuator, Other };

class JsReader {
public:
    JsReader(const char* in, std::size_t size, char* out, JsKind kind)
        : p_(in), end_(in + size), outBegin_(out), out_(out), kind_(kind) {
        stack_[0] = Open::Root;
        questions_[0] = 0;
    }

    bool read() {
        if (kind_ != JsKind::Handler && end_ - p_ >= 2 && p_[0] == '#' && p_[1] == '!') {
            // A hashbang line stays as it is.
            const char* start = p_;
            p_ = lineEnd(p_ + 2);
            write(start);
            piece_ = Piece::Other;
        }
        for (;;) {
            if (!gap())
                return false;
            if (p_ == end_)
                break;
            if (!token())
                return false;
            tokenRead_ = true;
        }
        return depth_ == 1 || fail(JsWhole::Unreadable);
    }

    std::size_t written() const { return static_cast<std::size_t>(out_ - outBegin_); }
    JsWhole why() const { return why_; }

private:
    static constexpr std::size_t depthLimit = 1024;

    bool fail(JsWhole why) {
        why_ = why;
        return false;
    }

    // ---------------------------------------------------------------------------------------------
    // Between tokens.

    /// Reads the whitespace and comments up to the next token, writing the comments that stay with
    /// what separates them; leaves what separates the last of those from the next token for token().
    bool gap() {
        bool any = false, line = false; // since the last piece written
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
                ++p_;
                any = true;
                continue;
            }
            if (c == '\n' || c == '\r') {
                ++p_;
                any = line = true;
                continue;
            }
            if (c >= 0x80) {
                const int length = spaceLength(p_, end_);
                if (length == 0)
                    break; // a name, or bad UTF-8 for token() to refuse
                line = line || isLineSeparator(p_, end_);
                p_ += length;
                any = true;
                continue;
            }
            // A classic script reads "<!--", and "-->" first on a line, as "//" (the HTML-like comments
            // of old pages that hid scripts from browsers without them); a module reads neither.
            const std::string_view ahead(p_, std::min<std::size_t>(4, static_cast<std::size_t>(end_ - p_)));
            const bool htmlOpen = ahead == "<!--", htmlClose = ahead.starts_with("-->");
            if (htmlOpen || htmlClose) {
                // Before the first token, browsers differ on whether "-->" starts a comment.
                if (htmlClose && !line && !tokenRead_ && kind_ != JsKind::Module)
                    return fail(JsWhole::HtmlComment);
                if (kind_ == JsKind::Module || (htmlClose && !line))
                    break; // a module's tokens, or "-->" where a line goes on: "--" and ">"
                p_ = lineEnd(p_);
                any = true;
                continue;
            }
            if (c != '/' || end_ - p_ < 2 || (p_[1] != '/' && p_[1] != '*'))
                break;
            const char* start = p_;
            bool kept, breaks = false;
            if (p_[1] == '/') {
                p_ = lineEnd(p_ + 2);
                const std::string_view text(start, static_cast<std::size_t>(p_ - start));
                kept = text.starts_with("//# sourceMappingURL=") ||
                       text.starts_with("//@ sourceMappingURL=") || licensed(text);
            } else {
                const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
                const std::size_t close = rest.find("*/");
                if (close == std::string_view::npos)
                    return fail(JsWhole::Unreadable);
                p_ += close + 4;
                const std::string_view text(start, static_cast<std::size_t>(p_ - start));
                // A comment holding a line terminator separates lines as one does.
                breaks =
                    std::any_of(start + 2, p_ - 2, [&](const char& b) { return isLineTerminator(&b, end_); });
                kept = text.starts_with("/*!") || licensed(text);
            }
            if (!kept) {
                any = true;
                line = line || breaks;
                continue;
            }
            // A comment that stays is a piece of its own, separated like a token; its own line
            // terminators count for the lines between the tokens around it.
            lineBefore_ = lineBefore_ || line || breaks;
            separate(any, line, start);
            write(start);
            piece_ = Piece::Other;
            any = line = false;
        }
        lineBefore_ = lineBefore_ || line;
        gapAny_ = any;
        gapLine_ = line;
        return true;
    }

    static bool licensed(std::string_view comment) {
        return comment.find("@license") != std::string_view::npos ||
               comment.find("@preserve") != std::string_view::npos;
    }

    const char* lineEnd(const char* p) const {
        while (p != end_ && !isLineTerminator(p, end_))
            ++p;
        return p;
    }

    /// Writes what separates the last piece from the next, at `next`, where comments or whitespace
    /// (`any`) were between them: a line break for one that held a line terminator, a space where the
    /// two would otherwise read differently, or nothing. Nothing at the start.
    void separate(bool any, bool line, const char* next) {
        if (!any || out_ == outBegin_)
            return;
        if (line)
            *out_++ = '\n';
        else if (needsSpace(next))
            *out_++ = ' ';
    }

    bool needsSpace(const char* next) const {
        const auto last = static_cast<unsigned char>(out_[-1]);
        const auto first = static_cast<unsigned char>(*next);
        const bool name = isNamePart(first) || first == '\\';
        // Names, keywords and numbers run together; a regular expression takes letters as flags.
        if (name && (isNamePart(last) || piece_ == Piece::Regex || piece_ == Piece::Number))
            return true;
        // "1 .x" is no "1." and x; "a. 5" no "a" and ".5".
        if ((piece_ == Piece::Number && first == '.') || (last == '.' && isDigit(first)))
            return true;
        // "a / /b/" and "/a/ *b" would start comments.
        if (last == '/' && (first == '/' || first == '*'))
            return true;
        if (piece_ == Piece::Punctuator && growsPunctuator(pieceText_, pieceSize_, *next))
            return true;
        return makesMarkup(next);
    }

    /// Whether joining the output with the bytes at `next` spells, across the join, what the HTML
    /// tokenizer reads in a script: "<!--", "-->", "<script" or "</script", in any case.
    bool makesMarkup(const char* next) const {
        static constexpr std::string_view marks[] = {"<!--", "-->", "<script", "</script"};
        constexpr std::size_t reach = 7; // the longest mark less one
        char joined[2 * reach];
        const std::size_t before = std::min<std::size_t>(reach, static_cast<std::size_t>(out_ - outBegin_));
        // Each mark that crosses the join starts with "<" in the last 7 bytes or "-" in the last 2.
        if (!std::memchr(out_ - before, '<', before) && out_[-1] != '-' && (before < 2 || out_[-2] != '-'))
            return false;
        const std::size_t behind = std::min<std::size_t>(reach, static_cast<std::size_t>(end_ - next));
        std::memcpy(joined, out_ - before, before);
        std::memcpy(joined + before, next, behind);
        for (std::size_t k = 0; k < before + behind; ++k)
            if (joined[k] >= 'A' && joined[k] <= 'Z')
                joined[k] = static_cast<char>(joined[k] - 'A' + 'a');
        const std::string_view text(joined, before + behind);
        for (const std::string_view mark : marks)
            for (std::size_t at = before - std::min(before, mark.size() - 1); at < before; ++at)
                if (text.substr(at, mark.size()) == mark)
                    return true;
        return false;
    }

    void write(const char* start) {
        const auto n = static_cast<std::size_t>(p_ - start);
        std::memcpy(out_, start, n);
        out_ += n;
    }

    // ---------------------------------------------------------------------------------------------
    // Tokens.

    /// Where the reader stands at the next token, with what automatic semicolon insertion does at a
    /// line break: after an operand, and after "return" (or a module's "yield"), a token that cannot
    /// go on from there starts a statement. Only for such tokens: "{", "++", "--", and words.
    Next atStatementBreak() const {
        if (lineBefore_ && (next_ == Next::Operand || word_ == Word::Return ||
                            (word_ == Word::Yield && kind_ == JsKind::Module)))
            return Next::Statement;
        return next_;
    }

    bool token() {
        const char* start = p_;
        separate(gapAny_, gapLine_, start);
        const Next at = atStatementBreak();
        // What only the very next token may use.
        const bool control = control_;
        const std::size_t functionDepth = functionDepth_;
        control_ = false;
        functionDepth_ = 0;
        Word word = Word::None;
        Open closed = Open::Root;
        bool dot = false, arrow = false;

        const auto c = static_cast<unsigned char>(*p_);
        if (c == '}' && stack_[depth_ - 1] == Open::Template) {
            --depth_;
            ++p_;
            if (!templateRest())
                return false;
            piece_ = Piece::Other;
        } else if (isAsciiIdentifierPart(c) && !isDigit(c)) {
            if (!name(start, at, control, functionDepth, word))
                return false;
        } else if (c == '\\' || c >= 0x80) {
            if (!name(start, at, control, functionDepth, word))
                return false;
        } else if (isDigit(c) || (c == '.' && end_ - p_ > 1 && isDigit(static_cast<unsigned char>(p_[1])))) {
            if (!number())
                return false;
            next_ = Next::Operand;
            piece_ = Piece::Number;
        } else if (c == '"' || c == '\'') {
            if (!string(c))
                return false;
            next_ = Next::Operand;
            piece_ = Piece::Other;
        } else if (c == '`') {
            ++p_;
            if (!templateRest())
                return false;
            piece_ = Piece::Other;
        } else if (c == '#') {
            // A private name.
            ++p_;
            bool escaped = false;
            if (p_ == end_ || isDigit(static_cast<unsigned char>(*p_)) || !nameEnd(escaped) ||
                p_ == start + 1)
                return fail(JsWhole::Unreadable);
            next_ = Next::Operand;
            piece_ = Piece::Name;
        } else if (c == '/' && next_ != Next::Operand) {
            if (next_ == Next::Unsure)
                return fail(JsWhole::Unsure);
            if (!regex())
                return false;
            next_ = Next::Operand;
            piece_ = Piece::Regex;
        } else {
            const std::size_t length = punctuatorLength(p_, end_);
            if (length == 0)
                return fail(JsWhole::Unreadable);
            p_ += length;
            if (!punctuator(std::string_view(start, length), at, control, functionDepth, closed, dot, arrow))
                return false;
            piece_ = Piece::Punctuator;
            pieceText_ = start;
            pieceSize_ = length;
        }
        write(start);
        before_ = at;
        word_ = word;
        closed_ = closed;
        afterDot_ = dot;
        arrow_ = arrow;
        lineBefore_ = false;
        return true;
    }

    /// An identifier, a keyword, or a property name after "." or "?.".
    bool name(const char* start, Next at, bool control, std::size_t functionDepth, Word& word) {
        bool escaped = false;
        if (!nameEnd(escaped) || p_ == start)
            return fail(JsWhole::Unreadable);
        piece_ = Piece::Name;
        next_ = Next::Operand;
        // A name spelled with escapes is no keyword (and no keyword may be spelled so).
        if (escaped || afterDot_)
            return true;
        const std::string_view text(start, static_cast<std::size_t>(p_ - start));
        const Keyword* found =
            std::lower_bound(std::begin(keywords), std::end(keywords), text,
                             [](const Keyword& k, std::string_view t) { return k.name < t; });
        if (found == std::end(keywords) || found->name != text) {
            functionDepth_ = functionDepth; // a function's name
            return true;
        }
        word = found->word;
        next_ = found->next;
        switch (word) {
        case Word::Control:
        case Word::For:
            // A method named "if" has a "(" too; a head comes where a statement does.
            control_ = at == Next::Statement;
            break;
        case Word::Await:
            control_ = word_ == Word::For && control; // for await (
            [[fallthrough]];
        case Word::Yield:
            if (kind_ == JsKind::Module)
                next_ = Next::Expression;
            break;
        case Word::Function:
            functionDepth_ = depth_;
            functionParams_ = kindOf(word_ == Word::Async && !lineBefore_ ? before_ : at, Open::DeclParams,
                                     Open::ExprParams, Open::OtherParams);
            break;
        case Word::Class:
            classDepth_ = depth_;
            classBody_ = kindOf(at, Open::ClassDecl, Open::ClassExpr, Open::ClassOther);
            break;
        default:
            break;
        }
        return true;
    }

    static Open kindOf(Next at, Open declaration, Open expression, Open other) {
        return at == Next::Statement ? declaration : at == Next::Expression ? expression : other;
    }

    /// Moves past the rest of a name; false at a "\" that starts no escape or at bad UTF-8.
    bool nameEnd(bool& escaped) {
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (isAsciiIdentifierPart(c)) {
                ++p_;
            } else if (c == '\\') {
                if (end_ - p_ < 3 || p_[1] != 'u')
                    return false;
                p_ += 2;
                if (*p_ == '{') {
                    const char* digits = ++p_;
                    while (p_ != end_ && isHex(static_cast<unsigned char>(*p_)))
                        ++p_;
                    if (p_ == digits || p_ == end_ || *p_ != '}')
                        return false;
                    ++p_;
                } else {
                    for (int k = 0; k < 4; ++k, ++p_)
                        if (p_ == end_ || !isHex(static_cast<unsigned char>(*p_)))
                            return false;
                }
                escaped = true;
            } else if (c >= 0x80) {
                std::uint32_t cp;
                const int length = decode(p_, end_, cp);
                if (length == 0)
                    return false;
                if (spaceLength(p_, end_))
                    break;
                p_ += length;
            } else {
                break;
            }
        }
        return true;
    }

    /// A number: decimal (with "_" separators, a fraction, an exponent), 0x, 0o, 0b, a BigInt's "n".
    /// A name or digit right after it is an error the script keeps: it is copied whole.
    bool number() {
        const auto digits = [&](bool hex) {
            for (; p_ != end_; ++p_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (!(hex ? isHex(c) : isDigit(c)) && c != '_')
                    break;
            }
        };
        const auto radix = [](char c) {
            return c == 'x' || c == 'X' || c == 'o' || c == 'O' || c == 'b' || c == 'B';
        };
        if (*p_ == '0' && end_ - p_ > 1 && radix(p_[1])) {
            p_ += 2;
            const char* first = p_;
            digits(true);
            if (p_ == first)
                return fail(JsWhole::Unreadable);
        } else {
            digits(false);
            if (p_ != end_ && *p_ == '.') {
                ++p_;
                digits(false);
            }
            if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
                const char* q = p_ + 1;
                if (q != end_ && (*q == '+' || *q == '-'))
                    ++q;
                if (q != end_ && isDigit(static_cast<unsigned char>(*q))) {
                    p_ = q;
                    digits(false);
                }
            }
        }
        if (p_ != end_ && *p_ == 'n')
            ++p_;
        if (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (isAsciiIdentifierPart(c) || c == '\\' || (c >= 0x80 && spaceLength(p_, end_) == 0))
                return fail(JsWhole::Unreadable);
        }
        return true;
    }

    /// A string; a "\" before a line terminator continues it.
    bool string(char quote) {
        ++p_;
        while (p_ != end_) {
            const char c = *p_++;
            if (c == quote)
                return true;
            if (c == '\n' || c == '\r')
                break;
            if (c == '\\') {
                if (p_ == end_)
                    break;
                p_ += *p_ == '\r' && end_ - p_ > 1 && p_[1] == '\n' ? 2 : 1;
            }
        }
        return fail(JsWhole::Unreadable);
    }

    /// The rest of a template after "`" or after the "}" of a substitution: up to the closing "`"
    /// (an operand ends) or the next "${" (an expression starts inside).
    bool templateRest() {
        while (p_ != end_) {
            const char c = *p_++;
            if (c == '`') {
                next_ = Next::Operand;
                return true;
            }
            if (c == '\\') {
                if (p_ == end_)
                    break;
                ++p_;
            } else if (c == '$' && p_ != end_ && *p_ == '{') {
                ++p_;
                next_ = Next::Expression;
                return push(Open::Template);
            }
        }
        return fail(JsWhole::Unreadable);
    }

    /// A regular expression: a "/" in a class [...] or after "\" does not end it, a line terminator
    /// is not in it; then its flags.
    bool regex() {
        ++p_;
        bool inClass = false;
        for (;;) {
            if (p_ == end_ || isLineTerminator(p_, end_))
                return fail(JsWhole::Unreadable);
            const char c = *p_++;
            if (c == '\\') {
                if (p_ == end_ || isLineTerminator(p_, end_))
                    return fail(JsWhole::Unreadable);
                ++p_;
            } else if (c == '[') {
                inClass = true;
            } else if (c == ']') {
                inClass = false;
            } else if (c == '/' && !inClass) {
                break;
            }
        }
        bool escaped = false;
        if (!nameEnd(escaped) || escaped)
            return fail(JsWhole::Unreadable);
        return true;
    }

    bool push(Open open) {
        if (depth_ == depthLimit)
            return fail(JsWhole::Unreadable);
        stack_[depth_] = open;
        questions_[depth_] = 0;
        ++depth_;
        return true;
    }

    bool punctuator(std::string_view text, Next at, bool control, std::size_t functionDepth, Open& closed,
                    bool& dot, bool& arrow) {
        const Open top = stack_[depth_ - 1];
        next_ = Next::Expression; // after most punctuators
        if (text.size() == 1) {
            switch (text[0]) {
            case '(':
                if (word_ == Word::Class)
                    classDepth_ = 0; // a method named "class"
                return push(functionDepth == depth_ ? functionParams_
                            : control               ? Open::Condition
                                                    : Open::Paren);
            case '[':
                return push(Open::Square);
            case '{': {
                const Open open = brace(top, at);
                next_ = holdsStatements(open)                  ? Next::Statement
                        : open == Open::Brace || isClass(open) ? Next::Unsure
                                                               : Next::Expression; // an object's keys
                return push(open);
            }
            case ')':
            case ']':
            case '}': {
                const bool fits = text[0] == ')' ? top == Open::Paren || top == Open::Condition ||
                                                       top == Open::DeclParams || top == Open::ExprParams ||
                                                       top == Open::OtherParams
                                  : text[0] == ']'
                                      ? top == Open::Square
                                      : depth_ > 1 && top != Open::Paren && top != Open::Condition &&
                                            top != Open::DeclParams && top != Open::ExprParams &&
                                            top != Open::OtherParams && top != Open::Square;
                if (!fits)
                    return fail(JsWhole::Unreadable);
                --depth_;
                if (classDepth_ > depth_)
                    classDepth_ = 0;
                if (text[0] == ')')
                    closed = top;
                next_ = after(top);
                return true;
            }
            case ';':
                classDepth_ = 0;
                next_ = holdsStatements(top)                           ? Next::Statement
                        : top == Open::Paren || top == Open::Condition ? Next::Expression
                                                                       : Next::Unsure;
                return true;
            case ':':
                classDepth_ = 0;
                if (questions_[depth_ - 1] > 0)
                    --questions_[depth_ - 1];
                else
                    next_ = top == Open::Object    ? Next::Expression
                            : holdsStatements(top) ? Next::Statement
                                                   : Next::Unsure; // a label or a case ends
                return true;
            case '?':
                ++questions_[depth_ - 1];
                return true;
            case ',':
            case '=':
                classDepth_ = 0;
                return true;
            case '*':
                functionDepth_ = functionDepth; // function*
                return true;
            case '.':
                dot = true;
                return true;
            default:
                return true;
            }
        }
        if (text == "?.") {
            dot = true;
        } else if (text == "=>") {
            arrow = true;
        } else if (text == "++" || text == "--") {
            // After an operand on the same line, a postfix operator; else a prefix one.
            next_ = at == Next::Operand  ? Next::Operand
                    : at == Next::Unsure ? Next::Unsure
                                         : Next::Expression;
        }
        return true;
    }

    /// What a "{" opens, from what comes before it.
    Open brace(Open top, Next at) {
        switch (closed_) {
        case Open::DeclParams:
            return Open::DeclBody;
        case Open::ExprParams:
            return Open::ExprBody;
        case Open::OtherParams:
            return Open::OtherBody;
        default:
            break;
        }
        if (word_ == Word::Extends) // class A extends {} {}
            return Open::Object;
        if (classDepth_ == depth_) {
            classDepth_ = 0;
            return classBody_;
        }
        if (arrow_)
            return Open::OtherBody;
        if (closed_ != Open::Root && (top == Open::Object || isClass(top))) // a method: m() {}
            return Open::OtherBody;
        if (word_ == Word::Static && isClass(top)) // static {}
            return Open::Block;
        if (word_ == Word::Let) // let {a} = b, across a line break too
            return Open::Object;
        return at == Next::Statement ? Open::Block : at == Next::Expression ? Open::Object : Open::Brace;
    }

    const char* p_;
    const char* const end_;
    char* const outBegin_;
    char* out_;
    const JsKind kind_;
    JsWhole why_ = JsWhole::No;

    Open stack_[depthLimit];
    std::size_t questions_[depthLimit]; // the "?" waiting for their ":", per open bracket
    std::size_t depth_ = 1;

    // The previous token, as far as the next one needs it.
    Next next_ = Next::Statement;   // where the reader stands after it
    Next before_ = Next::Statement; // where it stood at it (for "async function")
    Word word_ = Word::None;
    Open closed_ = Open::Root; // what its ")" closed; Root where it was no ")"
    bool afterDot_ = false;    // "." or "?.": a name follows
    bool arrow_ = false;       // "=>"
    bool lineBefore_ = false;  // a line terminator between it and the next token
    bool control_ = false;     // if, while, for, with, switch, catch where a statement starts: a head follows
    // A function's "(" to come (at that depth, 0: none), and what the function is.
    std::size_t functionDepth_ = 0;
    Open functionParams_ = Open::OtherParams;
    // A class's body to come at that depth (0: none), and what the class is.
    std::size_t classDepth_ = 0;
    Open classBody_ = Open::ClassOther;

    // The last piece written, for what separates it from the next.
    Piece piece_ = Piece::Other;
    const char* pieceText_ = nullptr; // a punctuator's bytes
    std::size_t pieceSize_ = 0;
    bool gapAny_ = false, gapLine_ = false;
    bool tokenRead_ = false;
};

JsWhole copyWhole(const char* in, std::size_t size, JsKind kind) {
    const std::string_view text(in, size);
    if (kind == JsKind::Module &&
        (text.find("<!--") != std::string_view::npos || text.find("-->") != std::string_view::npos))
        return JsWhole::HtmlComment;
    if (std::memchr(in, '\0', size))
        return JsWhole::Unreadable;
    return JsWhole::No;
}

} // namespace

std::optional<JsKind> scriptKindOfType(std::string_view type) {
    static constexpr std::string_view classic[] = {
        "", "application/ecmascript", "application/javascript", "application/x-ecmascript",
        "application/x-javascript", "text/ecmascript", "text/javascript", "text/javascript1.0",
        "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
        "text/javascript1.5", "text/jscript", "text/livescript", "text/x-ecmascript", "text/x-javascript"};
    if (type == "module")
        return JsKind::Module;
    if (std::find(std::begin(classic), std::end(classic), type) != std::end(classic))
        return JsKind::Classic;
    return std::nullopt;
}

bool jsSpacingIsAscii(const char* in, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (p[i] < 0xc2)
            continue;
        const unsigned char a = p[i], b = p[i + 1], c = i + 2 < size ? p[i + 2] : 0;
        // U+00A0; U+1680; U+2000 to U+200A, U+2028, U+2029, U+202F; U+205F; U+3000; U+FEFF.
        if ((a == 0xc2 && b == 0xa0) || (a == 0xe1 && b == 0x9a && c == 0x80) ||
            (a == 0xe2 && b == 0x80 && (c <= 0x8a || c == 0xa8 || c == 0xa9 || c == 0xaf)) ||
            (a == 0xe2 && b == 0x81 && c == 0x9f) || (a == 0xe3 && b == 0x80 && c == 0x80) ||
            (a == 0xef && b == 0xbb && c == 0xbf))
            return false;
    }
    return true;
}

std::size_t minifyJs(const char* in, std::size_t size, char* out, JsKind kind, JsWhole& whole) {
    whole = copyWhole(in, size, kind);
    if (whole == JsWhole::No) {
        JsReader reader(in, size, out, kind);
        if (reader.read())
            return reader.written();
        whole = reader.why();
    }
    std::memcpy(out, in, size);
    return size;
}

std::size_t minifyJs(const char* in, std::size_t size, char* out, JsKind kind) {
    JsWhole whole;
    return minifyJs(in, size, out, kind, whole);
}

std::size_t minifyJsAnyEncoding(const char* in, std::size_t size, char* out, JsKind kind) {
    if (jsSpacingIsAscii(in, size))
        return minifyJs(in, size, out, kind);
    std::memcpy(out, in, size);
    return size;
}

} // namespace shrinkle::crunch
