#pragma once

#include "app/Settings.h"

#include <string>
#include <vector>

namespace shrinkle::app {

/// The user's options and comment: application "Shrinkle", section "UserSettings", keys
/// "CRRemove", "TabRemove" and "Comments", in the INI file where QSettings keeps that application's
/// settings. The caller chooses the file: the programs use the user's own, tests a temporary one.
class SettingsStore {
public:
    explicit SettingsStore(std::string filePath) : filePath_(std::move(filePath)) {}

    /// $XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf, with ~/.config when that variable is unset or not
    /// an absolute path.
    static std::string userStorePath();

    /// Absent keys read as their defaults; a key holding the empty text reads as empty. A state
    /// that is not a whole number from 0 to 2 reads as 1. An unreadable file reads as absent keys,
    /// and so do, without waiting for anything, a FIFO or a device in the file's place, a file over
    /// IniFile::maxSize (1 MiB) and a load that runs out of memory. An oversized file is not read in
    /// part: its first MiB could end inside the comment, which would then go, cut short, on top of
    /// every crunched page.
    Settings load() const;

    /// What load() passes over in silence, as the window does, for the command line to say.
    struct Problem {
        enum class Part { File, LineBreakOption, TabOption };
        Part part;
        /// Why: "Is a directory", "larger than 1 MiB", "CRRemove is '7', not 0, 1 or 2".
        std::string reason;
        int used = 0; ///< for a state, the one read in its place
    };

    /// As load(), and says in `problems` what it passed over: a file that is there but cannot be
    /// read, or is over the size limit; one with content but none of the three keys under
    /// [UserSettings]; each state that is not 0, 1 or 2. A missing file is none: it is a first run.
    Settings load(std::vector<Problem>& problems) const;

    /// Writes all three values; false when they could not be put on disk, when a FIFO or a device
    /// stands in the file's place, or when the file would be too large to load again.
    bool save(const Settings& settings) const;

    const std::string& filePath() const { return filePath_; }

private:
    Settings read(std::vector<Problem>* problems) const;

    std::string filePath_;
};

} // namespace shrinkle::app
