#include "window/TextBox.h"

#include <QMimeData>
#include <QTextCursor>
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
    Lines lines = split(text);
    settingText_ = true;
    setPlainText(lines.shown);
    settingText_ = false;
    lines_ = {document()->toRawText(), std::move(lines.breaks)};
    // Setting the text clears the document's undo history.
    history_ = {stepOf(lines_)};
    text_ = text;
    emit changed();
}

TextBox::Lines TextBox::split(const QString& text) {
    // Every line break becomes one paragraph separator, so that the document's separators and the
    // breaks match one to one.
    Lines lines;
    lines.shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!endsLine(text[i])) {
            lines.shown += text[i];
            continue;
        }
        const qsizetype length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        lines.breaks.append(text.sliced(i, length));
        lines.shown += QChar::ParagraphSeparator;
        i += length - 1;
    }
    return lines;
}

QMimeData* TextBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(joined(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void TextBox::insertFromMimeData(const QMimeData* source) {
    inserting_ = split(source->text()).breaks;
    QPlainTextEdit::insertFromMimeData(source);
    inserting_.clear();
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

    QString text = joined(0, lines_.shown.size());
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

    const qsizetype first = separatorsIn(QStringView(old).first(prefix));
    const qsizetype removed = separatorsIn(QStringView(old).sliced(prefix, oldSize - suffix - prefix));
    const qsizetype added = separatorsIn(QStringView(now).sliced(prefix, newSize - suffix - prefix));
    // Typed line breaks are LFs; pasted ones keep their bytes when the edit added as many line
    // breaks as the pasted text holds.
    const QStringList inserted =
        added == inserting_.size() ? inserting_ : QStringList(added, QStringLiteral("\n"));
    return lines_.breaks.first(first) + inserted + lines_.breaks.sliced(first + removed);
}

QString TextBox::joined(qsizetype from, qsizetype to) const {
    QString text;
    text.reserve(to - from + lines_.breaks.size());
    qsizetype next = separatorsIn(QStringView(lines_.shown).first(from));
    for (QChar c : QStringView(lines_.shown).sliced(from, to - from)) {
        if (isSeparator(c))
            text += lines_.breaks.value(next++, QStringLiteral("\n"));
        else
            text += c;
    }
    return text;
}

} // namespace shrinkle::window
