#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shrinkle::crunch {

/// The bytes that open a crunched file: nothing for an empty comment, else
/// "<!-- " comment " -->" CR LF CR LF. The comment is written as it is, unescaped.
std::string crunchHeader(std::string_view comment);

/// Where the header goes in a page, decided by the page's first bytes: in front of the page; behind
/// a UTF-8 byte-order mark, which browsers honour only as the page's very first bytes; or nowhere
/// in a page that starts with a UTF-16 mark, in which the header's 8-bit bytes would be garbage.
class CrunchHeader {
public:
    /// The most bytes of a page's start that place() needs to see.
    static constexpr std::size_t startSize = 3;

    /// `header` as crunchHeader() makes it.
    explicit CrunchHeader(std::string_view header);

    struct Placement {
        /// What goes ahead of the page's crunched bytes: always a tail of marked().
        std::string_view ahead;
        /// The page's first bytes that `ahead` already holds (its UTF-8 mark), not to be crunched.
        std::size_t markSize = 0;
        /// True when the header is left out of the page (its UTF-16 mark).
        bool headerLeftOut = false;
        /// True when the page starts with a UTF-16 mark: its text is not in bytes HTML's tokenizer reads.
        bool wide = false;
    };

    /// The placement in the page that starts with `start`: its first startSize bytes, or the whole
    /// page when it is shorter.
    Placement place(std::string_view start) const;

    /// A UTF-8 byte-order mark followed by the header.
    std::string_view marked() const { return marked_; }

private:
    std::string marked_;
};

} // namespace shrinkle::crunch
