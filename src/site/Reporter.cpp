#include "site/Reporter.h"

#include "crunch/ErrorMessages.h"

#include <cstdio>
#include <string>

namespace shrinkle::site {

namespace {

void clearLine() {
    std::fputs("\r\033[K", stderr);
}

/// `text` with each control character written as \n, \r, \t or \xHH: a line break in a file name
/// would split its message in two, and an escape sequence could hide it on a terminal.
std::string visible(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        static constexpr char hex[] = "0123456789abcdef";
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return shown;
}

} // namespace

void Reporter::fail(const std::string& file, const std::string& reason) {
    ++failures_;
    print(file, reason);
}

void Reporter::note(const std::string& file, const std::string& text) {
    print(file, text);
}

void Reporter::print(const std::string& file, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (lineShown_)
        clearLine();
    lineShown_ = false;
    std::fprintf(stderr, "%s: %s: %s\n", programName_.c_str(), visible(file).c_str(), visible(text).c_str());
}

void Reporter::failNumber(const std::string& file, int number) {
    fail(file, crunch::errorMessage(number));
}

void Reporter::progress(const std::string& line) {
    std::lock_guard lock(mutex_);
    clearLine();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    lineShown_ = !line.empty() && line.back() != '\n';
}

} // namespace shrinkle::site
