#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace shrinkle::window {

/// A multi-line text box that keeps its text exactly as it was set and reports a change only when
/// the text has become different. The document shows every line break (CR LF, a lone CR, a lone
/// LF) as a new line; the box remembers which bytes each one stands for, so editing elsewhere
/// leaves them as they were, and undo and redo bring back the ones they were. A line break typed
/// with Enter is an LF; copied, pasted and dragged text keeps its own.
class TextBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextBox(QWidget* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);

signals:
    void changed();

protected:
    /// Copied or dragged text carries its own line breaks.
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    /// The document's text, line breaks as separators, and the line break each separator stands
    /// for, in order.
    struct Lines {
        QString shown;
        QStringList breaks;
    };

    /// A step of the document's undo history: its text, known by size and hash (the whole text
    /// each step would grow with every edit), and its line breaks, restored when undo or redo
    /// brings that text back.
    struct Step {
        qsizetype size = -1;
        std::size_t hash = 0;
        QStringList breaks;
    };
    static Step stepOf(const Lines& lines);
    /// `text` as the document takes it: one paragraph separator for each line break.
    static Lines split(const QString& text);

    void onEdited();
    /// The line breaks of `now`, the document's text after an edit of `lines_.shown`.
    QStringList breaksAfterEdit(const QString& now) const;
    /// The document's text from `from` to `to` with each separator replaced by its line break.
    QString joined(qsizetype from, qsizetype to) const;

    QString text_;
    Lines lines_;
    QList<Step> history_;
    /// The line breaks of the text being pasted or dropped, while it is.
    QStringList inserting_;
    bool settingText_ = false;
};

} // namespace shrinkle::window
