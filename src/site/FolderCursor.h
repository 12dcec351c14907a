#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::site {

/// An open folder, shared: a page waiting for its batch keeps the folder of its working file open.
using OpenFolder = std::shared_ptr<const platform::UniqueFd>;

/// Opens folders below a base folder one level at a time, each relative to the one above and
/// without following a link (as rm -r and fts do), so that a folder swapped for a link is a failure
/// of what lies below it, never a way out. The folders of the last path stay open for the next one,
/// at most `keep` of them, so that a deep tree costs few descriptors and a page a few system calls.
class FolderCursor {
public:
    explicit FolderCursor(std::size_t keep) : keep_(keep) {}

    /// The folder `relative` (names separated by '/', empty for the base itself) below `base`, which
    /// is opened as named. Throws FileError naming no file; a folder that is a link now is 75.
    OpenFolder open(const std::string& base, std::string_view relative);

private:
    struct Level {
        std::string name;
        OpenFolder folder; // empty while closed
    };
    const std::size_t keep_;
    std::string base_;
    std::vector<Level> levels_; // [0] is the base
};

} // namespace shrinkle::site
