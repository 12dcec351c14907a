#include "window/TextBox.h"

#include <QTextDocument>

#include <algorithm>

namespace shrinkle::window {

namespace {

// The characters QTextCursor::insertText turns into a new paragraph (a CR LF pair makes one).
constexpr char16_t beginningOfFrame = 0xFDD0;
constexpr char16_t endOfFrame = 0xFDD1;

bool startsParagraph(QChar c) {
    return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator ||
           c == beginningOfFrame || c == endOfFrame;
}

/// How the document separates lines: paragraphs, and line separators from Shift+Enter.
bool isSeparator(QChar c) {
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

qsizetype separatorsIn(QStringView text) {
    return std::count_if(text.begin(), text.end(), isSeparator);
}

} // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &TextBox::onEdited);
}

void TextBox::setText(const QString& text) {
    if (text == text_)
        return;
    // Every line break goes to the document as one paragraph separator, so that the separators
    // and `breaks_` match one to one.
    QString shown;
    shown.reserve(text.size());
    breaks_.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!startsParagraph(text[i])) {
            shown += text[i];
            continue;
        }
        const qsizetype length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        breaks_.append(text.sliced(i, length));
        shown += QChar::ParagraphSeparator;
        i += length - 1;
    }
    settingText_ = true;
    setPlainText(shown);
    settingText_ = false;
    shown_ = document()->toRawText();
    text_ = text;
    emit changed();
}

void TextBox::onEdited() {
    if (settingText_)
        return;
    const QString now = document()->toRawText();
    // The edited stretch: what lies between the common start and the common end of the old and
    // the new text.
    const qsizetype oldSize = shown_.size();
    const qsizetype newSize = now.size();
    const qsizetype shorter = std::min(oldSize, newSize);
    qsizetype prefix = 0;
    while (prefix < shorter && shown_[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && shown_[oldSize - 1 - suffix] == now[newSize - 1 - suffix])
        ++suffix;
    // Between like characters the stretch could sit further left: where two like line breaks
    // stand together, the cursor, which ends where the edit ended, tells which one went.
    const qsizetype cursor = textCursor().position();
    while (prefix > 0 && newSize - suffix > cursor && shown_[prefix - 1] == shown_[oldSize - 1 - suffix] &&
           now[prefix - 1] == now[newSize - 1 - suffix]) {
        --prefix;
        ++suffix;
    }

    const qsizetype first = separatorsIn(QStringView(shown_).first(prefix));
    const qsizetype removed = separatorsIn(QStringView(shown_).sliced(prefix, oldSize - suffix - prefix));
    const qsizetype added = separatorsIn(QStringView(now).sliced(prefix, newSize - suffix - prefix));
    breaks_.remove(first, removed);
    breaks_.insert(first, added, QStringLiteral("\n"));
    shown_ = now;

    QString text = joined();
    if (text == text_)
        return;
    text_ = std::move(text);
    emit changed();
}

QString TextBox::joined() const {
    QString text;
    text.reserve(shown_.size() + breaks_.size());
    qsizetype next = 0;
    for (QChar c : shown_) {
        if (isSeparator(c))
            text += breaks_.value(next++, QStringLiteral("\n"));
        else
            text += c;
    }
    return text;
}

} // namespace shrinkle::window
