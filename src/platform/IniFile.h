#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::platform {

/// A small settings file in the INI dialect that QSettings reads and writes ([Section], key=value,
/// backslash escapes, quotes around values that hold ; , = or outer spaces, UTF-8 text), so the
/// file stays readable by Qt-based tools while the command-line cruncher starts without Qt.
/// Entries it does not know are kept as they were written; comments and blank lines are not.
class IniFile {
public:
    /// The largest file read or written: far more than settings need, little enough to hold.
    static constexpr std::size_t maxSize = std::size_t{1} << 20;

    /// Reads `path`; a missing file reads as an empty one. Anything but a regular file is refused
    /// (75) without waiting for it; a file over maxSize, or memory running out, throws FileError(7).
    /// Throws FileError on other failures.
    static IniFile load(const std::string& path);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    /// Writes the whole file in place of the old one (through a working file and a rename), after
    /// creating its folder. Throws FileError, also when the old one is not a regular file (75) and
    /// when the file would be over maxSize (7).
    void save(const std::string& path) const;

private:
    struct Entry {
        std::string key;
        std::string raw;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections_;
};

} // namespace shrinkle::platform
