#pragma once

// The open elements as the small filter follows them: enough of the parser's tree construction to
// know, at an end tag, which element it closes and what is its parent. Where a page does something
// this does not follow (a misnested tag, text in a table, a second form), following stops and
// every end tag from there on stays.

#include "crunch/SmallFilter.h"
#include "crunch/SmallTags.h"

#include <cstdint>

namespace shrinkle::crunch::small {

class OpenElements {
public:
    explicit OpenElements(SmallTreeState& tree) : t_(tree) {}

    /// False once the page did something not followed: from then on every end tag stays.
    bool followed() const { return !t_.unfollowed; }
    /// The element opened last, or Other.
    std::uint8_t current() const { return t_.depth ? t_.open[t_.depth - 1] & ~implied : Other; }
    bool has(std::uint8_t tag) const;
    /// Whether `tag` is open with nothing above it but what the parser implied (a tbody, a tr).
    bool openBelowImplied(std::uint8_t tag) const;
    bool inForeignContent() const { return t_.foreign != 0; }
    /// Whether </body> or </html> came: the parser puts what follows into the body all the same.
    bool afterBody() const { return t_.afterBody; }
    /// Whether a table, template or link is open: there text is not where its tags put it, or
    /// may be rebuilt.
    bool inTableOrLink() const { return t_.tables != 0 || t_.anchors != 0; }
    /// Whether a select may be open, by its tags.
    bool inSelect() const { return t_.selects != 0; }

    /// A start tag, as the parser would treat it in body, in a table or in a select.
    void startTag(std::uint8_t tag);
    void endTag(std::uint8_t tag);
    /// Text other than whitespace.
    void text();
    /// Where the tokenizer leaves a noscript that may have changed the tree in a browser without
    /// scripts.
    void stopFollowing() { t_.unfollowed = true; }

private:
    /// Bit 7 of an entry: an element the parser implies (a tbody before a tr, a colgroup).
    static constexpr std::uint8_t implied = 0x80;

    void push(std::uint8_t tag);
    void pop() { --t_.depth; }
    bool pInButtonScope() const;
    void closeP();
    void tableStartTag(std::uint8_t tag);
    void itemStartTag(std::uint8_t tag);
    static bool endClosesInside(std::uint8_t tag, std::uint8_t inside);

    SmallTreeState& t_;
};

} // namespace shrinkle::crunch::small
