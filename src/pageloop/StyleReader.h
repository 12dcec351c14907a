#pragma once

#include "crunch/StyleFacts.h"
#include "pageloop/SheetCache.h"
#include "platform/InputFile.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::pageloop {

/// Where a page's style sheets are looked for.
struct StyleRoot {
    int folder = -1;           ///< the root, open: nothing outside it is read
    std::string pageFolder;    ///< the page's folder below the root: empty, or names each ending in '/'
    bool rootRelative = false; ///< an address starting with '/' names a file below the root (else unknown)
};

/// The file below the root that a style sheet's address names, resolved against `base` (a folder
/// below the root: empty, or ending in '/') as a browser resolves it against the page's own URL:
/// around it C0 controls and spaces go, tabs and line breaks inside it too, a backslash is a slash,
/// the query and fragment go, "." and ".." names are taken out and each name is percent-decoded.
/// Nothing when the address may name anything else: it has a scheme or starts with "//" (another
/// place), starts with '/' without `rootRelative`, leaves the root, names a folder or the page
/// itself, decodes to a slash or NUL inside a name or holds a '%' not followed by two hex digits,
/// or names a file that is not called *.css (a server may make anything else up, as a script).
std::optional<std::string> sheetPath(std::string_view address, std::string_view base, bool rootRelative);

/// Reads what a page's style sheets say before the page is crunched: the page once through a
/// crunch::PageStyleScan (by offset, so that the pump's own reading still starts at its beginning),
/// then each sheet it links and each sheet those import, below the root only, each sheet's facts
/// read once a run through the cache. One reader per worker: it keeps the page's facts from page to
/// page.
class StyleReader {
public:
    /// The longest page whose style is read before its crunch: a longer one is crunched at the
    /// filter's own speed, as one whose style is not known.
    static constexpr long long pageLimit = 32ll << 20;
    /// The longest sheet read; a longer one makes the page's style unknown.
    static constexpr std::size_t sheetLimit = crunch::PageStyleScan::sheetLimit;
    /// How many @import steps below a linked sheet are followed; a deeper one makes the style
    /// unknown (a browser follows them all).
    static constexpr int importDepth = 8;

    explicit StyleReader(SheetCache& sheets) : sheets_(sheets) {}

    /// What the style sheets of `page`, a regular file read in pieces through `block` (the pump's,
    /// idle until the page is pumped: see PagePump::idleBlock), say; null when that is not known for
    /// certain: a pipe or a descriptor of unknown origin, a style element the scan cannot read, a
    /// base element and a sheet it may move, a sheet that sheetPath() does not find below the root
    /// or that cannot be read, one larger than sheetLimit or in UTF-16, @imports deeper than
    /// importDepth. Valid until the next call.
    const crunch::StyleFacts* read(platform::InputFile& page, const StyleRoot& root, std::span<char> block);
    /// The sheets, below the root, whose facts the last read() that knew them added.
    const std::vector<std::string>& reached() const { return reached_; }

private:
    const crunch::StyleFacts* readStyle(platform::InputFile& page, const StyleRoot& root,
                                        std::span<char> block);
    /// Adds the facts of the sheet at `address` below `base` and of those it imports; false when
    /// they are not known for certain.
    bool addSheet(const StyleRoot& root, std::string_view base, std::string_view address, int depth);

    SheetCache& sheets_;
    crunch::StyleFacts facts_;
    std::vector<std::string> reached_; // the sheets of the page at hand, each added once
};

} // namespace shrinkle::pageloop
