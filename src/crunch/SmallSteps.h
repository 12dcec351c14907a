#pragma once

// The small filter one byte at a time: the reference its stretches are tested against. Included by
// SmallFilter.cpp only.

#include "crunch/SmallMachine.h"

#include <string_view>

namespace shrinkle::crunch::small {

namespace {

/// The tag of an element whose content the tokenizer reads as raw text.
std::uint8_t rawTextTag(std::uint8_t element) {
    switch (element) {
    case safe::ScriptElement:
        return Script;
    case safe::Style:
        return Style;
    case safe::Xmp:
        return Xmp;
    case safe::Iframe:
        return Iframe;
    case safe::Noembed:
        return Noembed;
    case safe::Noframes:
        return Noframes;
    case safe::Noscript:
        return Noscript;
    case safe::Title:
        return Title;
    case safe::Textarea:
        return Textarea;
    case safe::Pre:
        return Pre;
    case safe::Listing:
        return Listing;
    default:
        return Other;
    }
}

void Filter::step(unsigned char c) {
    const std::uint8_t was = machine.state;
    machine.advance(c);
    if (state.holding && blockByte(c))
        return;
    if (machine.state == safe::AttrName)
        nameBytes(reinterpret_cast<const char*>(&c), 1, was != safe::AttrName);
    if (style && (was == safe::AttrValueUnquoted || machine.state == safe::AttrValueUnquoted))
        unquotedByte(was, c);
    if (inTypedStartTag(was))
        typeByte(was, c);
    dispatch(was, c);
    if (was >= safe::TagName && was <= safe::AttrValueSingle)
        blockMayStart();
}

void Filter::dispatch(std::uint8_t was, unsigned char c) {
    if (held(c))
        return;
    if (was == safe::Data)
        return text(c);
    if (was == safe::EndTagMatch && (machine.state == safe::BeforeAttrName || machine.state == safe::Data)) {
        // The end tag of a raw-text element: what follows its name is read as in any tag.
        state.tag = rawTextTag(machine.s.element);
        // Read as markup, as a browser that runs no scripts reads it, a noscript may have opened or
        // closed elements that the ones followed here do not show.
        state.endTag = true;
        tree.endTag(state.tag);
        if (state.tag == Noscript && safe::noscriptUnsettled(machine.s) && !noscriptSettles())
            tree.stopFollowing();
        if (style)
            rawTextEnded();
        return tagByte(safe::TagName, c);
    }
    if (was >= safe::TagName && was <= safe::AttrValueSingle)
        return tagByte(was, c);
    if (state.declarationHead)
        declarationByte(c);
    put(static_cast<char>(c));
}

/// A byte after "<?" while it is not known whether an XML declaration ("<?xml" and whitespace) or
/// server code follows; server code counts as text.
void Filter::declarationByte(unsigned char c) {
    static constexpr char head[] = "xml";
    const std::size_t k = state.declarationHead - 1u;
    if (k < 3 && c == static_cast<unsigned char>(head[k])) {
        ++state.declarationHead;
        return;
    }
    if (k < 3 || !isWhitespace(c))
        textSeen();
    state.declarationHead = 0;
}

/// Whether a noscript that has just ended, holding div, span or p elements each closed in the order
/// they opened, left open what was open before in a browser that reads it as markup: it did where a
/// table's structure, a select or foreign content around it did not take them elsewhere, and no p
/// was open for a div or p to close.
bool Filter::noscriptSettles() const {
    return safe::noscriptOnlyNested(machine.s) && tree.followed() && !tree.inTableStructure() &&
           !tree.inSelect() && !tree.inForeignContent() && !(safe::noscriptClosesP(machine.s) && tree.pInButtonScope());
}

/// Every whitespace run in text is one byte: the standard's text is compared, and rendered, with
/// runs as one. A run that holds a line break is a line break, so that text whose CSS keeps line
/// breaks (pre-wrap, pre-line) keeps its lines, and a break between two CJK characters, which a
/// browser may drop, is still one.
///
/// Whitespace before the first text or tag but <html> goes: the parser ignores it. Where the page's
/// style sheets are known, so does whitespace right after the end of a line box (a block's start or
/// end tag, a br): a browser drops it at the start of a line; but where a selector asks whether an
/// element is :empty, which whitespace-only content answers.
///
/// In a table, row or section, whitespace there goes only where a tag follows: text after it moves
/// out of the table with it.
void Filter::textWhitespace(bool lineBreak) {
    if (!state.documentStarted)
        return;
    if (state.afterBoundary && !style->emptyMatters) {
        if (!tree.inTableStructure()) {
            state.droppedBreak = state.droppedBreak || lineBreak; // a page that ends in one still does
            return;
        }
        state.spaceMayGo = true;
    }
    // An end tag held stays held: whether the run is written, which keeps it, is known at what follows.
    if (lineBreak && on(SmallLineBreaks))
        state.textSpace = '\n';
    else if (!state.textSpace)
        state.textSpace = ' ';
}

void Filter::text(unsigned char c) {
    state.textSinceTag = true;
    if (machine.state == safe::TagOpen) // whitespace before it waits for the tag's name
        return startHold(Lt, '<');
    if (isWhitespace(c) && !whitespaceShows())
        return textWhitespace(c == '\n' || c == '\r');
    flushTextSpace();
    if (!isWhitespace(c))
        textSeen();
    if (c == '&')
        return startHold(Ampersand, '&');
    put(static_cast<char>(c));
}

/// A byte of a style or script element's content while it is held: kept, until the end tag shows,
/// which writes the content made small. Returns false when the byte is still to be read as usual.
/// A script whose content the tokenizer reads in its double-escaped states ("<!--" and "<script")
/// is kept as it is.
bool Filter::blockByte(unsigned char c) {
    const std::uint8_t now = machine.state;
    const bool sheet = state.holding == Sheet;
    // A script's escaped states ("<!--" up to "-->") end at "</script" as its plain state does; where
    // "<script" starts the double-escaped ones, which do not, it stays as it is.
    if (now == (sheet ? safe::RawText : safe::Script) || now == safe::EndTagMatch ||
        now == (sheet ? safe::RawLessThan : safe::ScriptLessThan) ||
        (state.holding != Json && !sheet && now >= safe::ScriptEscapeStart && now <= safe::ScriptEscapedLessThan)) {
        if (state.block.size() == smallBlockLimit) {
            keepBlock();
            return false;
        }
        state.block.push_back(static_cast<char>(c));
        return true;
    }
    if (now != safe::BeforeAttrName && now != safe::Data) {
        keepBlock();
        return false;
    }
    // The byte after "</style" or "</script": the content ends before those bytes.
    const std::size_t endTag = sheet ? 7 : 8;
    const std::size_t size = state.block.size() - endTag;
    const char* content = state.block.data();
    const std::uint8_t holding = state.holding;
    state.holding = NoBlock;
    if (sheet)
        out += minifyCss(content, size, out, CssKind::Sheet);
    else if (holding == Json)
        out += minifyJson(content, size, out);
    else
        out += minifyJsAnyEncoding(content, size, out, holding == ModuleJs ? JsKind::Module : JsKind::Classic);
    copy(state.block.data() + size, endTag, endTag, false);
    state.block.clear();
    return false;
}

/// A byte of a style or script element's start tag, past its name: its type attributes are
/// counted, and the value of the first kept in lower case. A browser decodes references in it;
/// here one makes a type no browser reads as CSS or JSON.
void Filter::typeByte(std::uint8_t was, unsigned char c) {
    const std::uint8_t now = machine.state;
    if (was == safe::AttrName && now != safe::AttrName && attributeIs("type")) {
        state.typeCount += state.typeCount < 2;
        state.typeSize = 0;
    }
    // Without a type, a language attribute may name another (<script language=vbscript>).
    if (was == safe::AttrName && now != safe::AttrName && attributeIs("langua"))
        state.typeCount = 2;
    if (!attributeIs("type") || now < safe::AttrValueUnquoted || now > safe::AttrValueSingle)
        return;
    if (was == now || now == safe::AttrValueUnquoted) {
        if (state.typeSize < sizeof state.typeText)
            state.typeText[state.typeSize] = static_cast<char>(lowerCase(c));
        state.typeSize += state.typeSize <= sizeof state.typeText;
    }
}

/// The name of the tag being read is complete (or too long to be one the filter knows).
void Filter::nameDone(std::uint8_t tag) {
    state.tag = tag;
    if (state.spaceMayGo)
        state.textSpace = 0;
    state.spaceMayGo = false;
    state.droppedBreak = false;
    if (!state.endTag && (tag == Head ? state.documentStarted : tag == Body && state.bodyStarted))
        tree.stopFollowing(); // the parser ignores it: its element opened already
    // So does a second <html>: parsers differ on whitespace after it (Gumbo keeps it).
    state.documentStarted = state.documentStarted || tag != Html || state.endTag || tree.has(Html);
    state.bodyStarted = state.bodyStarted || (!state.endTag && !headContent.has(tag));
    if (style)
        tagNamed(tag);
    if ((tag == Style || tag == Script) && !state.endTag)
        state.typeCount = 0;
    // Whitespace right before the end of a line box goes: a browser drops it at a line's end.
    // Whitespace right before the end of the element's inside goes; right after its outside, too.
    // Not at </body> or </html>: text after them goes on in the body, on the same line.
    const bool bodyEnd = state.endTag && (tag == Body || tag == Html);
    if (state.endTag && !bodyEnd && style && !style->emptyMatters && closesBoundary(tag, true))
        state.textSpace = 0;
    // A start tag held up to its own end tag stays, and so does the end tag: the element, empty, is
    // written as the page has it.
    const bool keptHere = state.endTagSize && state.startTagHeld && state.endTag && tag == state.endTagName;
    bool endsAfterKept = false;
    if (state.endTagSize) {
        // Whitespace still to be written between them keeps the tag where it was.
        const bool mayGo = !(state.textSpace && heldTagStaysBeforeWhitespace()) &&
                           (state.startTagHeld ? startTagMayGo(state.endTagName, state.endTag, tag)
                                               : endTagMayGo(tree, state.endTagName, state.endTag, tag));
        if (mayGo)
            state.endTagSize = 0;
        else
            keepEndTag();
        // An end tag kept before </body> or </html> keeps that one too: what follows goes into the
        // body, where the element would otherwise be open, and a second crunch reads them the same.
        endsAfterKept = !mayGo;
    }
    // </body> or </html> after an end tag that stayed for it stays at the page's end: a second crunch
    // then reads the same; before what else follows it goes as ever. So does the </html> after it.
    endsAfterKept = state.endTag && (tag == Body || tag == Html) && (endsAfterKept || state.keptAtEnd);
    state.keptAtEnd = false;
    if (!state.endTag) {
        const bool afterColgroup = tree.current() == Colgroup;
        tree.startTag(tag);
        if (on(SmallStartTags) && !state.textSpace && startTagMayWait(tree, tag, afterColgroup, state.documentStarted)) {
            state.hold = EndTail; // to its ">", unless an attribute comes
            return;
        }
        flushHeld(false);
        return;
    }
    // What follows </body> or </html> goes on in the body where what came before them ended.
    state.tagBoundary = bodyEnd ? state.afterBoundary : style && !style->emptyMatters && closesBoundary(tag, false);
    flushTextSpace();
    const bool mayWait = on(SmallEndTags) && !keptHere && endTagMayWait(tree, tag, !machine.protectedText());
    tree.endTag(tag);
    if (mayWait) {
        state.hold = EndTail;
        state.keptAtEnd = endsAfterKept;
        return;
    }
    flushHeld(false);
}

void Filter::endTag() {
    state.textSinceTag = state.wordSinceTag = false;
    if (style) {
        if (!state.endTag)
            startTagDone();
        else
            state.afterBoundary = state.tagBoundary;
    }
    if (state.tagSpace && state.last != '/')
        state.tagSpace = false; // whitespace before ">" is not part of any attribute
    if (state.tagSpace)
        put(' ');
    state.tagSpace = false;
    put('>');
}

/// A byte inside a tag, past its name's first letter; `was` is the tokenizer's state before it.
void Filter::tagByte(std::uint8_t was, unsigned char c) {
    const std::uint8_t now = machine.state;
    if (was == safe::TagName && now == safe::TagName) {
        if (style)
            longNameByte(c);
        return put(static_cast<char>(c));
    }
    if (was >= safe::AttrValueDouble && was <= safe::AttrValueSingle)
        return put(static_cast<char>(c));
    if (isWhitespace(c)) {
        // Between attributes one space separates as well as a run; after "=" none is needed.
        state.tagSpace = state.tagSpace || was != safe::BeforeAttrValue;
        return;
    }
    if (now < safe::TagOpen || now > safe::AttrValueSingle) // the tag has ended
        return endTag();
    if (was == safe::BeforeAttrValue && (c == '"' || c == '\'')) {
        state.tagSpace = false;
        return startHold(Value, static_cast<char>(c));
    }
    if (c == '/' && now == safe::BeforeAttrName) {
        state.slashSpace = state.tagSpace;
        state.tagSpace = false;
        state.hold = Slash;
        return;
    }
    if (c == '=' && was == safe::AfterAttrName)
        state.tagSpace = false;
    if (state.tagSpace)
        put(' ');
    state.tagSpace = false;
    put(static_cast<char>(c));
}

/// Handles the byte while something is held; returns false when it is still to be read as usual.
bool Filter::held(unsigned char c) {
    switch (state.hold) {
    case None:
        return false;
    case Ampersand:
    case AmpDone:
        return heldReference(c);
    case Lt:
    case EndLt:
    case Name:
        return heldTagStart(c);
    case Bang:
    case BangDash:
    case CommentHead:
    case DropComment:
    case Doctype:
        return heldMarkup(c);
    case EndTail:
        return heldEndTag(c);
    case Value:
    case ValueEnd:
    case ValueSlash:
        return heldValue(c);
    case Slash:
        state.hold = None;
        return slashBefore(c, state.slashSpace);
    }
    return false;
}

bool Filter::heldReference(unsigned char c) {
    if (state.hold == AmpDone) {
        state.hold = None;
        if (ampersandMayStandAlone(c))
            put('&');
        else
            for (const char k : shortened[ampersandReference])
                put(k);
        return false;
    }
    holdByte(static_cast<char>(c));
    const std::string_view sofar(state.held, state.heldSize);
    for (std::size_t k = 0; k < std::size(shortened); ++k) {
        if (!shortened[k].starts_with(sofar))
            continue;
        if (sofar.size() < shortened[k].size())
            return true;
        state.heldSize = 0;
        state.hold = k == ampersandReference ? AmpDone : None;
        if (k != ampersandReference)
            put(shortenedTo[k]);
        return true;
    }
    --state.heldSize;
    flushHeld();
    return false;
}

/// "<", "</" and a tag's name, held until the name is known.
bool Filter::heldTagStart(unsigned char c) {
    const std::uint8_t now = machine.state;
    if (state.hold == Name) {
        if (now == safe::TagName) {
            if (machine.s.nameSize <= sizeof machine.s.name) {
                holdByte(static_cast<char>(c));
                return true;
            }
            nameDone(Other);
            return false;
        }
        nameDone(tagOf(machine.s.name, machine.s.nameSize));
        return state.hold == EndTail ? heldEndTag(c) : false;
    }
    if (now == safe::TagName) {
        state.endTag = state.hold == EndLt;
        state.hold = Name;
        holdByte(static_cast<char>(c));
        return true;
    }
    if (state.hold == Lt && (now == safe::EndTagOpen || now == safe::MarkupOpen)) {
        state.hold = now == safe::EndTagOpen ? EndLt : Bang;
        holdByte(static_cast<char>(c));
        return true;
    }
    if (state.hold == EndLt) {
        flushHeld();
        put(static_cast<char>(c));
        return true;
    }
    // "<" that starts no tag is text; "<?" starts server code, which may write text, or an XML
    // declaration, which the parser reads as a comment: which one, its next bytes say.
    state.textSinceTag = true;
    if (now == safe::Instruction)
        state.declarationHead = 1;
    else
        textSeen();
    flushHeld();
    if (now == safe::Data || now == safe::TagOpen)
        text(c); // read again in text, where it may start a tag
    else
        put(static_cast<char>(c)); // a processing instruction or other markup, kept
    return true;
}

/// Comments go (the tree but its comments is the same), conditional ones too (only Internet Explorer
/// up to 9 read them), except "<!--!" and "<!--#"; also those in pre and listing (one could bring a
/// line break to the start of a pre), after "<" or a reference's start in text, which would join
/// what follows, and after text in a table, where text joined with whitespace moves out of the
/// table together, or after text but whitespace in a link, where a second link makes the parser
/// rebuild the first around the text. `first` is the comment's first byte.
bool Filter::commentGoes(unsigned char first) const {
    return !keepComments && first != '!' && first != '#' &&
           !machine.protectedText() && state.last != '<' && !state.ampersandTail &&
           !(tree.inTable() && state.textSinceTag) && !(tree.inLink() && state.wordSinceTag);
}

/// "<!", "<!-", a comment's start and a comment that goes.
bool Filter::heldMarkup(unsigned char c) {
    const std::uint8_t now = machine.state;
    switch (state.hold) {
    case Bang:
    case BangDash:
        if (now == (state.hold == Bang ? safe::MarkupDash : safe::CommentStart)) {
            holdByte(static_cast<char>(c));
            state.hold = state.hold == Bang ? BangDash : CommentHead;
            return true;
        }
        // The doctype that sets the document's mode comes before the document; a later one is
        // ignored, and stays.
        if (state.hold == Bang && (c | 0x20) == 'd' && now == safe::Bogus && !state.documentStarted &&
            on(SmallDoctype)) {
            holdByte(static_cast<char>(c));
            state.hold = Doctype;
            return true;
        }
        flushHeld(); // a CDATA section or other markup declaration stays
        return false;
    case Doctype:
        if (now == safe::Bogus && state.heldSize + 2u <= sizeof state.held) {
            holdByte(static_cast<char>(c));
            return true;
        }
        if (now == safe::Data) {
            holdByte('>');
            state.heldSize = static_cast<std::uint16_t>(shortenDoctype(state.held, state.heldSize));
            flushHeld(false);
            return true;
        }
        flushHeld(); // too long to be one that shortens
        return false;
    case CommentHead:
        if (!commentGoes(c)) {
            flushHeld();
            put(static_cast<char>(c));
            return true;
        }
        // Whitespace before the comment waits for what follows it, with which it joins.
        state.heldSize = 0;
        state.hold = now == safe::Data ? None : DropComment;
        return true;
    default: // DropComment
        if (now == safe::Data)
            state.hold = None;
        return true;
    }
}

/// After the name of an end tag, or a start tag, that may go, up to its ">": whitespace goes with
/// it; anything else (an attribute) makes it stay.
bool Filter::heldEndTag(unsigned char c) {
    if (isWhitespace(c)) {
        state.tagSpace = true;
        return true;
    }
    if (c == '>') {
        // A plain tag: held until what follows shows whether it may go.
        state.tagSpace = false;
        holdByte('>');
        std::memcpy(state.endTagText, state.held, state.heldSize);
        state.endTagSize = static_cast<std::uint8_t>(state.heldSize);
        state.endTagName = state.tag;
        state.startTagHeld = !state.endTag;
        state.heldSize = 0;
        state.hold = None;
        if (state.endTag) {
            state.afterBoundary = state.tagBoundary;
        } else {
            state.textSinceTag = state.wordSinceTag = false;
            if (style)
                startTagDone();
        }
        return true;
    }
    flushHeld();
    return false;
}

/// A quoted value, held up to the byte after its closing quote, or the two after it when the first
/// is "/": then whether the quotes go is known.
bool Filter::heldValue(unsigned char c) {
    switch (state.hold) {
    case Value:
        if (machine.state == (state.held[0] == '"' ? safe::AttrValueDouble : safe::AttrValueSingle)) {
            if (state.heldSize > smallValueLimit) {
                if (style && (attributeIs("class") || attributeIs("id") || attributeIs("style")))
                    state.elementStyle |= StyleUnsure;
                flushHeld();
                return false;
            }
            holdByte(static_cast<char>(c));
            return true;
        }
        holdByte(static_cast<char>(c));
        state.hold = ValueEnd;
        return true;
    case ValueEnd:
        if (c == '/') {
            state.hold = ValueSlash;
            return true;
        }
        putValue(c);
        return false;
    default: // ValueSlash
        if (c == '>' && voidSlashGoes()) {
            putValue('>');
            endTag();
            return true;
        }
        putValue('/');
        return slashBefore(c, false);
    }
}

/// The byte after a "/" in a tag, the "/" not yet written.
bool Filter::slashBefore(unsigned char c, bool spaceBefore) {
    if (c == '>' && voidSlashGoes()) {
        endTag();
        return true;
    }
    if (spaceBefore)
        put(' ');
    put('/');
    if (c == '>' && !state.endTag && (state.tag == Svg || state.tag == Math) && tree.inForeignContent())
        tree.endTag(state.tag); // "<svg/>" opens and closes
    return false;
}

// ---- What the page's style sheets say (where FilterOptions::style is known)

/// Whether whitespace in text here may show: in pre and listing, or inside an element that CSS may
/// make show it.
bool Filter::whitespaceShows() const {
    return machine.protectedText() || (style && tree.showsWhitespace());
}

/// Text that is not whitespace: a line box goes on.
void Filter::textSeen() {
    state.wordSinceTag = true;
    state.documentStarted = state.bodyStarted = true;
    state.droppedBreak = false;
    state.afterBoundary = false;
    tree.text();
}

/// Whether the end tag of `tag`, just named, closes an element that ends a line box: the element
/// opened last (past what the parser implied), followed, with its box as the HTML defaults have it.
bool Filter::closesBoundary(std::uint8_t tag, bool inside) const {
    return tree.followed() && !tree.inForeignContent() && tree.boundaryBelowImplied(tag, inside);
}

/// A tag's name is known: what the last one's attributes said is forgotten.
void Filter::tagNamed(std::uint8_t tag) {
    state.elementStyle = 0;
    state.classSize = state.idSize = 0;
    state.attrNameSize = 0;
    state.tagNameSize = 0;
    if (tag != Other)
        return;
    // A name the filter does not know: its first bytes are the tokenizer's, in lower case; the
    // rest come to longNameByte.
    const std::size_t size = std::min<std::size_t>(machine.s.nameSize, sizeof machine.s.name);
    std::memcpy(state.tagName, machine.s.name, size);
    state.tagNameSize = static_cast<std::uint8_t>(size);
}

void Filter::longNameByte(unsigned char c) {
    if (state.tagNameSize < sizeof state.tagName)
        state.tagName[state.tagNameSize] = static_cast<char>(lowerCase(c));
    state.tagNameSize += state.tagNameSize <= sizeof state.tagName;
}

/// A byte of an unquoted value, or the byte after one (`was` the tokenizer's state before it).
void Filter::unquotedByte(std::uint8_t was, unsigned char c) {
    if (was != safe::AttrValueUnquoted)
        state.valueSize = 0;
    if (machine.state == safe::AttrValueUnquoted)
        return unquotedBytes(reinterpret_cast<const char*>(&c), 1);
    noteValue({state.valueText, std::min<std::size_t>(state.valueSize, smallValueLimit + 1)});
}

void Filter::unquotedBytes(const char* p, std::size_t n) {
    // Beyond the room the value only counts as too long (valueSize stops at one past the limit).
    if (state.valueSize < sizeof state.valueText)
        std::memcpy(state.valueText + state.valueSize, p, std::min(n, sizeof state.valueText - state.valueSize));
    state.valueSize = static_cast<std::uint8_t>(std::min<std::size_t>(state.valueSize + n, smallValueLimit + 1));
}

/// An attribute's value, as written: the class, id and style values are kept for the start tag's
/// end; the first of each counts, as the parser keeps it.
void Filter::noteValue(std::string_view value) {
    const bool classes = attributeIs("class");
    const bool id = attributeIs("id");
    if (!classes && !id && !attributeIs("style"))
        return;
    if (value.size() > smallValueLimit || value.find('&') != std::string_view::npos) {
        state.elementStyle |= StyleUnsure;
        return;
    }
    if (classes || id) {
        std::uint8_t& size = classes ? state.classSize : state.idSize;
        if (size == 0) {
            std::memcpy(classes ? state.classText : state.idText, value.data(), value.size());
            size = static_cast<std::uint8_t>(value.size());
        }
        return;
    }
    const DeclarationFacts facts = readDeclarations(value);
    state.elementStyle |= (facts.showsWhitespace ? StyleShows : 0) | (facts.boxChanged ? StyleBox : 0) |
                          (facts.edgesChanged ? StyleEdges : 0);
}

/// A start tag has ended: what its element is, as the page's style sheets and its attributes say.
void Filter::startTagDone() {
    attributeNamed();
    const std::uint8_t tag = state.tag;
    const std::string_view name = tag != Other ? tagNames[tag] : std::string_view(state.tagName, state.tagNameSize);
    const std::string_view classes(state.classText, state.classSize);
    const std::string_view id(state.idText, state.idSize);
    // A hidden element may match "[hidden]" rules, which the style sheets leave to this.
    const bool unsure = (state.elementStyle & (StyleUnsure | StyleHidden)) || state.tagNameSize > sizeof state.tagName;
    const bool rawText = machine.state != safe::Data;
    const bool followed = tree.followed() && !tree.inForeignContent();
    const bool opened = followed && !voidElements.has(tag) && !rawText && tree.current() == tag;
    const std::uint64_t around = tree.ancestorContexts(opened);
    const bool shows = (state.elementStyle & StyleShows) ||
                       (!style->showsWhitespace.empty() &&
                        (unsure || style->showsWhitespace.matches(name, classes, id, around)));
    const bool boxChanged = (state.elementStyle & StyleBox) || unsure ||
                            style->boxChanged.matches(name, classes, id, around);
    if (rawText)
        state.scriptShown = boxChanged; // a script or style element that CSS displays is a box
    if (opened) {
        // Its outside (what comes after its end tag) and its inside (after its start tag, before its
        // end tag) each start and end lines where CSS leaves them as the defaults have them.
        const bool block = blockBoxes.has(tag);
        const bool inside = block && !unsure && !(state.elementStyle & StyleEdges) &&
                            !style->edgesChanged.matches(name, classes, id, around) &&
                            !(tag == Li && style->markersInside);
        tree.markCurrent(shows, block && !boxChanged, inside,
                         unsure ? ElementKeys::anyContext : style->contexts.matching(name, classes, id));
        state.afterBoundary = inside;
        return;
    }
    // Where the element is not followed, where it ends is not known. Whitespace in a void element
    // or raw text is none that shows.
    if (shows && !voidElements.has(tag) && !rawText)
        tree.showEverywhere();
    const bool inHead = followed && tree.current() == Head;
    // A br ends a line, an hr is a block, a col part of a table; a void element in the head, or a
    // script, style, link or meta element that CSS leaves undisplayed, shows nothing, and leaves
    // the line where it was.
    if (followed && (tag == Br || tag == Hr || tag == Col) && !boxChanged)
        state.afterBoundary = true;
    else if (inHead)
        state.afterBoundary = true;
    else if (!(undisplayed.has(tag) && !boxChanged))
        state.afterBoundary = false;
}

/// The end tag of a raw-text element: as any end tag in the head; a script or style element that
/// CSS leaves undisplayed leaves the line where it was.
void Filter::rawTextEnded() {
    const bool undisplayedHere = (state.tag == Script || state.tag == Style) && !state.scriptShown;
    state.tagBoundary = undisplayedHere ? state.afterBoundary
                                        : tree.followed() && tree.current() == Head && !tree.inForeignContent();
}

void Filter::finish() {
    if (state.holding)
        keepBlock(); // the page ended inside the element: the rest of it stays as it is
    flushTextSpace(true); // before anything held, which came after it
    switch (state.hold) {
    case AmpDone:
        put('&');
        break;
    case CommentHead:
        if (keepComments)
            flushHeld();
        break;
    case Slash:
        if (state.slashSpace)
            put(' ');
        put('/');
        break;
    case ValueSlash:
        flushHeld();
        put('/');
        break;
    default:
        flushHeld();
        break;
    }
    state.heldSize = 0;
    state.hold = None;
    if (state.tagSpace)
        put(' ');
    state.tagSpace = false;
    // At the end of the page every open element ends: the held end tag goes, but a </body> or
    // </html> that stayed for the one before it. So does an empty html, head or body's start tag; an
    // empty column group's stays.
    if (state.endTagSize && (state.startTagHeld ? state.endTagName == Colgroup : state.keptAtEnd))
        keepEndTag();
    state.keptAtEnd = false;
    state.endTagSize = 0;
    // (Not where nothing was written: the parser ignores whitespace before the document.)
    if (state.droppedBreak && state.last != '\n' && state.last != 0)
        write('\n');
    state.droppedBreak = false;
}

} // namespace

} // namespace shrinkle::crunch::small
