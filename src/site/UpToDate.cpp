#include "site/UpToDate.h"

#include "platform/FileAttribute.h"
#include "platform/UniqueFd.h"
#include "platform/VersionRecord.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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

UpToDate::UpToDate(const pageloop::PageRecipe& recipe, std::vector<Precompression> precompress)
    : precompress_(std::move(precompress)) {
    // In one order whatever the order asked in: the same copies are the same record.
    for (std::size_t e = 0; e < encodingCount; ++e)
        for (const Precompression& how : precompress_)
            if (how.encoding == static_cast<Encoding>(e))
                levels_ += (levels_.empty() ? " z " : ",") + std::string(encodingName(how.encoding)) + ":" +
                           std::to_string(how.level);
    const auto version = platform::programVersion();
    char program[64];
    std::snprintf(program, sizeof program, "shrinkle-crunch %d.%d.%d.%d\n", version.major, version.minor,
                  version.build, version.revision);
    // Every field of FilterOptions belongs here: two runs that differ in one left out would take
    // each other's pages as up to date. A copy's bytes depend on none of them, a style sheet's on the
    // mode.
    const crunch::FilterOptions& options = recipe.options;
    char shape[64];
    std::snprintf(shape, sizeof shape, "mode %d tabs %d breaks %d comments %d off %d\n",
                  static_cast<int>(options.mode), options.tabsToSpaces, options.removeLineBreaks,
                  options.keepComments, options.smallRulesOff);
    const auto hex = [](std::string_view bytes) {
        char text[24];
        std::snprintf(text, sizeof text, "%016" PRIx64, hashed(bytes));
        return std::string(text);
    };
    page_ = hex(program + ("page " + std::string(shape)) + recipe.header) + "p";
    copy_ = hex(std::string(program) + "copy\n") + "c";
    sheet_ = crunch::sheetsMadeSmall(options) ? hex(std::string(program) + "small sheet\n") + "s" : copy_;
    script_ = crunch::scriptsMadeSmall(options) ? hex(std::string(program) + "small script\n") + "j" : copy_;
}

std::string UpToDate::record(const struct stat& source, long long written, TargetKind kind,
                             unsigned wanted) const {
    const std::string& shape = kind == TargetKind::Page     ? page_
                               : kind == TargetKind::Copy   ? copy_
                               : kind == TargetKind::Sheet  ? sheet_
                                                            : script_;
    char text[128];
    std::snprintf(text, sizeof text, "1 %s %lld %lld.%09ld %lld", shape.c_str(),
                  static_cast<long long>(source.st_size), static_cast<long long>(source.st_mtim.tv_sec),
                  static_cast<long>(source.st_mtim.tv_nsec), written);
    // The encodings asked for belong to the record: a run that asks for others writes the file
    // again, and with it its copies, or removes them. The digit that follows (which copies were
    // kept) is the record's to tell, not this run's.
    return wanted ? text + levels_ + " " : text;
}

std::optional<std::string> UpToDate::sheetsMark(int root, const std::vector<std::string>& paths) {
    if (paths.empty())
        return std::string();
    std::string states, names;
    for (const std::string& path : paths) {
        if (path.find('\n') != std::string::npos)
            return std::nullopt;
        struct stat sheet {};
        char state[96] = "gone";
        if (::fstatat(root, path.c_str(), &sheet, AT_SYMLINK_NOFOLLOW) == 0)
            std::snprintf(state, sizeof state, "%ju %ju %jd %jd.%09ld", static_cast<std::uintmax_t>(sheet.st_dev),
                          static_cast<std::uintmax_t>(sheet.st_ino), static_cast<std::intmax_t>(sheet.st_size),
                          static_cast<std::intmax_t>(sheet.st_mtim.tv_sec), static_cast<long>(sheet.st_mtim.tv_nsec));
        states.append(path).append(1, '\0').append(state).append(1, '\0');
        names.append(1, '\n').append(path);
    }
    char text[24];
    std::snprintf(text, sizeof text, "\nS%016" PRIx64, hashed(states));
    return text + names;
}

