#include "crunch/JsonMinify.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace shrinkle::crunch {

namespace {

/// A strict reader of one JSON value that writes its tokens as it goes. Nesting is kept on an
/// explicit stack, so that no input can exhaust the call stack.
class JsonReader {
public:
    JsonReader(const char* in, std::size_t size, char* out) : p_(in), end_(in + size), out_(out) {}

    /// Reads the whole input; false where it is not exactly one JSON value.
    bool read() {
        skipWhitespace();
        if (!value())
            return false;
        skipWhitespace();
        return p_ == end_;
    }

    std::size_t written(const char* outStart) const { return static_cast<std::size_t>(out_ - outStart); }

private:
    static constexpr std::size_t depthLimit = 512;

    bool value() {
        // What the open arrays and objects expect next, innermost last: false for an array.
        bool objects[depthLimit];
        std::size_t depth = 0;
        for (;;) {
            // A value, or the end of an empty array or object.
            if (p_ == end_)
                return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                if (depth == depthLimit)
                    return false;
                objects[depth++] = c == '{';
                put(*p_++);
                skipWhitespace();
                if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
                    put(*p_++);
                    --depth;
                } else if (c == '{') {
                    if (!member())
                        return false;
                    continue;
                } else {
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: a comma and the next one, or the ends of arrays and objects.
            for (;;) {
                if (depth == 0)
                    return true;
                skipWhitespace();
                if (p_ == end_)
                    return false;
                if (*p_ == ',') {
                    put(*p_++);
                    skipWhitespace();
                    if (objects[depth - 1] && !member())
                        return false;
                    break;
                }
                if (*p_ != (objects[depth - 1] ? '}' : ']'))
                    return false;
                put(*p_++);
                --depth;
            }
        }
    }

    /// An object member's name and colon, leaving its value to read.
    bool member() {
        if (p_ == end_ || *p_ != '"' || !string())
            return false;
        skipWhitespace();
        if (p_ == end_ || *p_ != ':')
            return false;
        put(*p_++);
        skipWhitespace();
        return true;
    }

    bool scalar() {
        switch (*p_) {
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        for (const char c : word)
            put(c);
        p_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool number() {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_ || !digit(*p_))
            return false;
        if (*p_ == '0')
            ++p_;
        else
            while (p_ != end_ && digit(*p_))
                ++p_;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !digit(*p_))
                return false;
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !digit(*p_))
                return false;
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        copyFrom(start);
        return true;
    }

    /// A string, copied as written: escapes stay escapes. Control characters must be escaped.
    bool string() {
        const char* start = p_++;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_++);
            if (c == '"') {
                copyFrom(start);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (p_ == end_)
                return false;
            const char e = *p_++;
            if (e == 'u') {
                for (int k = 0; k < 4; ++k)
                    if (p_ == end_ || !hex(*p_++))
                        return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                return false;
            }
        }
        return false;
    }

    void skipWhitespace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    void put(char c) { *out_++ = c; }

    void copyFrom(const char* start) {
        const auto n = static_cast<std::size_t>(p_ - start);
        std::memcpy(out_, start, n);
        out_ += n;
    }

    const char* p_;
    const char* const end_;
    char* out_;
};

} // namespace

std::size_t minifyJson(const char* in, std::size_t size, char* out) {
    JsonReader reader(in, size, out);
    if (reader.read())
        return reader.written(out);
    std::memcpy(out, in, size);
    return size;
}

} // namespace shrinkle::crunch
