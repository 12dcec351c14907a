#pragma once

// What a page's style sheets could say, for the small filter's tests: whitespace shows in class
// "code" and id "listing"; class "inline" and span are inline (their boxes and their insides are
// not the defaults), class "float" floats (its box is not, its inside is); a li inside class "menu"
// is inline, and a td in a tbody (one the parser implies too) shows whitespace; an element with a
// data-inline attribute may be anything.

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
        const std::uint64_t menu = f.context("cmenu");
        f.boxChanged.addTag("li", menu);
        f.edgesChanged.addTag("li", menu);
        f.showsWhitespace.addTag("td", f.context("ttbody"));
        f.addKeyAttribute("data-inline");
        return f;
    }();
    return facts;
}

} // namespace shrinkle::test
