#pragma once

#include "site/PageRecipe.h"

#include <string>
#include <sys/stat.h>

namespace shrinkle::site {

/// Whether a target of -t can stay as an earlier run wrote it, as make and rsync decide it, but
/// knowing the options too. Each written file gets its source's modification time and, in an
/// extended attribute, a record of what made it: a fingerprint of the program's version and, for a
/// page, of the options and comment that shape its bytes, the source's size and modification
/// time, and its own size. A target is up to date while the record is there and equal to what this
/// run would write, and the target's size and modification time are still the ones recorded; a
/// write to the target or to the source changes a modification time, a replaced target has no
/// record. A source modified within the last two seconds gets no record: a second change within
/// the file system's timestamp granularity would keep its size and time. Where the file system keeps
/// no extended attributes, nothing is ever up to date.
class UpToDate {
public:
    explicit UpToDate(const PageRecipe& recipe);

    /// Whether `leaf` in the open folder `folder`, whose status (not following a link) is `target`,
    /// is what this run would write from the source whose status is `source`, as a page or as a
    /// copy; then `targetBytes` is its size.
    bool holds(int folder, const std::string& leaf, const struct stat& target, const struct stat& source,
               bool copy, long long& targetBytes) const;
    /// Once the `written` bytes of a target are in the open file `fd`: the source's modification
    /// time and the record. Failures leave the target without a record, to be written again.
    void stamp(int fd, const struct stat& source, long long written, bool copy) const;

private:
    std::string record(const struct stat& source, long long written, bool copy) const;

    std::string page_; // the fingerprint of a page's shape
    std::string copy_; // of a copy's
};

} // namespace shrinkle::site
