#pragma once

// The CSS tokenizer shared by the minifier and the style facts reader: CSS Syntax Level 3's
// tokenizer (section 4) over bytes. A byte from 0x80 up (and NUL, which the standard reads as
// U+FFFD) belongs to a name.
//
// Two ways to meet what is not well formed. Strict (the minifier): next() answers false at a bad
// string or url, an unclosed comment, string or url, CDO or CDC, a "\\" that escapes nothing, and an
// escaped name before "(", so that the caller copies the sheet whole. Recovering (the facts reader):
// next() gives the tokens the standard gives there (bad-string, bad-url, CDO, CDC, a delim "\\";
// what is open at the end ends there) and never answers false.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace shrinkle::crunch::css {

enum class Tk : std::uint8_t {
    End,
    Ws,
    Comment, // a comment that may go
    Kept,    // "/*!" ... "*/": stays as written
    Str,
    Url,
    Ident,
    Func,
    AtKw,
    Hash,
    Num,
    Pct,
    Dim,
    Delim,
    LBrace,
    RBrace,
    LParen,
    RParen,
    LBrack,
    RBrack,
    Semi,
    Colon,
    Comma,
    Cdo, // "<!--" and "-->", which a sheet's top level skips
    Cdc,
    // Only when recovering:
    BadStr,
    BadUrl,
};

struct Tok {
    std::uint32_t begin = 0;
    std::uint32_t match = 0; // an opener's closer and a closer's opener
    Tk type = Tk::End;
    bool escaped = false; // a name with an escape in it
};

inline bool isWs(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
inline bool isNewline(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\f';
}
inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 || c == 0;
}
inline bool isName(unsigned char c) {
    return isNameStart(c) || isDigit(c) || c == '-';
}
inline bool isNonPrintable(unsigned char c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0b || (c >= 0x0e && c <= 0x1f) || c == 0x7f;
}

inline unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

