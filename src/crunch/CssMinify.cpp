#include "crunch/CssMinify.h"

#include "crunch/CssTokens.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// The sheet is cut into tokens as CSS Syntax Level 3 (its tokenizer, section 4) does, over bytes: the
// input is checked to be valid UTF-8 first, so a byte from 0x80 up belongs to a name. Then the tokens
// are written back, leaving out comments and whitespace where no token needs them; what is written is
// cut into tokens again and must give the same tokens, comments and whitespace aside. Anything that
// does not fit (a bad string or url, an unclosed comment, unbalanced blocks, a "\" that escapes
// nothing) leaves the input as it is. CDO and CDC ("<!--", "-->", which old pages put around a style
// element's sheet) are tokens as any other.

namespace shrinkle::crunch {
namespace {

using namespace css;

constexpr int maxDepth = 256;

/// Valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) without a NUL byte.
bool cleanUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned char low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf)
            more = 1;
        else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        } else
            return false;
        if (n - i <= static_cast<std::size_t>(more))
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (int k = 2; k <= more; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf)
                return false;
        i += more + 1;
    }
    return true;
}

/// "@charset" only as the sheet's first bytes, `@charset "`, if at all: anywhere else, a change of
/// the whitespace before it could make it the first bytes.
bool charsetFits(const char* s, std::size_t n) {
    static const char word[] = "@charset";
    const std::size_t length = sizeof word - 1;
    for (const char* p = static_cast<const char*>(std::memchr(s, '@', n)); p;
         p = static_cast<const char*>(std::memchr(p + 1, '@', n - (p + 1 - s)))) {
        const std::size_t at = p - s;
        if (n - at >= length && spells(p, length, word) &&
            !(at == 0 && n >= length + 2 && std::memcmp(s, "@charset \"", length + 2) == 0))
            return false;
        if (at + 1 >= n)
            break;
    }
    return true;
}

/// "</style" in any case.
bool endsStyle(const char* s, std::size_t n) {
    for (std::size_t i = 0; i + 7 <= n; ++i)
        if (s[i] == '<' && s[i + 1] == '/' && spells(s + i + 2, 5, "style"))
            return true;
    return false;
}

bool opens(Tk type) {
    return type == Tk::LBrace || type == Tk::LParen || type == Tk::LBrack || type == Tk::Func;
}

enum class Mode { Selector, Prelude, Value };

/// What a block of an at-rule holds.
enum class Holds { Rules, Declarations, Unknown, Group };

class Minifier {
public:
    Minifier(const char* in, std::size_t size, char* out, CssKind kind)
        : in_(in), size_(size), out_(out), kind_(kind) {}

    bool run() {
        if (!tokenize())
            return false;
        const std::size_t last = tokens_.size() - 1; // the End token
        if (kind_ == CssKind::Sheet)
            rules(0, last);
        else
            declarations(0, last);
        return !failed_ && !endsStyle(out_, n_) && sameTokens();
    }

    std::size_t written() const { return n_; }

private:
    bool tokenize() {
        const Lexer lexer(in_, size_);
        // Sheets as written have a token for every three to five bytes: room for those at once.
        tokens_.reserve(size_ / 3 + 16);
        std::uint32_t stack[maxDepth];
        int depth = 0;
        std::size_t p = 0;
        Tok t;
        while (p < size_) {
            std::size_t end;
            if (!lexer.next(p, t, end))
                return false;
            const auto index = static_cast<std::uint32_t>(tokens_.size());
            if (opens(t.type)) {
                if (depth == maxDepth)
                    return false;
                stack[depth++] = index;
            } else if (t.type == Tk::RBrace || t.type == Tk::RParen || t.type == Tk::RBrack) {
                if (depth == 0)
                    return false;
                Tok& opener = tokens_[stack[--depth]];
                const Tk wanted = t.type == Tk::RBrace   ? Tk::LBrace
                                  : t.type == Tk::RBrack ? Tk::LBrack
                                                         : Tk::LParen;
                if (opener.type != wanted && !(wanted == Tk::LParen && opener.type == Tk::Func))
                    return false;
                opener.match = index;
                t.match = stack[depth];
            }
            tokens_.push_back(t);
            p = end;
        }
        if (depth != 0)
            return false;
        Tok sentinel;
        sentinel.begin = static_cast<std::uint32_t>(size_);
        tokens_.push_back(sentinel);
        return true;
    }

    Tk type(std::size_t k) const { return tokens_[k].type; }
    const char* text(std::size_t k) const { return in_ + tokens_[k].begin; }
    std::size_t length(std::size_t k) const { return tokens_[k + 1].begin - tokens_[k].begin; }
    bool blank(std::size_t k) const { return type(k) == Tk::Ws || type(k) == Tk::Comment; }
    /// Past the token at k, its block and all when it opens one.
    std::size_t skip(std::size_t k) const { return opens(type(k)) ? tokens_[k].match + 1 : k + 1; }

