#include "site/FolderCursor.h"

#include "platform/FileError.h"

#include <cerrno>
#include <fcntl.h>

namespace shrinkle::site {

using platform::FileError;
using platform::UniqueFd;

OpenFolder FolderCursor::open(const std::string& base, std::string_view relative) {
    if (levels_.empty() || base != base_) {
        levels_.assign(1, Level{});
        base_ = base;
    }
    // Keep the levels the new path shares with the last one.
    std::size_t depth = 1;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        if (depth < levels_.size() && levels_[depth].name == name) {
            ++depth;
            continue;
        }
        levels_.resize(depth);
        levels_.push_back({std::string(name), nullptr});
        ++depth;
    }
    levels_.resize(depth);

    std::size_t open = levels_.size() - 1;
    while (open > 0 && !levels_[open].folder)
        --open;
    if (!levels_[0].folder && open == 0) {
        UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0)
            platform::throwForPath(errno, base);
        levels_[0].folder = std::make_shared<const UniqueFd>(std::move(fd));
    }
    for (std::size_t level = open + 1; level < levels_.size(); ++level) {
        UniqueFd fd(::openat(levels_[level - 1].folder->get(), levels_[level].name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            const int err = errno;
            levels_.resize(level);
            if (err == ELOOP || err == ENOTDIR)
                throw FileError(platform::errnum::PathFileAccess);
            platform::throwForIo(err);
        }
        levels_[level].folder = std::make_shared<const UniqueFd>(std::move(fd));
        // A long way down holds no more folders open than the path's end will.
        if (level >= keep_)
            levels_[level - keep_].folder.reset();
    }

    // Above the deepest `keep` levels, folders are closed: a later path that needs one opens it
    // again from the nearest one still open, or from the base.
    std::size_t held = 0;
    for (std::size_t level = levels_.size(); level-- > 0;) {
        if (levels_[level].folder && ++held > keep_ && level + 1 < levels_.size())
            levels_[level].folder.reset();
    }
    return levels_.back().folder;
}

} // namespace shrinkle::site
