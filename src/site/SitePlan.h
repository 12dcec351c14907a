#pragma once

#include "site/SiteRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::site {

class SiteReport;

/// Where a page is read or written: a base folder opened as named, the folders below it (opened
/// without following a link) and the page's name in the last of them.
struct PagePlace {
    std::string base;
    std::string folder; ///< names separated by '/', empty for the base itself
    std::string leaf;
};

/// The walk's result: every page (and with -t every other file, to copy) once, in the order of the INPUTs
/// and, below a folder, by name. A page is kept as its path below its INPUT folder, in one block of text
/// shared by all pages, so that the plan of a large site costs tens of bytes a page.
class Plan {
public:
    std::size_t size() const { return pages_.size(); }
    /// The page as named for reading and in messages about reading it.
    void source(std::size_t page, std::string& path) const { compose(page, &Root::source, path); }
    /// Where the crunched page goes, named in messages about writing it.
    void target(std::size_t page, std::string& path) const { compose(page, &Root::target, path); }
    /// Where the page is read (for a page the walk found) and written.
    void sourcePlace(std::size_t page, PagePlace& place) const { locate(page, &Root::source, place); }
    void targetPlace(std::size_t page, PagePlace& place) const { locate(page, &Root::target, place); }
    /// The page's canonical path: the same for every name of one page.
    void key(std::size_t page, std::string& path) const { compose(page, &Root::key, path); }
    /// Whether the file is copied as it is (a file that is not a page, with -t); the others are
    /// pages, crunched.
    bool copied(std::size_t page) const { return pages_[page].copy; }
    /// How many of the files are copied.
    std::size_t copies() const { return copies_; }
    /// Whether the page is an INPUT named as a file; the others were found by the walk.
    bool namedAsInput(std::size_t page) const { return pages_[page].length == 0; }
    /// With -t: the page's path below the target folder.
    void targetPath(std::size_t page, std::string& path) const;
    /// With -t: the folder below the target folder that the page goes to ("" for the target folder).
    void targetFolder(std::size_t page, std::string& folder) const;

    /// Target folders that must exist, relative to the target folder, parents before children.
    std::vector<std::string> folders;
    /// The sum of the pages' sizes as the walk found them, measured only for a progress line; -1
    /// when not measured.
    long long bytes = -1;
    /// Pages and other files that the walk found but could not plan (an INPUT or a link that leads
    /// nowhere): each reported, and counted as failed.
    std::size_t failedPages = 0;
    std::size_t failedCopies = 0;
    /// Those failures one by one, in the order the walk met them, for the run's report.
    struct Unplanned {
        std::string source;
        std::string target;
        std::size_t failure;  ///< the reporter's number of the failure that says why
        std::uint32_t before; ///< how many files were planned when it was met
        bool copy;
    };
    std::vector<Unplanned> unplanned;
    /// Targets that more than one source would be written to, each pair reported naming both (and
    /// the second source kept as unplanned): a run with any writes nothing.
    std::size_t collisions = 0;
    /// Set when the request cannot work as asked (the target folder is one of the INPUT folders).
    std::string usageError;

private:
    friend class Walker;
    /// Where the pages of one INPUT come from and go to: each path is a prefix of the page's own
    /// path below its INPUT folder (an INPUT file has an empty path of its own).
    struct Root {
        std::string source;
        std::string target;
        std::string key;
        /// With --parents, how many of the last bytes of `target` are the INPUT's own folders
        /// (and name) below the target folder; 0 otherwise.
        std::size_t below = 0;
    };
    struct Entry {
        std::uint32_t root;
        std::uint32_t offset; ///< of the page's own path in names_
        std::uint32_t length : 31;
        std::uint32_t copy : 1;
    };
    void compose(std::size_t page, std::string Root::*part, std::string& path) const;
    void locate(std::size_t page, std::string Root::*part, PagePlace& place) const;
    std::string_view relative(std::size_t page) const {
        return std::string_view(names_).substr(pages_[page].offset, pages_[page].length);
    }

    std::vector<Root> roots_;
    std::vector<Entry> pages_;
    std::string names_;
    std::size_t copies_ = 0;
};

/// The page patterns of the window's open dialog, matched against file names with letter case
/// ignored.
const std::vector<std::string>& defaultPatterns();

/// Walks the INPUTs. A folder's contents go into the target folder, and an INPUT file into it by its
/// name; with --parents each goes below the folders it was named with, as `cp --parents` puts it. A folder is
/// walked recursively, taking the files whose names match the patterns, and when the request copies the other
/// files, those too; an INPUT file is always a page, or when others are copied, a file to copy unless its
/// name matches. The walk never enters the target folder, never follows a symbolic link to a folder, and
/// takes hidden files and folders like any other but for version-control folders (`.git`, `.hg`, `.svn`,
/// `.bzr`, at any depth), the program's working files and what the request's exclude patterns match (an INPUT
/// named is always taken). A link to a file is a page with -t (its contents are read through it; one that
/// leads nowhere is a failure) and skipped with -i (crunching it would change a file that may lie outside the
/// folder). A page reached twice is planned once; two different pages for the same target are a collision,
/// reported naming both. INPUTs and folders that cannot be read are reported and left out. Each folder is
/// opened from the one above without following a link, and only a few stay open at once. The working files a
/// killed run left in a walked folder are removed on the way.
Plan planSite(const SiteRequest& request, SiteReport& reporter);

/// Why a run found nothing to crunch: the INPUTs it looked in and the patterns that matched nothing.
std::string noPageReason(const SiteRequest& request);

/// Writes the page's line of a dry run, "SOURCE -> TARGET", with " (copied)" after a file copied,
/// then one for each of its pre-compressed copies in the encodings `compressed` (bits by Encoding),
/// "SOURCE -> TARGET.gz (gzip, if smaller)"; names shown as messages show them (see pageloop::visible());
/// false when the writing fails.
bool listPage(const Plan& plan, std::size_t page, unsigned compressed, std::FILE* out);

/// `folder` + "/" + `name`, without doubling a slash the folder already ends with.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace shrinkle::site
