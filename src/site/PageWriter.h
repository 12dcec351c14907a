#pragma once

#include "pageloop/PagePump.h"
#include "pageloop/PageRecipe.h"
#include "pageloop/SheetCache.h"
#include "pageloop/StyleReader.h"
#include "platform/WorkingFile.h"
#include "site/FileCopy.h"
#include "site/FolderCursor.h"
#include "site/Precompress.h"
#include "site/SitePlan.h"
#include "site/SiteRequest.h"
#include "site/UpToDate.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace shrinkle::site {

class SiteReport;

/// The working files one worker has made and not yet renamed. Every creation and rename holds the
/// lock, so that an interrupt can take it, remove them all and end the process with none in the
/// making. One set per worker, so that workers never wait for each other here.
class WorkerFiles final : public platform::WorkingFileSet {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }
    void add(int folder, const std::string& name) override { files_.emplace(folder, name); }
    void remove(int folder, const std::string& name) noexcept override { files_.erase({folder, name}); }
    /// Removes every working file and keeps the lock for good: nothing is created after this.
    void removeAllForExit() noexcept;

private:
    std::mutex mutex_;
    std::set<std::pair<int, std::string>> files_;
};

/// A pre-compressed copy of a written file, waiting in its working file beside it.
struct CompressedCopy {
    platform::WorkingFile working;
    std::string target; ///< named in messages
    Encoding encoding;
    long long bytes;
};

/// A crunched page waiting in its working file for the batch that makes it durable.
struct WrittenPage {
    OpenFolder folder; ///< holds the working file's folder open until the rename
    platform::WorkingFile working;
    std::string target;     ///< named in messages
    long long bytes;        ///< of the page as read
    long long bytesWritten; ///< of the crunched page, header included
    bool copy;              ///< a file that is not a page, copied as it is
    std::uint32_t page;     ///< its place in the plan
    /// Its pre-compressed copies, put in place after it.
    std::vector<CompressedCopy> compressed;
    /// The copies beside its target to remove before it is put in place (stale ones, and those its
    /// new copies replace), so that no copy ever stands beside a page it was not made from.
    std::vector<std::string> stale;
};

/// The targets (below the target folder) that a run writes from a source of their own and that
/// have the name of a pre-compressed copy (`a.html.gz` in the site itself): the site's own, which
/// --precompress neither writes nor removes.
std::unordered_set<std::string> suppliedCopies(const Plan& plan);

/// One worker's writer: crunches a page (or copies a file that is not one) into a working file
/// beside its target that has the old page's owner and mode (a copy: its source's mode), through
/// buffers kept from page to page. Every page and working file is
/// reached through folders opened without following links.
class PageWriter {
public:
    /// Folders each writer keeps open between pages.
    static constexpr std::size_t keptFolders = 4;

    /// The request says where pages go, whether a target up to date is left as it is (with -t and
    /// not --rewrite-all) and whether a page whose encoding a browser would guess is named in a note.
    /// A new file gets the mode `umask` leaves.
    /// `supplied` holds the site's own files named as copies (see suppliedCopies); `made`, where given,
    /// the target folders this run made, in which no target needs a look for an older self or copies.
    /// In the small mode each page's style sheets are read first, each sheet once through `sheets`
    /// (the run's, shared by its workers; without it the writer keeps its own).
    PageWriter(const Plan& plan, const pageloop::PageRecipe& recipe, const SiteRequest& request, mode_t umask,
               WorkerFiles& files, SiteReport& reporter, const std::unordered_set<std::string>& supplied,
               const std::unordered_set<std::string>* made = nullptr, pageloop::SheetCache* sheets = nullptr);

    /// The page in its working file; nothing when it failed, which is reported with the file it is
    /// about, or when its target is up to date (then upToDate() says so). With -t the working file has
    /// the source's modification time and the record of what made it (see UpToDate).
    std::optional<WrittenPage> write(std::uint32_t page);
    /// Whether the page last given to write() or check() was left as it is, being up to date.
    bool upToDate() const { return upToDate_; }
    /// Then the sizes of its source and of the target left in place.
    std::pair<long long, long long> upToDateBytes() const { return upToDateBytes_; }