    /// The first token from k on, before `end`, that is a ";" or "{" at this depth (or `end`).
    std::size_t itemEnd(std::size_t k, std::size_t end, bool stopAtBrace) const {
        while (k < end && type(k) != Tk::Semi && !(stopAtBrace && type(k) == Tk::LBrace))
            k = skip(k);
        return k < end ? k : end;
    }

    void write(const char* s, std::size_t size) {
        if (size > size_ - n_) {
            failed_ = true;
            return;
        }
        std::memcpy(out_ + n_, s, size);
        n_ += size;
    }

    /// A removed comment between the tokens at p and k, with no whitespace: may they touch?
    bool touchSafely(std::size_t p, std::size_t k) const {
        if (p == npos)
            return true;
        switch (type(p)) {
        case Tk::Ws:
        case Tk::Comment:
        case Tk::Kept:
        case Tk::Str:
        case Tk::Url:
        case Tk::Func:
        case Tk::LBrace:
        case Tk::RBrace:
        case Tk::LParen:
        case Tk::RParen:
        case Tk::LBrack:
        case Tk::RBrack:
        case Tk::Semi:
        case Tk::Colon:
        case Tk::Comma:
            return true;
        case Tk::Delim: {
            // A delim that looks no further than itself: what follows starts where it did (but "/"
            // before "*" would open a comment, "!" after "<" and before "--" make a CDO).
            const char c = *text(p);
            if (!std::strchr("#+-.<@\\!/", c) || (c == '/' && !isDelim(k, '*')))
                return true;
            break;
        }
        default:
            break;
        }
        switch (type(k)) {
        case Tk::Kept:
        case Tk::Str:
        case Tk::LBrace:
        case Tk::RBrace:
        case Tk::RParen:
        case Tk::LBrack:
        case Tk::RBrack:
        case Tk::Semi:
        case Tk::Colon:
        case Tk::Comma:
            return true;
        default:
            return false; // an ident, number, hash, at-keyword, delim or "(" might join what is before
        }
    }

    bool isDelim(std::size_t k, char c) const { return type(k) == Tk::Delim && *text(k) == c; }

    /// Whitespace between the tokens at p and k (npos: the start or the end of the input): may it go?
    bool spaceGoes(std::size_t p, std::size_t k, Mode mode) const {
        if (p == npos || k == npos)
            return true;
        switch (type(p)) {
        case Tk::Ws:
        case Tk::Comment:
        case Tk::LBrace:
        case Tk::RBrace:
        case Tk::Semi:
        case Tk::Comma:
        case Tk::LParen:
        case Tk::LBrack:
        case Tk::Func:
            return true;
        default:
            break;
        }
        switch (type(k)) {
        case Tk::LBrace:
        case Tk::RBrace:
        case Tk::Semi:
        case Tk::Comma:
        case Tk::RParen:
        case Tk::RBrack:
            return true;
        default:
            break;
        }
        if (isDelim(k, '!') && type(k + 1) == Tk::Ident && spells(text(k + 1), length(k + 1), "important"))
            return true;
        if (p == colon_ || k == colon_)
            return true;
        if (mode == Mode::Selector && brackets_ == 0) {
            if (isDelim(p, '>') || isDelim(p, '~'))
                return true;
            if ((isDelim(k, '>') || isDelim(k, '~')) && text(p)[length(p) - 1] != '-')
                return true;
        }
        return false;
    }

    /// Whatever whitespace or comments were passed over before the token at k, as little as will do.
    void settle(std::size_t k, Mode mode) {
        if (space_) {
            if (!spaceGoes(last_, k, mode))
                write(" ", 1);
        } else if (comment_ && !touchSafely(last_, k)) {
            write("/**/", 4);
        }
        space_ = comment_ = false;
    }

    void put(std::size_t k, Mode mode) {
        settle(k, mode);
        write(text(k), length(k));
        last_ = k;
    }

    /// Tokens [a, b) as they are.
    void verbatim(std::size_t a, std::size_t b) {
        if (a >= b)
            return;
        settle(a, Mode::Value);
        write(text(a), tokens_[b].begin - tokens_[a].begin);
        last_ = b - 1;
    }

    /// Tokens [a, b), whitespace and comments made small.
    void emit(std::size_t a, std::size_t b, Mode mode) {
        for (std::size_t k = a; k < b; ++k) {
            switch (type(k)) {
            case Tk::Ws:
                space_ = true;
                break;
            case Tk::Comment:
                comment_ = true;
                break;
            case Tk::LBrack:
                put(k, mode);
                ++brackets_;
                break;
            case Tk::RBrack:
                --brackets_;
                put(k, mode);
                break;
            default:
                put(k, mode);
            }
        }
    }

