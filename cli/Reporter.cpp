/*
 * Formats the totals and progress lines and sends every message of a crunch run to standard error
 * through Reporter. A failure passes through fail, failErrno or failNumber to say(), which counts
 * it, keeps it for a report when asked and prints it. Notes go straight through print() to
 * inform(). inform() and progress() share one mutex and the lineShown_ flag, so a message first
 * erases a live progress line, and the next progress() call draws it again. An error number
 * without an errno is first mapped to one by errnoOf, so that plainReason can word it.
 */
#include "Reporter.h"

#include "app/ErrorMessages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace shrinkle::cli {

using pageloop::visible;
using site::Encoding;
using site::encodingCount;
using site::encodingSuffix;

namespace {

void clearLine() {
    // The carriage return moves the cursor to column 0, and the ANSI sequence ESC [ K erases from
    // there to the end of the line.
    std::fputs("\r\033[K", stderr);
}

/// Per thread: each worker reports the failures of the file in its hands.
thread_local std::size_t lastFailure = pageloop::RunReport::noFailure;

/// 5000 as "5,000".
std::string grouped(unsigned long long number) {
    std::string digits = std::to_string(number);
    // Inserts from the right, three digits at a time. "1234567": at 7 a comma goes before index 4,
    // giving "1234,567"; at 4 one goes before index 1, giving "1,234,567"; at 1 the loop stops.
    for (auto at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

std::string formatted(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

/// Bytes in decimal units, as file managers and `df -H` count them: "512 B", "12.3 kB", "161.2 MB".
std::string size(long long bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {" kB", " MB", " GB", " TB"};
    // 999.95 is the point where "%.1f" would round up to "1000.0", so such a value moves up a unit
    // instead. 999,960 bytes gives 999.96 kB, then 0.99996 MB, printed "1.0 MB". 161,234,567 bytes
    // gives "161.2 MB". Values stay in TB past that.
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    for (; value >= 999.95 && unit + 1 < std::size(units); ++unit)
        value /= 1000;
    return formatted("%.1f", value) + units[unit];
}

std::string duration(double seconds) {
    // The same rounding edge: from 59.95 s on, "%.1f" would show "60.0 s". Minutes start there:
    // 125.4 s rounds to 125 and reads "2 min 5 s".
    if (seconds < 59.95)
        return formatted("%.1f", seconds) + " s";
    const long whole = std::lround(seconds);
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string count(std::size_t number, const char* one, const char* many) {
    return grouped(number) + (number == 1 ? one : many);
}

} // namespace

std::string totalsLine(const Tally& tally, bool ascii) {
    std::string line = count(tally.pages, " page", " pages");
    if (tally.failedPages > 0)
        line += " (" + grouped(tally.failedPages) + " failed)";
    line += ", " + size(tally.bytesIn) + (ascii ? " -> " : " \u2192 ") + size(tally.bytesOut);
    // With no bytes read there is no percentage, which also keeps this from dividing by zero.
    if (tally.bytesIn > 0) {
        // In 161.2 MB, out 148.0 MB gives -8.2. The magnitude is formatted on its own so that the
        // sign can be U+2212, or '-' with `ascii`: " (−8.2%)". Growth shows as " (+N%)".
        const double change =
            100.0 * static_cast<double>(tally.bytesOut - tally.bytesIn) / static_cast<double>(tally.bytesIn);
        // U+2212, the minus sign, as the saving is written in prose.
        line += change < 0 ? (ascii ? " (-" : " (\u2212") + formatted("%.1f", -change) + "%)"
                           : " (+" + formatted("%.1f", change) + "%)";
    }
    // Copies appear only when some were made or some failed. The failed count goes inside the same
    // parentheses as their size.
    if (tally.copies > 0 || tally.failedCopies > 0)
        line += ", " + count(tally.copies, " other file", " other files") + " copied (" +
                size(tally.copiedBytes) +
                (tally.failedCopies > 0 ? ", " + grouped(tally.failedCopies) + " failed)" : ")");
    // With copying, files that are up to date may be pages or copies, so they are called "files".
    if (tally.upToDate > 0)
        line +=
            ", " +
            count(tally.upToDate, tally.copying ? " file" : " page", tally.copying ? " files" : " pages") +
            " up to date";
    if (tally.deleted > 0)
        line += ", " + grouped(tally.deleted) + " deleted";
    // One section for each encoding that wrote at least one copy, giving the count, its suffix and
    // the bytes saved.
    for (std::size_t e = 0; e < encodingCount; ++e)
        if (tally.compressed[e] > 0)
            line += ", " + grouped(tally.compressed[e]) + " " +
                    std::string(encodingSuffix(static_cast<Encoding>(e))) + (ascii ? " -" : " \u2212") +
                    size(tally.compressedSaved[e]);
    return line + ", " + duration(tally.seconds);
}

std::string progressLine(const Tally& tally, std::size_t width) {
    const std::string pages =
        grouped(tally.done) + "/" + grouped(tally.totalFiles) + (tally.copying ? " files" : " pages");
    // Copied bytes count as done work too, since the byte total covers them.
    const long long bytesDone = tally.bytesIn + tally.copiedBytes;
    // By bytes when the walk measured the pages: a site's few large pages would make a count of
    // pages promise too early an end.
    double share =
        tally.totalFiles == 0 ? 1.0 : static_cast<double>(tally.done) / static_cast<double>(tally.totalFiles);
    if (tally.totalBytes > 0)
        share = std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(tally.totalBytes));
    std::string left = "--:-- left";
    if (share > 0 && tally.seconds > 0) {
        // Time left is elapsed × (1 − share) / share. After 10 s at a share of 0.25 that is 30 s,
        // shown "0:30 left".
        const long seconds = std::lround(tally.seconds * (1 - share) / share);
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld left", seconds / 60, seconds % 60);
        left = text;
    }
    // Truncated rather than rounded, so 100% appears only when the share reaches exactly 1.
    const std::string percent = " (" + std::to_string(static_cast<int>(share * 100)) + "%)";
    // A negative totalBytes means no total is known, so only the bytes done are shown.
    const std::string bytes =
        tally.totalBytes >= 0 ? size(bytesDone) + " of " + size(tally.totalBytes) : size(bytesDone);
    const std::string rate =
        size(tally.seconds > 0 ? std::llround(static_cast<double>(bytesDone) / tally.seconds) : 0) + "/s";
    const std::string choices[] = {
        pages + percent + ", " + bytes + ", " + rate + ", " + left,
        pages + percent + ", " + bytes + ", " + left,
        pages + percent + ", " + left,
        pages + percent,
        pages,
    };
    // One column short of the width, so that the cursor never reaches the last column, where a
    // terminal may wrap.
    const std::size_t room = width > 1 ? width - 1 : 0;
    // The choices go from longest to shortest, and the first that fits wins. Each one drops a
    // part: the rate, then the bytes, then the time left, then the percentage.
    for (const std::string& choice : choices)
        if (choice.size() <= room)
            return choice;
    // On a terminal too narrow even for the count alone, that count is cut to the room left.
    return choices[std::size(choices) - 1].substr(0, room);
}

std::size_t terminalWidth() {
    winsize size{};
    // TIOCGWINSZ asks the terminal for its size. A failed call, for example when standard error is
    // not a terminal, or a width of 0 falls back to 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

namespace {

/// The errno behind an error number that came without one.
int errnoOf(int number) {
    using namespace platform::errnum;
    // Maps the platform's own numbers to the errno whose text says the same. Returns 0 when there
    // is none, and failNumber then uses the application's message instead.
    switch (number) {
    case OutOfMemory:
        return ENOMEM;
    case BadFilename:
        return ENAMETOOLONG;
    case FileNotFound:
    case PathNotFound:
        return ENOENT;
    case DeviceIOError:
        return EIO;
    case DiskFull:
        return ENOSPC;
    case TooManyFiles:
        return EMFILE;
    case PermissionDenied:
        return EACCES;
    case PathFileAccess:
        return EISDIR;
    default:
        // A number above UnmappedBase carries an errno as an offset: UnmappedBase + N gives N.
        return number > UnmappedBase ? number - UnmappedBase : 0;
    }
}

} // namespace

std::string plainReason(int err) {
    // The platform's own causes are worded first. ENOMEM and EMFILE get wording or a hint of their
    // own, and any other errno gets errorText's text.
    switch (err) {
    case platform::cause::NotRegular:
        return "Not a regular file";
    case platform::cause::ReadOnly:
        return "Read-only file; make it writable (chmod u+w) to crunch it";
    case ENOMEM:
        return "Out of memory";
    case EMFILE:
        return "Too many open files; raise the limit with ulimit -n";
    default:
        return platform::errorText(err);
    }
}

void Reporter::fail(const std::string& file, const platform::FileError& error) {
    // An errno cause, when there is one, wins over the platform's number.
    if (error.cause() != 0)
        failErrno(file, error.cause());
    else
        failNumber(file, error.number());
}

void Reporter::failErrno(const std::string& file, int err, std::string_view consequence) {
    // `consequence` is appended straight after the reason, with no separator, so it must bring its
    // own leading text.
    fail(file, plainReason(err) + std::string(consequence));
}

void Reporter::fail(const std::string& file, const std::string& reason) {
    // The file and the reason each pass through visible() before they are joined.
    say(visible(file) + ": " + visible(reason));
}

void Reporter::failRun(const std::string& text) {
    say(visible(text));
}

void Reporter::say(const std::string& shown) {
    // The count is atomic, so it needs no lock. The lock below guards only the kept list and this
    // thread's index into it.
    ++failures_;
    if (keeping_) {
        std::lock_guard lock(mutex_);
        // Stored in the calling thread's own copy, so that a worker later takes back the index of
        // its own failure, not that of another thread.
        lastFailure = kept_.size();
        kept_.push_back(shown);
    }
    print(shown);
}

std::size_t Reporter::takeLastFailure() {
    // Resets the value while reading it, so each failure is handed out once; a second call returns
    // noFailure.
    return std::exchange(lastFailure, noFailure);
}

void Reporter::note(const std::string& file, const std::string& text) {
    print(visible(file) + ": " + visible(text));
}

void Reporter::print(const std::string& shown) {
    // Every line begins with the program's name: "shrinkle-crunch: FILE: REASON".
    inform(programName_ + ": " + shown);
}

void Reporter::failNumber(const std::string& file, int number) {
    // A number that maps to no errno (0) falls back to the application's own message for it.
    const int err = errnoOf(number);
    fail(file, err != 0 ? plainReason(err) : app::errorMessage(number));
}

void Reporter::inform(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Erases a live progress line first, so the message starts in column 0 and does not mix with
    // it. The next progress() call draws the line again.
    if (lineShown_)
        clearLine();
    lineShown_ = false;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Reporter::progress(const Tally& tally) {
    progress(progressLine(tally, terminalWidth()));
}

void Reporter::progress(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Always erases the old line, so an empty `line` simply removes it.
    clearLine();
    std::fputs(line.c_str(), stderr);
    // The line has no newline to flush it, so it is flushed here to show it at once.
    std::fflush(stderr);
    // A line that ends in a newline has already moved on, so there is nothing left to erase.
    lineShown_ = !line.empty() && line.back() != '\n';
}

} // namespace shrinkle::cli