    /// What write() checks before it writes, for a dry run: the target can be replaced (unless its
    /// folder is `absent`: it would be made), the source can be read and is not the target. Makes and
    /// reads nothing; a failure is reported as write() would report it. Returns whether it would be
    /// written (false too when it is up to date).
    bool check(std::uint32_t page, bool absent);
    /// After check(): the encodings the page would get copies in (bits by Encoding), when smaller.
    unsigned wantedCopies() const { return wanted_; }

    /// For tests: what the filter of the page crunched last was told of its style sheets (null:
    /// not known, or not the small mode); valid until the next page.
    const crunch::StyleFacts* lastStyle() const { return lastStyle_; }

private:
    /// What the target of `page` is, once targetLeaf_ is its name.
    TargetKind kindOf(std::uint32_t page) const;
    platform::InputFile openSource(std::uint32_t page);
    /// What the style sheets of `page`, opened as `input`, say (see pageloop::StyleReader): its root is
    /// its INPUT folder (an INPUT file's own folder), which an address starting with '/' names too,
    /// but with --parents, where the site's root is not known.
    const crunch::StyleFacts* readStyle(std::uint32_t page, platform::InputFile& input);
    /// The open folder below which the page's style sheets are read; -1 where it cannot be opened.
    int styleRootOf(std::uint32_t page);
    /// The folder of a page the walk found, opened; place_ is the page's source place then.
    OpenFolder sourceFolder(std::uint32_t page);
    /// With -t and unless every target is rewritten: whether the target at `targetLeaf_` in
    /// `folder` is up to date with its source.
    bool isUpToDate(std::uint32_t page, int folder);
    /// Whether `target` is not the page itself (an INPUT inside DIR, which the run would replace);
    /// when it is, says so.
    bool isOtherFile(const platform::InputFile& input, const struct stat& target);
    /// The encodings of --precompress that the page at targetLeaf_ gets copies in, but for the
    /// site's own files of those names; whether it is a file copies are made of at all.
    unsigned findWanted(std::uint32_t page, bool& candidate);
    /// The copies of the `size` bytes just written to `written`'s working file, for those of the
    /// `wanted` encodings worth keeping, and the stale ones beside it to remove; returns the
    /// encodings kept. `file` is the written file's final status (mode, modification time), read
    /// only when `wanted` names an encoding.
    unsigned makeCopies(int folder, WrittenPage& written, long long size, unsigned wanted,
                        const struct stat& file);

    const Plan& plan_;
    const pageloop::PageRecipe& recipe_;
    const bool inPlace_;
    const bool encodingNotes_;
    const bool skipUpToDate_;
    const std::vector<Precompression>& precompress_;
    const std::unordered_set<std::string>& supplied_;
    const std::unordered_set<std::string>* made_;
    std::string targetFolder_;       // of the page at hand, below the target folder
    std::optional<UpToDate> record_; // with -t
    unsigned wanted_ = 0;
    unsigned siteOwn_ = 0; // the encodings whose copy's name is a file of the site's own
    Compressor compressor_;
    std::string readBack_; // the bytes just written, to compress
    std::string sheet_;    // a style sheet or script read whole
    std::string small_;    // and made small
    bool upToDate_ = false;
    std::pair<long long, long long> upToDateBytes_{-1, -1};
    WorkerFiles& files_;
    SiteReport& reporter_;
    const mode_t umask_;
    pageloop::PagePump pump_;
    FileCopy copier_;
    FolderCursor targets_{keptFolders};
    FolderCursor sources_{keptFolders}; // with -t; with -i pages are read where they are written
    // The page in hand, kept so that their room is reused.
    std::string source_;
    std::string target_;
    PagePlace place_;
    std::string targetLeaf_;          // place_ is the source's once the source is opened
    std::unique_ptr<char[]> checked_; // what a dry run reads of a page, for the encoding note
    // The small mode's look at style sheets: the root of the page at hand, kept open while pages
    // share it.
    std::unique_ptr<pageloop::SheetCache> ownSheets_;
    std::optional<pageloop::StyleReader> style_;
    PagePlace stylePlace_;
    std::string styleBase_;
    std::optional<platform::UniqueFd> styleRoot_;
    const crunch::StyleFacts* lastStyle_ = nullptr;
    const bool rootRelative_;
};

} // namespace shrinkle::site
