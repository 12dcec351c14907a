#pragma once

// What a page's style sheets could say, for the small filter's tests: whitespace shows in class
// "code" and id "listing"; class "inline" and span are inline (their boxes and their insides are
// not the defaults), class "float" floats (its box is not, its inside is).

#include "crunch/StyleFacts.h"

namespace shrinkle::test {

inline const crunch::StyleFacts& pageFacts() {
    static const crunch::StyleFacts facts = [] {
        crunch::StyleFacts f;
        f.showsWhitespace.addClass("code");
        f.showsWhitespace.addId("listing");
        f.boxChanged.addClass("inline");
        f.boxChanged.addTag("span");
        f.edgesChanged.addClass("inline");
        f.edgesChanged.addTag("span");
        f.boxChanged.addClass("float");
        return f;
    }();
    return facts;
}

} // namespace shrinkle::test