/// ASCII case-insensitive: do the `size` bytes at `s` spell `word` (lower case)?
inline bool spells(const char* s, std::size_t size, const char* word) {
    const std::size_t length = std::strlen(word);
    if (size != length)
        return false;
    for (std::size_t i = 0; i < size; ++i)
        if (lower(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(word[i]))
            return false;
    return true;
}

/// The tokenizer. next() reads the token at `p` into `t` and its end into `end`; strict, it answers
/// false where the sheet is to be copied whole.
class Lexer {
public:
    Lexer(const char* s, std::size_t n, bool recover = false)
        : s_(reinterpret_cast<const unsigned char*>(s)), n_(n), recover_(recover) {}

    bool next(std::size_t p, Tok& t, std::size_t& end) const {
        t.begin = static_cast<std::uint32_t>(p);
        t.escaped = false;
        t.match = 0;
        const unsigned char c = s_[p];
        if (isWs(c)) {
            while (p < n_ && isWs(s_[p]))
                ++p;
            return done(t, Tk::Ws, p, end);
        }
        // The tokens of one character.
        static constexpr std::string_view punctuation = "()[]{};:,";
        static constexpr Tk punctuationTokens[] = {Tk::LParen, Tk::RParen, Tk::LBrack, Tk::RBrack, Tk::LBrace,
                                                   Tk::RBrace, Tk::Semi,   Tk::Colon,  Tk::Comma};
        if (const std::size_t k = punctuation.find(static_cast<char>(c)); k != std::string_view::npos)
            return done(t, punctuationTokens[k], p + 1, end);
        switch (c) {
        case '"':
        case '\'':
            return string(p, t, end);
        case '#':
            if (p + 1 < n_ && (isName(s_[p + 1]) || escapeAt(p + 1)))
                return done(t, Tk::Hash, name(p + 1, t.escaped), end);
            return done(t, Tk::Delim, p + 1, end);
        case '+':
        case '.':
            if (startsNumber(p))
                return numeric(p, t, end);
            return done(t, Tk::Delim, p + 1, end);
        case '-':
            if (startsNumber(p))
                return numeric(p, t, end);
            if (p + 2 < n_ && s_[p + 1] == '-' && s_[p + 2] == '>')
                return done(t, Tk::Cdc, p + 3, end);
            if (startsIdent(p))
                return identLike(p, t, end);
            return done(t, Tk::Delim, p + 1, end);
        case '<':
            if (p + 3 < n_ && s_[p + 1] == '!' && s_[p + 2] == '-' && s_[p + 3] == '-')
                return done(t, Tk::Cdo, p + 4, end);
            return done(t, Tk::Delim, p + 1, end);
        case '@':
            if (p + 1 < n_ && startsIdent(p + 1))
                return done(t, Tk::AtKw, name(p + 1, t.escaped), end);
            return done(t, Tk::Delim, p + 1, end);
        case '\\':
            if (!escapeAt(p)) // a "\" that escapes nothing
                return recover_ && done(t, Tk::Delim, p + 1, end);
            return identLike(p, t, end);
        case '/':
            if (p + 1 < n_ && s_[p + 1] == '*') {
                const void* close = p + 2 < n_ ? memmem(s_ + p + 2, n_ - p - 2, "*/", 2) : nullptr;
                if (!close) // an unclosed comment runs to the end
                    return recover_ && done(t, Tk::Comment, n_, end);
                const bool kept = p + 2 < n_ && s_[p + 2] == '!';
                return done(t, kept ? Tk::Kept : Tk::Comment,
                            static_cast<const unsigned char*>(close) - s_ + 2, end);
            }
            return done(t, Tk::Delim, p + 1, end);
        default:
            if (isDigit(c))
                return numeric(p, t, end);
            if (isNameStart(c))
                return identLike(p, t, end);
            return done(t, Tk::Delim, p + 1, end);
        }
    }

    /// A "\" at p that starts an escape (what follows is neither a newline nor the end).
    bool escapeAt(std::size_t p) const { return p + 1 < n_ && s_[p] == '\\' && !isNewline(s_[p + 1]); }

    /// Past the escape whose "\" is at p; its code point (U+FFFD for none there can be) in `cp`.
    std::size_t escape(std::size_t p, std::uint32_t& cp) const {
        ++p;
        if (isHex(s_[p])) {
            const std::size_t last = p + 6;
            std::uint32_t value = 0;
            while (p < n_ && p < last && isHex(s_[p])) {
                const unsigned char h = s_[p++];
                value = value * 16 + (isDigit(h) ? h - '0' : lower(h) - 'a' + 10);
            }
            if (p < n_ && isWs(s_[p]))
                p += s_[p] == '\r' && p + 1 < n_ && s_[p + 1] == '\n' ? 2 : 1;
            cp = value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff) ? 0xfffd : value;
            return p;
        }
        const unsigned char c = s_[p];
        cp = c; // the first byte: a name's decoder copies the bytes instead
        const std::size_t size = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        return p + size < n_ ? p + size : n_;
    }
    std::size_t escape(std::size_t p) const {
        std::uint32_t cp;
        return escape(p, cp);
    }

private:
    static bool done(Tok& t, Tk type, std::size_t at, std::size_t& end) {
        t.type = type;
        end = at;
        return true;
    }

    bool startsIdent(std::size_t p) const {
        if (p >= n_)
            return false;
        if (s_[p] == '-')
            return p + 1 < n_ && (isNameStart(s_[p + 1]) || s_[p + 1] == '-' || escapeAt(p + 1));
        return isNameStart(s_[p]) || escapeAt(p);
    }

    bool startsNumber(std::size_t p) const {
        unsigned char c = s_[p];
        if (c == '+' || c == '-') {
            if (++p >= n_)
                return false;
            c = s_[p];
        }
        if (c == '.')
            return p + 1 < n_ && isDigit(s_[p + 1]);
        return isDigit(c);
    }

    std::size_t name(std::size_t p, bool& escaped) const {
        while (p < n_) {
            if (isName(s_[p]))
                ++p;
            else if (escapeAt(p)) {
                escaped = true;
                p = escape(p);
            } else
                break;
        }
        return p;
    }

    bool string(std::size_t p, Tok& t, std::size_t& end) const {
        const unsigned char quote = s_[p++];
        while (p < n_) {
            const unsigned char c = s_[p];
            if (c == quote)
                return done(t, Tk::Str, p + 1, end);
            if (isNewline(c)) // a bad string, which ends before the newline
                return recover_ && done(t, Tk::BadStr, p, end);
            if (c != '\\')
                ++p;
            else if (p + 1 >= n_)
                break;
            else if (s_[p + 1] == '\r' && p + 2 < n_ && s_[p + 2] == '\n')
                p += 3;
            else if (isNewline(s_[p + 1]))
                p += 2;
            else
                p = escape(p);
        }
        return recover_ && done(t, Tk::Str, n_, end); // unclosed: it ends at the end
    }

    bool numeric(std::size_t p, Tok& t, std::size_t& end) const {
        if (s_[p] == '+' || s_[p] == '-')
            ++p;
        while (p < n_ && isDigit(s_[p]))
            ++p;
        if (p + 1 < n_ && s_[p] == '.' && isDigit(s_[p + 1])) {
            p += 2;
            while (p < n_ && isDigit(s_[p]))
                ++p;
        }
        if (p < n_ && (s_[p] == 'e' || s_[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < n_ && (s_[q] == '+' || s_[q] == '-'))
                ++q;
            if (q < n_ && isDigit(s_[q])) {
                p = q;
                while (p < n_ && isDigit(s_[p]))
                    ++p;
            }
        }
        if (startsIdent(p))
            return done(t, Tk::Dim, name(p, t.escaped), end);
        if (p < n_ && s_[p] == '%')
            return done(t, Tk::Pct, p + 1, end);
        return done(t, Tk::Num, p, end);
    }

    /// Whether the name [p, q), escapes read, is "url" in any case.
    bool escapedUrl(std::size_t p, std::size_t q) const {
        char word[3];
        std::size_t k = 0;
        while (p < q) {
            std::uint32_t cp = s_[p];
            p = s_[p] == '\\' ? escape(p, cp) : p + 1;
            if (k == 3 || cp >= 0x80)
                return false;
            word[k++] = static_cast<char>(cp);
        }
        return k == 3 && spells(word, 3, "url");
    }

    bool identLike(std::size_t p, Tok& t, std::size_t& end) const {
        const std::size_t q = name(p, t.escaped);
        if (q >= n_ || s_[q] != '(')
            return done(t, Tk::Ident, q, end);
        if (t.escaped && !recover_)
            return false; // an escaped name before "(" might spell url: read no further
        if (!(t.escaped ? escapedUrl(p, q) : spells(reinterpret_cast<const char*>(s_ + p), q - p, "url")))
            return done(t, Tk::Func, q + 1, end);
        std::size_t r = q + 1;
        while (r < n_ && isWs(s_[r]))
            ++r;
        if (r < n_ && (s_[r] == '"' || s_[r] == '\''))
            return done(t, Tk::Func, q + 1, end);
        while (r < n_) {
            const unsigned char c = s_[r];
            if (c == ')')
                return done(t, Tk::Url, r + 1, end);
            if (isWs(c)) {
                while (r < n_ && isWs(s_[r]))
                    ++r;
                if (r < n_ && s_[r] == ')')
                    return done(t, Tk::Url, r + 1, end);
                if (r == n_)
                    break;
                return badUrl(r, t, end);
            }
            if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c))
                return badUrl(r, t, end);
            if (c == '\\') {
                if (!escapeAt(r))
                    return badUrl(r, t, end);
                r = escape(r);
            } else
                ++r;
        }
        return recover_ && done(t, Tk::Url, n_, end); // unclosed: it ends at the end
    }

    /// The rest of a bad url: to its ")" (an escaped one does not count) or the end.
    bool badUrl(std::size_t r, Tok& t, std::size_t& end) const {
        if (!recover_)
            return false;
        while (r < n_ && s_[r] != ')')
            r = escapeAt(r) ? escape(r) : r + 1;
        return done(t, Tk::BadUrl, r < n_ ? r + 1 : n_, end);
    }

    const unsigned char* s_;
    std::size_t n_;
    bool recover_;
};

/// Appends code point `cp` to `out` as UTF-8.
inline void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

/// The text of [p, q) with its escapes read (a name, or a string's or url's content); an escaped
/// newline in a string is dropped, as the tokenizer drops it.
inline std::string unescape(const char* s, std::size_t n, std::size_t p, std::size_t q) {
    const Lexer lexer(s, n, true);
    std::string out;
    out.reserve(q - p);
    while (p < q) {
        if (s[p] != '\\') {
            out += s[p++];
        } else if (p + 1 >= q) {
            ++p; // a "\" at the end means nothing
        } else if (isNewline(static_cast<unsigned char>(s[p + 1]))) {
            p += s[p + 1] == '\r' && p + 2 < q && s[p + 2] == '\n' ? 3 : 2;
        } else {
            std::uint32_t cp;
            const std::size_t next = lexer.escape(p, cp);
            if (isHex(static_cast<unsigned char>(s[p + 1])))
                appendUtf8(out, cp);
            else
                out.append(s + p + 1, next - p - 1);
            p = next;
        }
    }
    return out;
}

} // namespace shrinkle::crunch::css
