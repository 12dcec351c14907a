/*
 * Reads and writes the user's two check-box states and comment as three keys under one section of
 * an INI file handled by IniFile. Both load overloads go through read, which appends to a problem
 * list only when one is passed and answers any FileError or bad_alloc with the defaults instead of
 * throwing. save starts from the existing file when it can be read, or from an empty one when it
 * cannot, then sets the three keys and writes the file.
 */
#include "app/SettingsStore.h"

#include "platform/FileError.h"
#include "platform/IniFile.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shrinkle::app {

using platform::IniFile;

namespace {

constexpr std::string_view section = "UserSettings";
constexpr std::string_view lineBreakKey = "CRRemove";
constexpr std::string_view tabKey = "TabRemove";
constexpr std::string_view commentKey = "Comments";

using Problem = SettingsStore::Problem;

// Spaces around the number are allowed, so " 2 " gives 2; empty or all-space text, trailing junk
// such as "1x", or a value outside 0 to 2 such as "-1" gives nullopt.
std::optional<int> parseState(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    int state = -1;
    const auto [end, error] = std::from_chars(s.data() + first, s.data() + last + 1, state);
    // The parse must end exactly at the last non-space byte, so "12 3" is rejected rather than
    // read as 12.
    const bool whole = error == std::errc() && end == s.data() + last + 1;
    return whole && state >= 0 && state <= 2 ? std::optional(state) : std::nullopt;
}

/// `text` as a message shows it: its first bytes when it is long (a whole comment may stand there).
std::string shortened(const std::string& text) {
    constexpr std::size_t most = 20;
    if (text.size() <= most)
        return text;
    std::size_t cut = most;
    // Steps back past UTF-8 continuation bytes so the cut lands on a character's first byte; for
    // example, a three-byte character at bytes 19 to 21 moves the cut from 20 to 19.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 character
    return text.substr(0, cut) + "...";
}

/// The state stored under `key`; `fallback` when there is none or it is not 0, 1 or 2, the latter
/// a problem about `part`.
int readState(const IniFile& file, std::string_view key, int fallback, Problem::Part part,
              std::vector<Problem>* problems) {
    const std::optional<std::string> text = file.value(section, key);
    if (!text)
        return fallback;
    if (const std::optional<int> state = parseState(*text))
        return *state;
    if (problems)
        problems->push_back(
            {part, std::string(key) + " is '" + shortened(*text) + "', not 0, 1 or 2", fallback});
    return fallback;
}

/// Why the file could not be read, in the words of strerror where there are some.
std::string unreadable(const platform::FileError& error, const std::string& path) {
    if (error.cause() == platform::cause::NotRegular)
        return "Not a regular file";
    if (error.cause() > 0)
        return platform::errorText(error.cause());
    struct stat st {};
    // Only when memory ran out is the file's size checked; a size over IniFile::maxSize explains
    // the failure, and the limit is given in MiB by shifting right 20.
    if (error.number() == platform::errnum::OutOfMemory && ::stat(path.c_str(), &st) == 0 &&
        static_cast<unsigned long long>(st.st_size) > IniFile::maxSize)
        return "larger than " + std::to_string(IniFile::maxSize >> 20) + " MiB";
    if (error.number() == platform::errnum::OutOfMemory)
        return "Out of memory";
    return "could not be read (error " + std::to_string(error.number()) + ")";
}

// If stat fails, the file counts as empty, so a file that is gone by now adds no problem.
bool hasContent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_dir : "";
}

} // namespace

std::string SettingsStore::userStorePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME is ignored; if HOME is also unset and there is
    // no passwd entry, the folder becomes "/.config".
    const std::string folder = xdg && xdg[0] == '/' ? std::string(xdg) : homeFolder() + "/.config";
    return folder + "/Shrinkle/Shrinkle.conf";
}

Settings SettingsStore::load() const {
    return read(nullptr);
}

Settings SettingsStore::load(std::vector<Problem>& problems) const {
    return read(&problems);
}

Settings SettingsStore::read(std::vector<Problem>* problems) const {
    // These defaults fill in each key that is absent or invalid, and they are the whole result
    // when the file cannot be read.
    const Settings defaults;
    try {
        const IniFile file = IniFile::load(filePath_);
        Settings settings;
        settings.lineBreakOption =
            readState(file, lineBreakKey, defaults.lineBreakOption, Problem::Part::LineBreakOption, problems);
        settings.tabOption = readState(file, tabKey, defaults.tabOption, Problem::Part::TabOption, problems);
        const std::optional<std::string> comment = file.value(section, commentKey);
        // A stored empty comment stays empty; only a missing key falls back to the default
        // comment.
        settings.comment = comment.value_or(defaults.comment);
        // Not what the window wrote: a misspelt section, another program's file. An empty file
        // holds nothing to miss.
        if (problems && !comment && !file.value(section, lineBreakKey) && !file.value(section, tabKey) &&
            hasContent(filePath_))
            problems->push_back(
                {Problem::Part::File, "no CRRemove, TabRemove or Comments under [UserSettings]"});
        return settings;
    } catch (const platform::FileError& error) {
        if (problems)
            problems->push_back({Problem::Part::File, unreadable(error, filePath_)});
        return defaults;
    } catch (const std::bad_alloc&) {
        if (problems)
            problems->push_back({Problem::Part::File, "Out of memory"});
        return defaults;
    }
}

bool SettingsStore::save(const Settings& settings) const {
    try {
        IniFile file;
        try {
            file = IniFile::load(filePath_);
        } catch (const platform::FileError&) {
            // An unreadable old file is replaced rather than blocking the save.
        }
        // The states are written as decimal text, which parseState reads back unchanged.
        file.setValue(section, lineBreakKey, std::to_string(settings.lineBreakOption));
        file.setValue(section, tabKey, std::to_string(settings.tabOption));
        file.setValue(section, commentKey, settings.comment);
        // A FileError from this write, or a bad_alloc anywhere above, makes save return false
        // rather than letting the exception escape.
        file.save(filePath_);
        return true;
    } catch (const platform::FileError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace shrinkle::app
