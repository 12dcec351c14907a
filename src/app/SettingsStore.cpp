#include "app/SettingsStore.h"

#include "platform/FileError.h"
#include "platform/IniFile.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <pwd.h>
#include <unistd.h>

namespace shrinkle::app {

using platform::IniFile;

namespace {

constexpr std::string_view section = "UserSettings";
constexpr std::string_view lineBreakKey = "CRRemove";
constexpr std::string_view tabKey = "TabRemove";
constexpr std::string_view commentKey = "Comments";

int parseState(const std::optional<std::string>& text, int fallback) {
    if (!text)
        return fallback;
    const std::string& s = *text;
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    if (first == std::string::npos)
        return fallback;
    int state = -1;
    const auto [end, error] = std::from_chars(s.data() + first, s.data() + last + 1, state);
    const bool whole = error == std::errc() && end == s.data() + last + 1;
    return whole && state >= 0 && state <= 2 ? state : fallback;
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
    const std::string folder = xdg && xdg[0] == '/' ? std::string(xdg) : homeFolder() + "/.config";
    return folder + "/Shrinkle/Shrinkle.conf";
}

Settings SettingsStore::load() const {
    const Settings defaults;
    try {
        const IniFile file = IniFile::load(filePath_);
        Settings settings;
        settings.lineBreakOption = parseState(file.value(section, lineBreakKey), defaults.lineBreakOption);
        settings.tabOption = parseState(file.value(section, tabKey), defaults.tabOption);
        settings.comment = file.value(section, commentKey).value_or(defaults.comment);
        return settings;
    } catch (const platform::FileError&) {
        return defaults;
    } catch (const std::bad_alloc&) {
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
        file.setValue(section, lineBreakKey, std::to_string(settings.lineBreakOption));
        file.setValue(section, tabKey, std::to_string(settings.tabOption));
        file.setValue(section, commentKey, settings.comment);
        file.save(filePath_);
        return true;
    } catch (const platform::FileError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace shrinkle::app
