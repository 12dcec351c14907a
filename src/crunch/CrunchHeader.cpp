#include "crunch/CrunchHeader.h"

namespace shrinkle::crunch {

std::string crunchHeader(std::string_view comment) {
    if (comment.empty())
        return {};
    std::string header;
    header.reserve(comment.size() + 14);
    header.append("<!-- ").append(comment).append(" -->\r\n\r\n");
    return header;
}

} // namespace shrinkle::crunch