    static Holds holds(const char* name, std::size_t size) {
        static const char* const groups[] = {"media",    "supports",      "layer", "container",
                                             "document", "-moz-document", "scope", "starting-style"};
        static const char* const rules[] = {"keyframes", "-webkit-keyframes", "-moz-keyframes"};
        static const char* const declarations[] = {
            "font-face",           "page",     "counter-style", "property",
            "font-palette-values", "viewport", "position-try"};
        for (const char* word : groups)
            if (spells(name, size, word))
                return Holds::Group;
        for (const char* word : rules)
            if (spells(name, size, word))
                return Holds::Rules;
        for (const char* word : declarations)
            if (spells(name, size, word))
                return Holds::Declarations;
        return Holds::Unknown;
    }

    static bool conditionAsWritten(const char* name, std::size_t size) {
        static const char* const conditions[] = {"media", "supports", "container", "document",
                                                 "-moz-document"};
        for (const char* word : conditions)
            if (spells(name, size, word))
                return true;
        return false;
    }

    /// The at-rule at k, in a block that ends at `end`; returns the index past it.
    std::size_t atRule(std::size_t k, std::size_t end, bool inDeclarations) {
        const std::size_t stop = itemEnd(k + 1, end, true);
        const Holds what = tokens_[k].escaped ? Holds::Unknown : holds(text(k) + 1, length(k) - 1);
        if (what == Holds::Unknown) {
            const std::size_t past = stop == end              ? end
                                     : type(stop) == Tk::Semi ? stop + 1
                                                              : tokens_[stop].match + 1;
            verbatim(k, past);
            return past;
        }
        if (conditionAsWritten(text(k) + 1, length(k) - 1)) {
            // Chromium keeps a condition it does not know, "(foo( a , b ))", as written, comments
            // and all.
            std::size_t last = stop;
            while (last > k + 1 && type(last - 1) == Tk::Ws)
                --last;
            verbatim(k, last);
            emit(last, stop, Mode::Prelude);
        } else {
            put(k, Mode::Prelude);
            emit(k + 1, stop, Mode::Prelude);
        }
        if (stop == end)
            return end;
        put(stop, Mode::Prelude);
        if (type(stop) == Tk::Semi)
            return stop + 1;
        const std::size_t close = tokens_[stop].match;
        if (what == Holds::Declarations || (what == Holds::Group && inDeclarations))
            declarations(stop + 1, close);
        else
            rules(stop + 1, close);
        put(close, Mode::Prelude);
        return close + 1;
    }

    /// A list of rules, tokens [a, end).
    void rules(std::size_t a, std::size_t end) {
        std::size_t k = a;
        while (k < end) {
            if (type(k) == Tk::Ws) {
                space_ = true;
                ++k;
            } else if (type(k) == Tk::Comment) {
                comment_ = true;
                ++k;
            } else if (type(k) == Tk::Kept) {
                put(k, Mode::Value);
                ++k;
            } else if (type(k) == Tk::AtKw) {
                k = atRule(k, end, false);
            } else {
                std::size_t brace = k;
                while (brace < end && type(brace) != Tk::LBrace)
                    brace = skip(brace);
                if (brace >= end) { // a rule without a block: the parser drops it
                    verbatim(k, end);
                    return;
                }
                k = styleRule(k, brace);
            }
        }
    }

    /// A rule whose selector is [k, brace); returns the index past its block.
    std::size_t styleRule(std::size_t k, std::size_t brace) {
        emit(k, brace, Mode::Selector);
        put(brace, Mode::Selector);
        const std::size_t close = tokens_[brace].match;
        declarations(brace + 1, close);
        put(close, Mode::Selector);
        return close + 1;
    }

    /// The first token from k on that is neither a ";", nor whitespace, nor a comment that goes.
    std::size_t pastSemicolons(std::size_t k) const {
        while (blank(k) || type(k) == Tk::Semi)
            ++k;
        return k;
    }

    /// Whether the declaration [a, b) has a value that a browser keeps as written: one with var(),
    /// env() or attr() in it (or an escaped function name, which might be one of those), and the
    /// initial value of a registered custom property.
    bool keptAsWritten(std::size_t a, std::size_t b) const {
        // @property's initial-value, which Chromium keeps as written too.
        if (type(a) == Tk::Ident && spells(text(a), length(a), "initial-value"))
            return true;
        for (std::size_t k = a; k < b; ++k)
            if (type(k) == Tk::Func &&
                (tokens_[k].escaped || spells(text(k), length(k) - 1, "var") ||
                 spells(text(k), length(k) - 1, "env") || spells(text(k), length(k) - 1, "attr")))
                return true;
        return false;
    }

