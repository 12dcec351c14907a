#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace shrinkle::platform {

/// Every working file's name begins with this.
inline constexpr std::string_view workingFilePrefix = ".crunchfile.";

/// Where working files are recorded while they exist, so that an interrupt can remove them: by the
/// open folder they were made in (kept open while they are recorded) and their name.
class WorkingFileSet {
public:
    /// Held while a working file is created and recorded, or renamed or removed and forgotten, so
    /// that an interrupt never comes in between.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual void add(int folder, const std::string& name) = 0;
    virtual void remove(int folder, const std::string& name) noexcept = 0;

protected:
    ~WorkingFileSet() = default;
};

/// When a replaced file's working file takes the old file's owner and mode: at once, or once its
/// bytes are written.
enum class FinalMode { AtCreation, AtFinish };

/// The working file of one target, made beside it in the target's open folder and renamed over it,
/// both relative to that folder, so that nothing is reached through a link that a folder of the
/// path may have become. It holds a lock for as long as it lives: a later run removes only the
/// working files it can lock (see removeIfAbandoned). It is never more open than the file it
/// replaces: a file of another owner or group is private until it is theirs.
/// Failures throw FileError naming no file: the caller knows what to call the target.
class WorkingFile {
public:
    /// Looks at `leaf` in `folder` without following a link: a regular file is replaced keeping its
    /// owner and mode (refused when its owner made it read-only); where nothing stands, a new file
    /// gets the mode `umask` leaves; anything else, a link included, is refused (75). The working
    /// file is recorded in `set`; `folder` must stay open until it is renamed or removed.
    static WorkingFile create(int folder, const std::string& leaf, FinalMode when, WorkingFileSet& set,
                              mode_t umask);
    /// What create() checks before it makes anything, for a run that only looks: returns what
    /// stands at `leaf` (st_ino 0 when nothing does) or throws as create() would, also when `folder`
    /// takes no new file.
    static struct stat check(int folder, const std::string& leaf);

    WorkingFile(WorkingFile&& other) noexcept;
    WorkingFile& operator=(WorkingFile&&) = delete;
    /// Removes the working file unless it was renamed.
    ~WorkingFile();

    int fd() const { return fd_.get(); }
    /// What stood at the target when the working file was made; st_ino is 0 when nothing did.
    const struct stat& old() const { return old_; }
    /// The device the working file (and so its folder) is on.
    dev_t device() const { return device_; }

    /// After the bytes: the final owner and mode, then (when `durable`) the bytes on the device.
    void finish(bool durable);
    /// Puts the working file in the target's place and closes it.
    void replaceTarget();
    /// The same, but its old name stays in the set, where it names no file any more, until
    /// forget(): many renames then take the set's lock once. The folder must stay open until then.
    void renameOverTarget();
    /// After renameOverTarget(), with the set locked: takes its old name out of the set. Does
    /// nothing for a working file not renamed that way.
    void forget() noexcept;
    /// The set the working file is recorded in.
    WorkingFileSet& set() const { return *set_; }
    /// Removes the working file now; never throws.
    void discard() noexcept;

private:
    WorkingFile(int folder, std::string leaf, std::string name, UniqueFd fd, WorkingFileSet& set,
                const struct stat& old, dev_t device, bool ownerAtFinish, mode_t finalMode);
    void giveOwnerAndMode();

    int folder_;
    std::string leaf_;
    std::string name_; // empty once renamed or removed, and forgotten
    UniqueFd fd_;
    WorkingFileSet* set_;
    struct stat old_;
    dev_t device_;
    bool renamed_ = false; // by renameOverTarget(), name_ not yet forgotten
    bool ownerAtFinish_;
    mode_t finalMode_;
};

/// Whether `file` has this process's effective user and group, asked once: the program never
/// changes them, and a run of -i would ask for each page.
bool hasOwnOwner(const struct stat& file);

/// Whether `name` is a working file's name as create() makes it: the prefix, a process id, '-' and
/// a count, digits only. Any other name, ".crunchfile.notes" included, is someone else's file.
bool isWorkingFileName(std::string_view name);

/// Removes the working file `name` in `folder` when it is certainly one that an earlier run was
/// killed while writing: a working file's name, a regular file of this user with no other link, and
/// no live run holding its lock. Returns whether it was removed.
bool removeIfAbandoned(int folder, const std::string& name) noexcept;

/// Removes every abandoned working file (see removeIfAbandoned) in the open folder `folder`.
void removeAbandonedIn(int folder) noexcept;

} // namespace shrinkle::platform
