/*
 * Builds the comment header and decides where it goes in a page from the page's leading byte-order
 * mark; the header is kept once behind a UTF-8 mark, so every placement is a view into that one
 * string.
 */
#include "crunch/CrunchHeader.h"

namespace shrinkle::crunch {

namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view utf16BigEndianMark = "\xFE\xFF";

} // namespace

std::string crunchHeader(std::string_view comment) {
    if (comment.empty())
        return {};
    std::string header;
    header.reserve(comment.size() + 14);
    header.append("<!-- ").append(comment).append(" -->\r\n\r\n");
    return header;
}

CrunchHeader::CrunchHeader(std::string_view header) {
    marked_.reserve(utf8Mark.size() + header.size());
    marked_.append(utf8Mark).append(header);
}

CrunchHeader::Placement CrunchHeader::place(std::string_view start) const {
    const std::string_view markedView = marked_;
    // The page's own 3-byte mark is already in `ahead`, so the caller skips it rather than writing
    // it twice.
    if (start.starts_with(utf8Mark))
        return {markedView, utf8Mark.size(), false};
    // The header counts as left out only when it has bytes, that is, for a non-empty comment.
    if (start.starts_with(utf16LittleEndianMark) || start.starts_with(utf16BigEndianMark))
        return {{}, 0, markedView.size() > utf8Mark.size(), true};
    // With no mark, the header goes first, without the mark.
    return {markedView.substr(utf8Mark.size()), 0, false};
}

} // namespace shrinkle::crunch
