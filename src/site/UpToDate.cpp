#include "site/UpToDate.h"

#include "platform/FileAttribute.h"
#include "platform/UniqueFd.h"
#include "platform/VersionRecord.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace shrinkle::site {

namespace {

constexpr const char* attributeName = "user.shrinkle.crunch";
/// Sources modified this recently get no record (seconds): FAT's timestamps are two seconds apart.
constexpr long racyWindow = 2;

/// FNV-1a, 64 bits: a short, stable name for what shapes the bytes, not a guard against tampering
/// (whoever can set the attribute can write the file).
std::uint64_t hashed(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

UpToDate::UpToDate(const PageRecipe& recipe) {
    const auto version = platform::programVersion();
    char program[64];
    std::snprintf(program, sizeof program, "shrinkle-crunch %d.%d.%d.%d\n", version.major, version.minor,
                  version.build, version.revision);
    // Every field of FilterOptions belongs here: two runs that differ in one left out would take
    // each other's pages as up to date. A copy's bytes depend on none of them.
    const crunch::FilterOptions& options = recipe.options;
    char shape[64];
    std::snprintf(shape, sizeof shape, "mode %d tabs %d breaks %d comments %d\n",
                  static_cast<int>(options.mode), options.tabsToSpaces, options.removeLineBreaks,
                  options.keepComments);
    const auto hex = [](std::string_view bytes) {
        char text[24];
        std::snprintf(text, sizeof text, "%016" PRIx64, hashed(bytes));
        return std::string(text);
    };
    page_ = hex(program + ("page " + std::string(shape)) + recipe.header) + "p";
    copy_ = hex(std::string(program) + "copy\n") + "c";
}

std::string UpToDate::record(const struct stat& source, long long written, bool copy) const {
    char text[128];
    std::snprintf(text, sizeof text, "1 %s %lld %lld.%09ld %lld", (copy ? copy_ : page_).c_str(),
                  static_cast<long long>(source.st_size), static_cast<long long>(source.st_mtim.tv_sec),
                  static_cast<long>(source.st_mtim.tv_nsec), written);
    return text;
}

bool UpToDate::holds(int folder, const std::string& leaf, const struct stat& target,
                     const struct stat& source, bool copy, long long& targetBytes) const {
    if (!S_ISREG(target.st_mode) || !sameTime(target.st_mtim, source.st_mtim))
        return false;
    const platform::UniqueFd fd(
        ::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string found;
    if (fd.get() < 0 || !platform::readAttribute(fd.get(), attributeName, found) ||
        found != record(source, target.st_size, copy))
        return false;
    targetBytes = target.st_size;
    return true;
}

void UpToDate::stamp(int fd, const struct stat& source, long long written, bool copy) const {
    const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (::futimens(fd, times) != 0)
        return;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || source.st_mtim.tv_sec > now.tv_sec - racyWindow)
        return;
    platform::writeAttribute(fd, attributeName, record(source, written, copy));
}

} // namespace shrinkle::site