    /// The contents of a block of declarations (and nested rules), tokens [a, end).
    void declarations(std::size_t a, std::size_t end) {
        std::size_t k = a;
        while (k < end) {
            switch (type(k)) {
            case Tk::Ws:
                space_ = true;
                ++k;
                break;
            case Tk::Comment:
                comment_ = true;
                ++k;
                break;
            case Tk::Semi: {
                // The ";" at the end of the block go, the last and any before it.
                const std::size_t after = pastSemicolons(k);
                if (after == end) {
                    k = after;
                    break;
                }
                for (; k < after; ++k) {
                    if (type(k) == Tk::Semi)
                        put(k, Mode::Value);
                    else
                        (type(k) == Tk::Ws ? space_ : comment_) = true;
                }
                break;
            }
            case Tk::Kept:
                put(k, Mode::Value);
                ++k;
                break;
            case Tk::AtKw:
                k = atRule(k, end, true);
                break;
            default: {
                if (type(k) == Tk::Ident &&
                    (tokens_[k].escaped || (length(k) >= 2 && text(k)[0] == '-' && text(k)[1] == '-'))) {
                    // A custom property (or a name that might be one): as written, to its end.
                    const std::size_t stop = itemEnd(k, end, false);
                    verbatim(k, stop);
                    k = stop;
                    break;
                }
                const std::size_t stop = itemEnd(k, end, true);
                if (stop < end && type(stop) == Tk::LBrace) {
                    k = styleRule(k, stop);
                    break;
                }
                if (keptAsWritten(k, stop)) {
                    std::size_t last = stop;
                    while (last > k && blank(last - 1))
                        --last;
                    verbatim(k, last);
                    emit(last, stop, Mode::Value);
                    k = stop;
                    break;
                }
                colon_ = k;
                while (colon_ < stop && type(colon_) != Tk::Colon)
                    colon_ = skip(colon_);
                emit(k, stop, Mode::Value);
                colon_ = npos;
                k = stop;
            }
            }
        }
    }

    /// The output cut into tokens gives the input's tokens, but for whitespace, the comments that
    /// went and the ";" that went before a "}".
    bool sameTokens() const {
        const Lexer lexer(out_, n_);
        std::size_t p = 0;
        Tok t;
        std::size_t tEnd = 0;
        // The next token of the output that is neither whitespace nor a comment; End at the end.
        auto next = [&]() -> bool {
            while (p < n_) {
                if (!lexer.next(p, t, tEnd))
                    return false;
                const std::size_t at = p;
                p = tEnd;
                t.begin = static_cast<std::uint32_t>(at);
                if (t.type != Tk::Ws && t.type != Tk::Comment)
                    return true;
            }
            t.type = Tk::End;
            t.begin = static_cast<std::uint32_t>(n_);
            tEnd = n_;
            return true;
        };
        if (!next())
            return false;
        for (std::size_t k = 0; k + 1 < tokens_.size(); ++k) {
            if (blank(k))
                continue;
            const std::size_t size = tEnd - t.begin;
            if (t.type == type(k) && size == length(k) && std::memcmp(out_ + t.begin, text(k), size) == 0) {
                if (!next())
                    return false;
                continue;
            }
            if (type(k) == Tk::Semi) {
                const Tk after = type(pastSemicolons(k + 1));
                if (after == Tk::RBrace || after == Tk::End)
                    continue;
            }
            return false;
        }
        return t.type == Tk::End;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    const char* in_;
    std::size_t size_;
    char* out_;
    CssKind kind_;
    std::size_t n_ = 0;
    bool failed_ = false;
    std::vector<Tok> tokens_;
    std::size_t last_ = npos;  // the last token written
    std::size_t colon_ = npos; // the ":" of the declaration being written
    bool space_ = false;       // whitespace passed over since
    bool comment_ = false;     // a comment left out since (and no whitespace)
    int brackets_ = 0;         // "[" open in what is written
};

} // namespace

std::size_t minifyCss(const char* in, std::size_t size, char* out, CssKind kind) {
    const auto copy = [&] {
        if (size > 0)
            std::memcpy(out, in, size);
        return size;
    };
    if (size == 0)
        return 0;
    if (size >= 0xfffffff0u || !cleanUtf8(reinterpret_cast<const unsigned char*>(in), size) ||
        !charsetFits(in, size))
        return copy();
    Minifier minifier(in, size, out, kind);
    if (!minifier.run())
        return copy();
    return minifier.written();
}

} // namespace shrinkle::crunch
