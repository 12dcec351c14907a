#include "site/Reporter.h"

#include "crunch/ErrorMessages.h"

#include <cstdio>

namespace shrinkle::site {

namespace {

void clearLine() {
    std::fputs("\r\033[K", stderr);
}

} // namespace

void Reporter::fail(const std::string& file, const std::string& reason) {
    ++failures_;
    std::lock_guard lock(mutex_);
    if (lineShown_)
        clearLine();
    lineShown_ = false;
    std::fprintf(stderr, "%s: %s: %s\n", programName_.c_str(), file.c_str(), reason.c_str());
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
