#pragma once

// The open elements as the small filter follows them: enough of the parser's tree construction to
// know, at an end tag, which element it closes and what is its parent. Where a page does something
// this does not follow (a misnested tag, text in a table, a second form), following stops and
// every end tag from there on stays.

#include "crunch/SmallFilter.h"
#include "crunch/SmallTags.h"
#include "crunch/StyleFacts.h"

#include <cstdint>

namespace shrinkle::crunch::small {

static_assert(smallDepthLimit < 64, "a bit of each open element in one word");

class OpenElements {
public:
    /// `contexts`: the style sheets' (StyleFacts::contexts), where they are known.
    explicit OpenElements(SmallTreeState& tree, const ElementKeys* contexts = nullptr)
        : t_(tree), contexts_(contexts && !contexts->empty() ? contexts : nullptr) {}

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
    /// Whether a table or template is open: there text is not where its tags put it.
    bool inTable() const { return t_.tables != 0; }
    /// Whether a link is open: a second one may make the parser rebuild it around its text.
    bool inLink() const { return t_.anchors != 0; }
    /// Whether the element opened last is a table, a section or a row: there text moves out of the
    /// table, and whitespace with it.
    bool inTableStructure() const { return tableContext.has(current()) || current() == Colgroup; }
    /// Whether a select may be open, by its tags.
    bool inSelect() const { return t_.selects != 0; }
    /// Whether a div or p start tag would close a p here.
    bool pInButtonScope() const;

    /// A start tag, as the parser would treat it in body, in a table or in a select.
    void startTag(std::uint8_t tag);
    void endTag(std::uint8_t tag);
    /// Text other than whitespace.
    void text();
    /// Where the tokenizer leaves a noscript that may have changed the tree in a browser without
    /// scripts. Inside an element that may show whitespace, where it ends is no longer known: from
    /// here on all whitespace may show.
    void stopFollowing() {
        t_.showsEverywhere = t_.showsEverywhere || (t_.shows & openBits()) != 0;
        t_.unfollowed = true;
    }

    // What the page's style sheets say about the open elements (see SmallTreeState::shows).

    /// Whether whitespace here may show: an open element may show it, or one that is not followed did.
    bool showsWhitespace() const { return t_.showsEverywhere || (t_.shows & openBits()) != 0; }
    /// Whether `tag` is open with nothing above it but what the parser implied, and its box (its
    /// outside, or with `inside` its inside) starts and ends line boxes.
    bool boundaryBelowImplied(std::uint8_t tag, bool inside) const;
    /// Says what the element opened last is, once its start tag has ended; `contexts` those it
    /// is in itself, by its attributes.
    void markCurrent(bool shows, bool boundary, bool inside, std::uint64_t contexts) {
        if (t_.depth == 0)
            return;
        const std::uint64_t bit = std::uint64_t{1} << (t_.depth - 1);
        t_.shows = shows ? t_.shows | bit : t_.shows & ~bit;
        t_.boundary = boundary ? t_.boundary | bit : t_.boundary & ~bit;
        t_.inside = inside ? t_.inside | bit : t_.inside & ~bit;
        t_.contexts[t_.depth - 1] |= contexts;
    }
    /// The contexts the ancestors of an element are in: of the element opened last and above it,
    /// or, with `opened`, of those above the one opened last. Every context where the elements are
    /// not followed.
    std::uint64_t ancestorContexts(bool opened) const {
        if (!followed() || inForeignContent())
            return ElementKeys::anyContext;
        const std::size_t above = t_.depth - (opened && t_.depth ? 1 : 0);
        return above ? t_.contexts[above - 1] : t_.baseContexts;
    }
    /// An element that may show whitespace opened where the elements are not followed.
    void showEverywhere() { t_.showsEverywhere = true; }

private:
    /// Bit 7 of an entry: an element the parser implies (a tbody before a tr, a colgroup).
    static constexpr std::uint8_t implied = 0x80;

    std::uint64_t openBits() const { return (std::uint64_t{1} << t_.depth) - 1; }
    void push(std::uint8_t tag);
    void pop() { --t_.depth; }
    void closeP();
    void tableStartTag(std::uint8_t tag);
    void itemStartTag(std::uint8_t tag);
    static bool endClosesInside(std::uint8_t tag, std::uint8_t inside);

    SmallTreeState& t_;
    const ElementKeys* contexts_; // null where no key needs one
};

} // namespace shrinkle::crunch::small