bool UpToDate::holds(int folder, const std::string& leaf, const struct stat& target,
                     const struct stat& source, TargetKind kind, unsigned wanted, long long& targetBytes,
                     int styleRoot) const {
    if (!S_ISREG(target.st_mode) || !sameTime(target.st_mtim, source.st_mtim))
        return false;
    const platform::UniqueFd fd(
        ::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string found;
    const std::string expected = record(source, target.st_size, kind, wanted);
    if (fd.get() < 0 || !platform::readAttribute(fd.get(), attributeName, found) ||
        !found.starts_with(expected))
        return false;
    // The style sheets the page was made with, after the rest: each still as it was.
    if (const std::size_t sheets = found.find('\n'); sheets != std::string::npos) {
        std::vector<std::string> paths;
        for (std::size_t at = found.find('\n', sheets + 1); at != std::string::npos;) {
            const std::size_t end = found.find('\n', at + 1);
            paths.push_back(found.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            at = end;
        }
        const std::optional<std::string> now = styleRoot >= 0 ? sheetsMark(styleRoot, paths) : std::nullopt;
        if (paths.empty() || !now || found.compare(sheets, std::string::npos, *now) != 0)
            return false;
        found.resize(sheets);
    }
    if (!wanted)
        return found.size() == expected.size() && ((targetBytes = target.st_size), true);
    // The copies: each one recorded as kept is there and is this file's; every other is absent.
    if (found.size() != expected.size() + 1 || found.back() < '0' || found.back() > '7')
        return false;
    const unsigned kept = static_cast<unsigned>(found.back() - '0');
    for (const Precompression& how : precompress_) {
        const unsigned bit = 1u << static_cast<unsigned>(how.encoding);
        if (!(wanted & bit))
            continue;
        const std::string name = leaf + std::string(encodingSuffix(how.encoding));
        struct stat copyStatus {};
        const bool there = ::fstatat(folder, name.c_str(), &copyStatus, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there && errno != ENOENT && errno != ENAMETOOLONG) // too long a name has no copy
            return false;
        if (!(kept & bit)) {
            if (there)
                return false;
            continue;
        }
        const std::string copyRecord = CopyRecord::of(how, copyStatus.st_size, target);
        if (!there || !S_ISREG(copyStatus.st_mode) || !sameTime(copyStatus.st_mtim, target.st_mtim) ||
            !CopyRecord::carried(folder, name, &copyRecord))
            return false;
    }
    targetBytes = target.st_size;
    return true;
}

void UpToDate::stamp(int fd, const struct stat& source, long long written, TargetKind kind, unsigned wanted,
                     unsigned kept, const std::string& sheets) const {
    const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (::futimens(fd, times) != 0)
        return;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || source.st_mtim.tv_sec > now.tv_sec - racyWindow)
        return;
    std::string text = record(source, written, kind, wanted);
    if (wanted)
        text += static_cast<char>('0' + kept);
    platform::writeAttribute(fd, attributeName, text + sheets);
}

namespace CopyRecord {

std::string of(const Precompression& how, long long copyBytes, const struct stat& file) {
    char text[128];
    std::snprintf(text, sizeof text, "1 z %.*s:%d %lld of %llu %lld %lld.%09ld",
                  static_cast<int>(encodingName(how.encoding).size()), encodingName(how.encoding).data(),
                  how.level, copyBytes, static_cast<unsigned long long>(file.st_ino),
                  static_cast<long long>(file.st_size), static_cast<long long>(file.st_mtim.tv_sec),
                  static_cast<long>(file.st_mtim.tv_nsec));
    return text;
}

void stamp(int fd, const std::string& record) {
    platform::writeAttribute(fd, attributeName, record);
}

bool carried(int folder, const std::string& leaf, const std::string* expected) {
    const platform::UniqueFd fd(
        ::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string found;
    return fd.get() >= 0 && platform::readAttribute(fd.get(), attributeName, found) &&
           (expected ? found == *expected : found.starts_with("1 z "));
}

} // namespace CopyRecord

} // namespace shrinkle::site
