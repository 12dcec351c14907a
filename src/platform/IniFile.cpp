/*
 * Reads, edits and writes settings files in the form QSettings uses. load() splits a file into
 * sections of key and raw-value entries and keeps each value as written. value() unescapes a raw
 * value only when asked, and setValue() stores the escaped form, so save() writes untouched
 * entries back byte for byte. Entries before any section header go into "General". save() refuses
 * a text that load() could not read back, or anything but a regular file in the way; it then makes
 * the missing folders and writes through OutputFile's create, write, close and commit.
 */
#include "platform/IniFile.h"

#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace shrinkle::platform {

namespace {

std::string_view trim(std::string_view text) {
    // Only space, tab and CR count as blanks; the CR takes off the end of CRLF lines.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    // For example, "  a b \r" gives "a b".
    return text.substr(first, last - first + 1);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    // Called only after isHexDigit; OR-ing 0x20 lower-cases a letter, so 'B' gives 'b' and then
    // 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Writes the code as one to three UTF-8 bytes; for example, 0xE9 gives C3 A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // \x and octal escapes can build codes above 0xFFFF; these are cut to 0xFFFF so that three
        // bytes always suffice.
        code = std::min(code, 0xFFFFu);
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void makeFolders(const std::string& path) {
    // Starting at 1 keeps a leading '/' from making an empty folder name. Each prefix ending
    // before a slash is made, but not the name after the last slash: "/a/b/c.ini" makes "/a", then
    // "/a/b".
    for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            throwForPath(errno, folder);
    }
}

/// The value as QSettings writes it.
std::string escape(std::string_view value) {
    std::string out;
    // A leading @ marks Qt's typed values, so a plain text starting with @ doubles it.
    if (value.starts_with('@'))
        out += '@';
    bool needsQuotes = false;
    // unescape() reads every octal or hex digit after \0 or \x, so a hex digit right after such an
    // escape is written as an escape of its own.
    bool escapeNextIfHexDigit = false;
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The continue leaves the flag set, so a whole run of digits is escaped: byte 0x01
        // followed by "ab" gives \x1\x61\x62.
        if (escapeNextIfHexDigit && isHexDigit(c)) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (c) {
        case '\0':
            out += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            // For example, byte 0x1B gives \x1b and byte 0x05 gives \x5.
            if (u <= 0x1F || u == 0x7F) {
                out += "\\x";
                if (u >= 16)
                    out += hex[u >> 4];
                out += hex[u & 15];
                escapeNextIfHexDigit = true;
            } else {
                // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is.
                out += c;
            }
        }
    }
    // A value holding ; , or = is quoted. So is one that starts or ends with a space, which
    // unescape() would otherwise trim away.
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
        out = '"' + out + '"';
    return out;
}

/// The value a raw entry written by QSettings stands for.
std::string unescape(std::string_view raw) {
    // Blanks around the raw value are dropped before anything else; only quotes or escapes can
    // keep them.
    raw = trim(raw);
    std::string out;
    bool quoted = false;      // inside "..."
    bool anyQuotes = false;   // trailing blanks are kept only in quoted values
    std::size_t keepUpTo = 0; // blanks before this length came from escapes or quotes
    for (std::size_t i = 0; i < raw.size();) {
        const char c = raw[i++];
        if (c == '"') {
            // Quote marks are dropped and only switch quoting; there can be more than one pair,
            // anywhere in the value.
            quoted = !quoted;
            anyQuotes = true;
            keepUpTo = out.size();
            continue;
        }
        if (c != '\\') {
            out += c;
            if (quoted)
                keepUpTo = out.size();
            continue;
        }
        // A lone backslash at the end is dropped.
        if (i >= raw.size())
            break;
        const char e = raw[i++];
        switch (e) {
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x': {
            unsigned code = 0;
            while (i < raw.size() && isHexDigit(raw[i]))
                code = (code << 4) + static_cast<unsigned>(hexValue(raw[i++]));
            appendUtf8(out, code);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                // For example, "\101" gives 'A'.
                unsigned code = static_cast<unsigned>(e - '0');
                while (i < raw.size() && raw[i] >= '0' && raw[i] <= '7')
                    code = (code << 3) + static_cast<unsigned>(raw[i++] - '0');
                appendUtf8(out, code);
            } else {
                out += e; // \" \\ \' \? and anything unknown stand for themselves
            }
        }
        // A blank that an escape such as \t produced is never stripped as trailing.
        keepUpTo = out.size();
    }
    if (!anyQuotes) {
        // A value with no quotes loses plain blanks after its last escape: "a \" gives "a".
        while (out.size() > keepUpTo && (out.back() == ' ' || out.back() == '\t'))
            out.pop_back();
    }
    // Undoes the @ that escape() doubles, so "@@x" reads as "@x". The marker QSettings writes for
    // an invalid value reads as empty. Other values starting with @ come back as written.
    if (out.starts_with("@@"))
        out.erase(0, 1);
    else if (out == "@Invalid()")
        out.clear();
    return out;
}

} // namespace

IniFile IniFile::load(const std::string& path) {
    IniFile file;
    std::string text;
    try {
        text = InputFile::openRegular(path).readAll(maxSize);
    } catch (const FileError& error) {
        // A missing file or folder just means no settings yet; any other error reaches the caller.
        if (error.number() == errnum::FileNotFound || error.number() == errnum::PathNotFound)
            return file;
        throw;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A header must fill the whole trimmed line; "[a] x" has no '=', so it is skipped.
        if (line.front() == '[' && line.back() == ']') {
            // Sections with the same name stay separate: value() looks through all of them in
            // order, while setValue() uses the first.
            file.sections_.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Entries before any header get a "General" section, which save() then writes out with its
        // header.
        if (file.sections_.empty())
            file.sections_.push_back({"General", {}});
        file.sections_.back().entries.push_back(
            {std::string(trim(line.substr(0, equals))), std::string(line.substr(equals + 1))});
    }
    return file;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (s.name != section)
            continue;
        for (const Entry& entry : s.entries)
            if (entry.key == key)
                return unescape(entry.raw);
    }
    return std::nullopt;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    auto s =
        std::find_if(sections_.begin(), sections_.end(), [&](const Section& x) { return x.name == section; });
    if (s == sections_.end()) {
        sections_.push_back({std::string(section), {}});
        s = sections_.end() - 1;
    }
    auto e = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& x) { return x.key == key; });
    if (e == s->entries.end())
        s->entries.push_back({std::string(key), escape(value)});
    else
        e->raw = escape(value);
}

void IniFile::save(const std::string& path) const {
    std::string text;
    for (const Section& s : sections_) {
        // A blank line goes between sections.
        if (!text.empty())
            text += '\n';
        text += '[' + s.name + "]\n";
        for (const Entry& entry : s.entries)
            text += entry.key + '=' + entry.raw + '\n';
    }
    // Past maxSize the next load would not read it back.
    if (text.size() > maxSize)
        throw FileError(errnum::OutOfMemory);
    // A FIFO or a device in the file's place is left alone: writing would wait for a reader, or go
    // nowhere.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw FileError(errnum::PathFileAccess);
    // Folders are made only after both checks pass, so a refused save leaves nothing behind.
    makeFolders(path);
    OutputFile output = OutputFile::create(path);
    output.write(text.data(), text.size());
    output.close();
    output.commit();
}

} // namespace shrinkle::platform
