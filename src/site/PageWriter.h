#pragma once

#include "site/FileCopy.h"
#include "site/PagePump.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_set>

namespace shrinkle::site {

class Plan;
class Reporter;

/// The working files one worker has made and not yet renamed. Every creation and rename holds the
/// lock, so that an interrupt can take it, remove them all and end the process with none in the
/// making. One set per worker, so that workers never wait for each other here.
class WorkingFiles {
public:
    explicit WorkingFiles(int worker);

    /// Creates a new working file in `folder` with `mode` (less the umask) and returns its
    /// descriptor; sets `path`.
    int create(const std::string& folder, mode_t mode, std::string& path);
    /// Puts `working` in the place of `target`; throws with nothing changed on failure.
    void rename(const std::string& working, const std::string& target);
    void discard(const std::string& working) noexcept;
    /// Removes every working file and keeps the lock for good: nothing is created after this.
    void removeAllForExit() noexcept;

private:
    const std::string prefix_;
    unsigned long count_ = 0;
    std::mutex mutex_;
    std::unordered_set<std::string> paths_;
};

/// A page of the plan to crunch, and whether this run made its target folder (then nothing stands
/// at its target yet).
struct QueuedPage {
    std::uint32_t page;
    bool inNewFolder;
};

/// A crunched page waiting in its working file for the batch that makes it durable.
struct WrittenPage {
    WorkingFiles* owner;
    std::string working;
    std::string target;
    long long bytes; ///< of the page as read
    long long bytesWritten; ///< of the crunched page, header included
};

/// One worker's writer: crunches a page (or copies a file that is not one) into a working file
/// beside its target that has the old page's owner and mode (a copy: its source's mode), through
/// buffers kept from page to page.
class PageWriter {
public:
    PageWriter(const Plan& plan, const PageRecipe& recipe, bool inPlace, WorkingFiles& files,
               Reporter& reporter);

    /// The page in its working file; nothing when it failed, which is reported with the file it is
    /// about.
    std::optional<WrittenPage> write(const QueuedPage& page);

private:
    const Plan& plan_;
    const PageRecipe& recipe_;
    const bool inPlace_;
    WorkingFiles& files_;
    Reporter& reporter_;
    const mode_t umask_;
    const uid_t user_;
    const gid_t group_;
    PagePump pump_;
    FileCopy copier_;
    std::string source_; // the paths of the page in hand, kept so that their room is reused
    std::string target_;
};

} // namespace shrinkle::site
