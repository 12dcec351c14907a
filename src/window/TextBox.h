#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace shrinkle::window {

/// A multi-line text box that keeps its text exactly as it was set and reports a change only when
/// the text has become different. The document shows every line break (CR LF, a lone CR, a lone
/// LF) as a new line; the box remembers which bytes each one stands for, so editing elsewhere
/// leaves them as they were. A line break typed with Enter is an LF.
class TextBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextBox(QWidget* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);

signals:
    void changed();

private:
    void onEdited();
    /// The document's text with each separator replaced by its line break.
    QString joined() const;

    QString text_;
    /// The document's text at the last change, line breaks as separators.
    QString shown_;
    /// The line break each separator of `shown_` stands for, in order.
    QStringList breaks_;
    bool settingText_ = false;
};

} // namespace shrinkle::window
