#pragma once

#include "crunch/CrunchFilter.h"

#include <string>

namespace shrinkle::pageloop {

/// What every file of one run gets: the same header and the same filter options.
struct PageRecipe {
    std::string header;
    crunch::FilterOptions options;
};

/// Said, when asked, about a page whose encoding a browser guesses (see crunch::EncodingSniff).
inline constexpr const char* encodingGuessedNote =
    "declares no encoding and holds non-ASCII bytes: a browser guesses its encoding from a sample, which "
    "the crunch changes; declare it (<meta charset=...>)";

/// Said about a page written without the header it could not take.
inline constexpr const char* headerLeftOutNote =
    "starts with a UTF-16 byte-order mark: written without the comment";

} // namespace shrinkle::pageloop
