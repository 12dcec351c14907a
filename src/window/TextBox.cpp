#include "window/TextBox.h"

#include <QTextDocument>

namespace shrinkle::window {

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &TextBox::onEdited);
}

void TextBox::setText(const QString& text) {
    if (text == text_)
        return;
    settingText_ = true;
    setPlainText(text);
    settingText_ = false;
    text_ = text;
    emit changed();
}

void TextBox::onEdited() {
    if (settingText_)
        return;
    // The document keeps typed line breaks as paragraph or line separators.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    if (text == text_)
        return;
    text_ = text;
    emit changed();
}

} // namespace shrinkle::window
