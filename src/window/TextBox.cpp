#include "window/TextBox.h"

#include <QTextDocument>

#include <algorithm>

namespace shrinkle::window {

namespace {

constexpr char16_t beginningOfFrame = 0xFDD0;
constexpr char16_t endOfFrame = 0xFDD1;

/// What ends a line of a text: the characters QTextCursor::insertText turns into a new paragraph
/// (a CR LF pair makes one), and the line separator.
bool endsLine(QChar c) {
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
    // and the breaks match one to one.
    QString shown;
    shown.reserve(text.size());
    QStringList breaks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!endsLine(text[i])) {
            shown += text[i];
            continue;
        }
        const qsizetype length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        breaks.append(text.sliced(i, length));
        shown += QChar::ParagraphSeparator;
        i += length - 1;
    }
    settingText_ = true;
    setPlainText(shown);
    settingText_ = false;
    lines_ = {document()->toRawText(), std::move(breaks)};
    // Setting the text clears the document's undo history.
    history_ = {stepOf(lines_)};
    text_ = text;
    emit changed();
}

void TextBox::onEdited() {
    if (settingText_)
        return;
    const QString now = document()->toRawText();
    const qsizetype step = document()->availableUndoSteps();
    if (step < history_.size() && history_[step].size == now.size() && history_[step].hash == qHash(now)) {
        lines_ = {now, history_[step].breaks};
    } else {
        lines_ = {now, breaksAfterEdit(now)};
        // A new edit ends whatever redo could have brought back.
        history_.resize(step + 1);
        history_[step] = stepOf(lines_);
    }

    QString text = joined();
    if (text == text_)
        return;
    text_ = std::move(text);
    emit changed();
}

TextBox::Step TextBox::stepOf(const Lines& lines) {
    return {lines.shown.size(), qHash(lines.shown), lines.breaks};
}

QStringList TextBox::breaksAfterEdit(const QString& now) const {
    // The edited stretch: what lies between the common start and the common end of the old and
    // the new text.
    const QString& old = lines_.shown;
    const qsizetype oldSize = old.size();
    const qsizetype newSize = now.size();
    const qsizetype shorter = std::min(oldSize, newSize);
    qsizetype prefix = 0;
    while (prefix < shorter && old[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && old[oldSize - 1 - suffix] == now[newSize - 1 - suffix])
        ++suffix;
    // Between like characters the stretch could sit further left: where two like line breaks
    // stand together, the cursor, which ends where the edit ended, tells which one went.
    const qsizetype cursor = textCursor().position();
    while (prefix > 0 && newSize - suffix > cursor && old[prefix - 1] == old[oldSize - 1 - suffix] &&
           now[prefix - 1] == now[newSize - 1 - suffix]) {
        --prefix;
        ++suffix;
    }

    QStringList breaks = lines_.breaks;
    const qsizetype first = separatorsIn(QStringView(old).first(prefix));
    breaks.remove(first, separatorsIn(QStringView(old).sliced(prefix, oldSize - suffix - prefix)));
    breaks.insert(first, separatorsIn(QStringView(now).sliced(prefix, newSize - suffix - prefix)),
                  QStringLiteral("\n"));
    return breaks;
}

QString TextBox::joined() const {
    QString text;
    text.reserve(lines_.shown.size() + lines_.breaks.size());
    qsizetype next = 0;
    for (QChar c : lines_.shown) {
        if (isSeparator(c))
            text += lines_.breaks.value(next++, QStringLiteral("\n"));
        else
            text += c;
    }
    return text;
}

} // namespace shrinkle::window
