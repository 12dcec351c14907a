#include "crunch/SmallOpenElements.h"

namespace shrinkle::crunch::small {

bool OpenElements::has(std::uint8_t tag) const {
    for (std::uint8_t k = 0; k < t_.depth; ++k)
        if ((t_.open[k] & ~implied) == tag)
            return true;
    return false;
}

bool OpenElements::openBelowImplied(std::uint8_t tag) const {
    for (std::uint8_t k = t_.depth; k-- > 0;) {
        if ((t_.open[k] & ~implied) == tag)
            return true;
        if (!(t_.open[k] & implied))
            return false;
    }
    return false;
}

bool OpenElements::boundaryBelowImplied(std::uint8_t tag, bool inside) const {
    for (std::uint8_t k = t_.depth; k-- > 0;) {
        if ((t_.open[k] & ~implied) == tag)
            return ((inside ? t_.inside : t_.boundary) >> k) & 1;
        if (!(t_.open[k] & implied))
            return false;
    }
    return false;
}

void OpenElements::push(std::uint8_t tag) {
    if (t_.depth == smallDepthLimit)
        return stopFollowing();
    // Until its start tag has ended, nothing is known of the element's style.
    const std::uint64_t bit = std::uint64_t{1} << t_.depth;
    t_.shows &= ~bit;
    t_.boundary &= ~bit;
    t_.inside &= ~bit;
    // An element is in its ancestors' contexts, and in those its tag names (its attributes, once
    // read, add theirs: markCurrent); an element the parser implies has no attributes.
    std::uint64_t contexts = t_.depth ? t_.contexts[t_.depth - 1] : t_.baseContexts;
    if (contexts_ && (tag & implied))
        contexts |= contexts_->matching(tagNames[tag & ~implied], {}, {});
    t_.contexts[t_.depth] = contexts;
    t_.open[t_.depth++] = tag;
}

/// Whether a p is open in button scope: then the tags that close a p close it.
bool OpenElements::pInButtonScope() const {
    for (std::uint8_t k = t_.depth; k-- > 0;) {
        const std::uint8_t tag = t_.open[k] & ~implied;
        if (tag == P)
            return true;
        if (buttonScopeEnds.has(tag))
            return false;
    }
    return false;
}

/// The parser closes an open p here: followed only while that p is the element last opened.
void OpenElements::closeP() {
    if (!pInButtonScope())
        return;
    if (current() != P)
        return stopFollowing();
    pop();
}

void OpenElements::startTag(std::uint8_t tag) {
    const bool wasForeign = t_.foreign != 0;
    if (tag == Svg || tag == Math)
        t_.foreign += t_.foreign != UINT32_MAX;
    if (tag == Table || tag == Template)
        t_.tables += t_.tables != UINT32_MAX;
    if (tag == A)
        t_.anchors += t_.anchors != UINT32_MAX;
    if (tag == Select)
        t_.selects += t_.selects != UINT32_MAX;
    if (t_.unfollowed)
        return;
    t_.afterBody = false; // the parser is back in the body, which </body> left open
    if (wasForeign) {
        // SVG and MathML elements are not followed, up to the end of the outermost one; an HTML
        // element that would end them is.
        if (!staysForeign.has(tag))
            stopFollowing();
        return;
    }
    // A column group ends at anything but a column.
    if (current() == Colgroup && tag != Col)
        pop();
    const std::uint8_t parent = current();
    const bool tablePart = tag == Td || tag == Th || tag == Tr || tableSections.has(tag);
    if (tableContext.has(parent) && !tablePart && tag != Script && tag != Style &&
        !(parent == Table && (tag == Caption || tag == Colgroup || tag == Col)))
        return stopFollowing();
    if ((parent == Select || ((parent == Option || parent == Optgroup) && has(Select))) && tag != Option &&
        tag != Optgroup && tag != Script)
        return stopFollowing();
    if (tablePart)
        return tableStartTag(tag);
    switch (tag) {
    case Html:
        return t_.depth == 0 ? push(tag) : stopFollowing();
    case Head:
        return parent == Html || t_.depth == 0 ? push(tag) : stopFollowing();
    case Body:
        if (parent == Head) // the head ends where the body starts
            pop();
        return current() == Html || t_.depth == 0 ? push(tag) : stopFollowing();
    case Table:
        // Whether a table closes an open p depends on the document's mode.
        return pInButtonScope() ? stopFollowing() : push(tag);
    case Option:
        if (parent == Option)
            pop();
        return push(tag);
    case Optgroup:
        if (parent == Option)
            pop();
        if (current() == Optgroup && has(Select))
            pop();
        return push(tag);
    case Caption:
    case Colgroup:
        return parent == Table ? push(tag) : stopFollowing();
    case Col:
        // A column right in a table gets its implied group.
        if (parent == Table)
            push(Colgroup | implied);
        return current() == Colgroup ? void() : stopFollowing();
    case Form:
        // A form inside a form is ignored.
        if (has(Form))
            return stopFollowing();
        break;
    case Select:
    case Button:
    case A:
        // A second one open makes the parser close or rebuild the first.
        return has(tag) ? stopFollowing() : push(tag);
    case Li:
    case Dt:
    case Dd:
        return itemStartTag(tag);
    case Other:
    case Template:
        return stopFollowing();
    default:
        break;
    }
    if (closesP.has(tag))
        closeP();
    if (headings.has(tag) && headings.has(current()))
        stopFollowing();
    if (!voidElements.has(tag))
        push(tag);
}

/// Cells, rows and sections close what they replace; a table gets its implied parts.
void OpenElements::tableStartTag(std::uint8_t tag) {
    const bool cell = tag == Td || tag == Th;
    if (current() == Td || current() == Th)
        pop();
    if (!cell && current() == Tr)
        pop();
    if (tableSections.has(tag) && tableSections.has(current()))
        pop();
    if (tableSections.has(tag))
        return current() == Table ? push(tag) : stopFollowing();
    if (current() == Table)
        push(Tbody | implied);
    if (cell && tableSections.has(current()))
        push(Tr | implied);
    if ((cell && current() != Tr) || (tag == Tr && !tableSections.has(current())))
        return stopFollowing();
    push(tag);
}

/// The parser closes the nearest open item of the kind unless a block other than address, div and p
/// lies between; followed only when it is the element last opened.
void OpenElements::itemStartTag(std::uint8_t tag) {
    for (std::uint8_t k = t_.depth; k-- > 0;) {
        const std::uint8_t open = t_.open[k] & ~implied;
        if (tag == Li ? open == Li : open == Dt || open == Dd) {
            if (k != t_.depth - 1)
                return stopFollowing();
            pop();
            break;
        }
        if (!itemSearchPasses.has(open))
            break;
    }
    closeP();
    push(tag);
}

/// Whether the parser, at the end tag of `tag`, closes the elements whose end tags it implies and,
/// for parts of a table, the parts inside it.
bool OpenElements::endClosesInside(std::uint8_t tag, std::uint8_t inside) {
    static constexpr TagSet closeImplied =
        (closesP | headings | tableContext | TagSet{Td, Th, Select, Caption, Button}).without({P});
    if (impliedEndTags.has(inside))
        return closeImplied.has(tag);
    if (inside == Td || inside == Th)
        return tag == Tr || tableSections.has(tag) || tag == Table;
    if (inside == Tr)
        return tableSections.has(tag) || tag == Table;
    if (tableSections.has(inside) || inside == Caption || inside == Colgroup)
        return tag == Table;
    return false;
}

void OpenElements::endTag(std::uint8_t tag) {
    if ((tag == Svg || tag == Math) && t_.foreign)
        --t_.foreign;
    if ((tag == Table || tag == Template) && t_.tables)
        --t_.tables;
    if (tag == A && t_.anchors)
        --t_.anchors;
    if (tag == Select && t_.selects)
        --t_.selects;
    if (t_.unfollowed)
        return;
    // A second </body> or </html> leaves the parser where the first did.
    if (t_.afterBody && (tag == Body || tag == Html))
        return;
    // </body> and </html> close nothing: what follows goes into the body all the same.
    if ((tag == Body || tag == Html) && (current() == Body || current() == Html)) {
        t_.afterBody = true;
        return;
    }
    if (t_.foreign != 0 || (tag != Svg && tag != Math && current() == Svg)) {
        // Inside SVG or MathML only their own end tags are followed; "</p>" and "</br>" leave it.
        if (tag == P || tag == Br)
            stopFollowing();
        return;
    }
    while (t_.depth && ((t_.open[t_.depth - 1] & implied) || endClosesInside(tag, current())) &&
           current() != tag)
        pop();
    if (t_.depth == 0 || current() != tag)
        return stopFollowing();
    pop();
}

void OpenElements::text() {
    // Text in a table goes before it; text after </body> goes into the body.
    if (t_.unfollowed)
        return;
    t_.afterBody = false;
    if (tableContext.has(current()) || current() == Colgroup)
        stopFollowing();
}

} // namespace shrinkle::crunch::small
