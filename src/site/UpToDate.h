#pragma once

#include "pageloop/PageRecipe.h"
#include "site/Precompress.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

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
///
/// A file with pre-compressed copies (--precompress) records the encodings asked for and which of
/// them it has copies in; it is up to date only while each of those copies is there, carries the
/// record of this file (see CopyRecord) and has its modification time, and no other copy of an
/// encoding asked for is there.
/// What a target is, as its record tells: each has a fingerprint of its own.
enum class TargetKind {
    Page,
    Copy,  ///< a file that is not a page, copied as it is
    Sheet,  ///< a style sheet that is not a page: in the small mode made small, else copied as it is
    Script, ///< a script (.js, .mjs): in the small mode made small, else copied as it is
};

class UpToDate {
public:
    explicit UpToDate(const pageloop::PageRecipe& recipe, std::vector<Precompression> precompress = {});

    /// Whether `leaf` in the open folder `folder`, whose status (not following a link) is `target`,
    /// is what this run would write from the source whose status is `source`, as a target of `kind`,
    /// with copies in the encodings `wanted` (bits by Encoding); then `targetBytes` is its size.
    /// A page made from what style sheets said (see sheetsMark) is up to date only while those
    /// sheets, below `styleRoot`, are as they were.
    bool holds(int folder, const std::string& leaf, const struct stat& target, const struct stat& source,
               TargetKind kind, unsigned wanted, long long& targetBytes, int styleRoot = -1) const;
    /// Once the `written` bytes of a target are in the open file `fd`, with copies in the encodings
    /// `kept` of those `wanted`: the source's modification time and the record. Failures leave the
    /// target without a record, to be written again.
    void stamp(int fd, const struct stat& source, long long written, TargetKind kind, unsigned wanted,
               unsigned kept, const std::string& sheets = {}) const;

    /// What a record says of the style sheets `paths` below `root` that a page was made with: their
    /// names and a fingerprint of each one's inode, size and modification time. Empty for none;
    /// nullopt where it cannot be said (a name holding a line break).
    static std::optional<std::string> sheetsMark(int root, const std::vector<std::string>& paths);

private:
    std::string record(const struct stat& source, long long written, TargetKind kind, unsigned wanted) const;
    std::vector<Precompression> precompress_;
    std::string levels_; // the encodings asked for and their levels, as recorded

    std::string page_;  // the fingerprint of a page's shape
    std::string copy_;  // of a copy's
    std::string sheet_; // of a style sheet's
    std::string script_; // of a script's
};

/// The record a pre-compressed copy carries, in the same extended attribute: its encoding and level,
/// its size, and the inode, size and modification time of the file it was made from, so that a copy
/// is known as the program's (a run without the encoding removes it) and as a copy of that very
/// file (another file's copy put in its place, attribute and time kept, is not).
namespace CopyRecord {
/// The record of a copy of `copyBytes` in `how` made from the file whose status is `file`.
std::string of(const Precompression& how, long long copyBytes, const struct stat& file);
/// Writes `record` on the open copy `fd`.
void stamp(int fd, const std::string& record);
/// Whether the copy `leaf` in `folder` carries a copy's record; with `expected`, that very one.
bool carried(int folder, const std::string& leaf, const std::string* expected);
} // namespace CopyRecord

} // namespace shrinkle::site
