#pragma once

#include <QPlainTextEdit>

namespace shrinkle::window {

/// A multi-line text box that keeps its text exactly as it was set (a lone CR stays a CR) and
/// reports a change only when the text has become different.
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

    QString text_;
    bool settingText_ = false;
};

} // namespace shrinkle::window
