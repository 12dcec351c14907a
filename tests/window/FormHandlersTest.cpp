// What the window does when used: page switching, the pressed look of the menu pictures, the path
// boxes and Crunch Now, Browse and Save As, a real crunch, a failed one, and Exit.

#include "EventCounter.h"
#include "WindowHarness.h"
#include "support/ExpectedTitle.h"

#include "window/CheckBox.h"
#include "window/PictureBox.h"
#include "window/TextBox.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

using shrinkle::window::BorderStyle;
using shrinkle::window::CheckBox;
using shrinkle::window::PictureBox;
using shrinkle::window::TextBox;

namespace {

// The window title with no status after it. Tests add " -=[ ..." status texts to it and expect the
// window to come back to exactly this.
const QString plainTitle = QString::fromLatin1(shrinkle::test::expectedTitle);

// Returns a file's whole contents. If the file can't be opened it returns the marker
// "<unreadable>" instead, so a missing output file shows up in a failed comparison and is not
// confused with an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Writes a test input file. QVERIFY and QCOMPARE only return from this helper, so a failed write
// marks the test as failed while the caller carries on.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class FormHandlersTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. A fresh harness means no preset dialog
    // name, recorded use or whileShown hook carries over from an earlier test. The files page is
    // shown first, so each test starts with page 0 visible.
    void init() {
        harness_ = std::make_unique<WindowHarness>();
        h().showFilesPage();
    }
    // Destroys the harness after each test, which takes the window and its fakes with it.
    void cleanup() { harness_.reset(); }

    void pagesAfterClicks_data();
    void pagesAfterClicks();
    void clickOnShownPageChangesNothing();
    void menuBorderWhilePressed_data();
    void menuBorderWhilePressed();
    void crunchNowFollowsPathBoxes_data();
    void crunchNowFollowsPathBoxes();
    void browseAndSaveAsShareOneDialog();
    void longPathsAreKeptWhole();
    void commentChangeResetsTitle();
    void commentBoxKeepsTextExactly();
    void editingKeepsEachLineBreak_data();
    void editingKeepsEachLineBreak();
    void crunchNowWritesOutput();
    void onlyCheckedOptionsApply_data();
    void onlyCheckedOptionsApply();
    void missingInputShowsError();
    void exitEndsAtOnceLeavingNoWorkingFile();

private:
    WindowHarness& h() { return *harness_; }
    // These look children up by the object names the window gives them. The accessors are called
    // again each time rather than stored, because each test has its own harness.
    QLineEdit* input() { return h().child<QLineEdit>("txt_inFilename"); }
    QLineEdit* output() { return h().child<QLineEdit>("txt_outFilename"); }
    QPushButton* crunchNow() { return h().child<QPushButton>("btn_main_3"); }
    // Collects the indices of the visible frames among the four pages. Comparing a list, rather
    // than one index, makes "two pages shown" or "none shown" show up in the failure message.
    QList<int> shownPages() {
        QList<int> shown;
        for (int i = 0; i < 4; ++i)
            if (h().child(QString("fra_frame_%1").arg(i))->isVisible())
                shown.append(i);
        return shown;
    }
    // The third option must stay both hidden and disabled whatever the user does. isHidden checks
    // the widget's own hidden flag, so the check holds even while the options page is not the
    // current one.
    void verifyHiddenOptionStaysHidden() {
        QWidget* option = h().child("chk_options_2");
        QVERIFY(option->isHidden());
        QVERIFY(!option->isEnabled());
    }
    std::unique_ptr<WindowHarness> harness_;
};

// Each row is a sequence of menu clicks. "none" checks only the starting state, and "repeats"
// clicks the already shown page again.
void FormHandlersTest::pagesAfterClicks_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::newRow("none") << QList<int>{};
    QTest::newRow("each once") << QList<int>{1, 2, 3, 0};
    QTest::newRow("repeats") << QList<int>{3, 3, 1, 1, 1, 2};
    QTest::newRow("back and forth") << QList<int>{2, 0, 2, 0, 3};
}

// After every click exactly the clicked page is shown. For example, in "repeats" the second click
// on 3 still leaves {3}.
void FormHandlersTest::pagesAfterClicks() {
    QFETCH(QList<int>, clicks);
    QCOMPARE(shownPages(), QList<int>{0});
    for (int page : clicks) {
        QTest::mouseClick(h().child(QString("pic_menu_%1").arg(page)), Qt::LeftButton);
        QCOMPARE(shownPages(), QList<int>{page});
        verifyHiddenOptionStaysHidden();
    }
}

void FormHandlersTest::clickOnShownPageChangesNothing() {
    // The first click makes page 2 current. The counters are installed only afterwards, so they
    // count just the events caused by the second, redundant click.
    QTest::mouseClick(h().child("pic_menu_2"), Qt::LeftButton);
    // Shown or hidden.
    std::vector<std::unique_ptr<EventCounter>> counters;
    // All four frames are watched, so a hide-and-show flicker of page 2, or a brief show of any
    // other page, would be counted. The unique_ptrs keep each filter alive until the test ends.
    for (int i = 0; i < 4; ++i)
        counters.push_back(std::make_unique<EventCounter>(h().child(QString("fra_frame_%1").arg(i)),
                                                          std::initializer_list{QEvent::Show, QEvent::Hide}));
    QTest::mouseClick(h().child("pic_menu_2"), Qt::LeftButton);
    for (const auto& counter : counters)
        QCOMPARE(counter->count, 0);
    QCOMPARE(shownPages(), QList<int>{2});
}

void FormHandlersTest::menuBorderWhilePressed_data() {
    // Every mouse button, not only the left one, must give the pressed look.
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

// For each menu picture, the geometry is taken before the press so that the release can be
// compared with it exactly. adjusted(0, 0, d, d) moves only the bottom-right corner. With a border
// width of 1, for example, a 40×40 box at the same top-left would become 42×42.
void FormHandlersTest::menuBorderWhilePressed() {
    QFETCH(Qt::MouseButton, button);
    for (int i = 0; i < 4; ++i) {
        auto* menu = h().child<PictureBox>(QString("pic_menu_%1").arg(i));
        const QRect released = menu->geometry();
        QTest::mousePress(menu, button);
        QCOMPARE(menu->borderStyle(), BorderStyle::FixedSingle);
        // The picture sits inside the border, so the box grows by it: it looks pushed in.
        QCOMPARE(menu->geometry(),
                 released.adjusted(0, 0, 2 * PictureBox::borderWidth, 2 * PictureBox::borderWidth));
        QTest::mouseRelease(menu, button);
        QCOMPARE(menu->borderStyle(), BorderStyle::None);
        QCOMPARE(menu->geometry(), released);
    }
}

// Crunch Now is enabled only when both path boxes hold something. The "blanks count" row shows
// that spaces are not trimmed away before this test.
void FormHandlersTest::crunchNowFollowsPathBoxes_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("input only") << "page.html"
                                << "" << false;
    QTest::newRow("output only") << ""
                                 << "out.html" << false;
    QTest::newRow("both filled") << "page.html"
                                 << "out.html" << true;
    QTest::newRow("blanks count") << " "
                                  << "  " << true;
}

void FormHandlersTest::crunchNowFollowsPathBoxes() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(bool, enabled);
    // The text is typed key by key, as a user would, so the window reacts to each edit.
    QTest::keyClicks(input(), in);
    QTest::keyClicks(output(), out);
    QCOMPARE(crunchNow()->isEnabled(), enabled);
    // Rows that end disabled are done; the clearing loop below needs both boxes filled to begin
    // with.
    if (!enabled)
        return;
    // Clearing either box disables it at once; one character back enables it again.
    for (QLineEdit* box : {input(), output()}) {
        const QString kept = box->text();
        // Select all, then Delete, empties the box through the keyboard rather than through
        // setText.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QVERIFY(!crunchNow()->isEnabled());
        QTest::keyClicks(box, "x");
        QVERIFY(crunchNow()->isEnabled());
        // Restores the box so that the next box in the loop is tested while this one is filled
        // again.
        box->setText(kept);
    }
}

// btn_main_0 is Browse (an open dialog) and btn_main_1 is Save As (a save dialog). Both use the
// one FakeFileDialog, whose file name stays from one use to the next unless a new name is preset.
void FormHandlersTest::browseAndSaveAsShareOneDialog() {
    h().dialog().setNextFileName("/data/page.html");
    QTest::mouseClick(h().child("btn_main_0"), Qt::LeftButton);
    QCOMPARE(input()->text(), QStringLiteral("/data/page.html"));

    // Cancelled: the box still gets the dialog's file name, carried over from Browse.
    QTest::mouseClick(h().child("btn_main_1"), Qt::LeftButton);
    QCOMPARE(output()->text(), QStringLiteral("/data/page.html"));
    // Both boxes are now filled, so Crunch Now is enabled without any typing.
    QVERIFY(crunchNow()->isEnabled());

    h().dialog().setNextFileName("/data/small.html");
    QTest::mouseClick(h().child("btn_main_1"), Qt::LeftButton);
    QCOMPARE(output()->text(), QStringLiteral("/data/small.html"));

    const QList<FakeFileDialog::Use> uses = h().dialog().uses();
    QCOMPARE(uses.size(), 3);
    QCOMPARE(uses[0].save, false);
    // The first use shows an empty name because nothing had been chosen yet.
    QCOMPARE(uses[0].fileNameShown, QString());
    QCOMPARE(uses[1].save, true);
    // Save As came up with the name Browse had chosen, which is why the cancelled Save As filled
    // the output box.
    QCOMPARE(uses[1].fileNameShown, QStringLiteral("/data/page.html"));
    QCOMPARE(uses[2].save, true);
    // Save As never touches the input box.
    QCOMPARE(input()->text(), QStringLiteral("/data/page.html"));

    // A chosen file replaces whatever status was showing.
    h().form().setWindowTitle(plainTitle + " -=[ Crunch Time: 3 seconds");
    // A status is set first so the check can see that Browse puts the plain title back.
    h().dialog().setNextFileName("/data/other.html");
    QTest::mouseClick(h().child("btn_main_0"), Qt::LeftButton);
    QCOMPARE(h().form().windowTitle(), plainTitle);
}

void FormHandlersTest::longPathsAreKeptWhole() {
    // Longer than a line edit's usual limit of 32767 characters.
    const QString deep = "/data/" + QString("folder/").repeated(6000) + "page.html";
    h().dialog().setNextFileName(deep);
    QTest::mouseClick(h().child("btn_main_0"), Qt::LeftButton);
    QTest::mouseClick(h().child("btn_main_1"), Qt::LeftButton);
    QCOMPARE(input()->text(), deep);
    QCOMPARE(output()->text(), deep);
    // One more typed character must still be accepted after the long path, so the box may not have
    // a length limit that stops it.
    QTest::keyClicks(output(), "x");
    QCOMPARE(output()->text(), deep + "x");
}

void FormHandlersTest::commentChangeResetsTitle() {
    // Shows the comments page so that the comment box can get the typed keys.
    QTest::mouseClick(h().child("pic_menu_1"), Qt::LeftButton);
    h().form().setWindowTitle(plainTitle + " -=[ Crunch Time: 3 seconds");
    auto* comment = h().child<TextBox>("txt_commenttop");
    QTest::keyClicks(comment, "x");
    // Typing in the comment box puts the plain title back, dropping the old crunch status.
    QCOMPARE(h().form().windowTitle(), plainTitle);
    QCOMPARE(comment->text(), QStringLiteral("x"));
    // Nothing else changes: the path boxes and Crunch Now are left alone.
    QVERIFY(!crunchNow()->isEnabled());
    QVERIFY(input()->text().isEmpty());
}

// TextBox emits changed only when the text really changes. Setting the same text, or empty over
// empty, emits nothing.
void FormHandlersTest::commentBoxKeepsTextExactly() {
    auto* comment = h().child<TextBox>("txt_commenttop");
    QSignalSpy changed(comment, &TextBox::changed);
    // The stock comment has LF followed by CR, the reverse of CR LF. text() must give back that
    // order untouched.
    const QString stock =
        QStringLiteral("HTML compressed with Shrinkle\n\rAre you planning to steal my code?");
    comment->setText(stock);
    QCOMPARE(comment->text(), stock);
    QCOMPARE(changed.count(), 1);
    // The same text again is no change.
    comment->setText(stock);
    QCOMPARE(changed.count(), 1);
    comment->setText(QString());
    QCOMPARE(changed.count(), 2);
    comment->setText(QString());
    QCOMPARE(changed.count(), 2);
}

// Positions count each break as one character, so a CR LF pair is one position. In the mixed text,
// "line1" is 0–4, its break is 5, "line2" is 6–10, the lone CR is 11 and "line3" starts at 12.
// Position 8 therefore falls after "li", which gives "liXne2".
void FormHandlersTest::editingKeepsEachLineBreak_data() {
    QTest::addColumn<QString>("comment");
    QTest::addColumn<int>("anchor");   // where a selection starts; -1: no selection
    QTest::addColumn<int>("position"); // the cursor, counting each line break as one; -1: the end
    // \b Backspace, \x7f Delete, \n Enter, \x1a undo (Ctrl+Z), \x19 redo (Ctrl+Y), \x03 copy (Ctrl+C),
    // \x16 paste (Ctrl+V; "P\r\nQ\rR" until something is copied), anything else typed
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    const QString mixed = QStringLiteral("line1\r\nline2\rline3");
    // In the stock text the head is 29 characters long, so the LF is position 29 and the CR is 30,
    // and the tail starts at 31. Anchor 29 with position 31 selects both breaks.
    const QString stock =
        QStringLiteral("HTML compressed with Shrinkle\n\rAre you planning to steal my code?");
    const QString stockHead = QStringLiteral("HTML compressed with Shrinkle");
    const QString stockTail = QStringLiteral("Are you planning to steal my code?");
    // Typed at the end.
    QTest::newRow("CR LF and lone CR") << mixed << -1 << -1 << "X" << mixed + "X";
    QTest::newRow("stock comment, LF CR") << stock << -1 << -1 << "X" << stock + "X";
    QTest::newRow("lone LF") << "a\nb" << -1 << -1 << "X"
                             << "a\nbX";
    QTest::newRow("lone CR") << "a\rb" << -1 << -1 << "X"
                             << "a\rbX";
    QTest::newRow("break at the very end") << "a\r\n"
                                           << -1 << -1 << "X"
                                           << "a\r\nX";
    QTest::newRow("Unicode line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029c") << -1 << -1 << "X" << QStringLiteral("a\u2028b\u2029cX");
    // In the middle.
    QTest::newRow("typed inside a line") << mixed << -1 << 8 << "X"
                                         << "line1\r\nliXne2\rline3";
    QTest::newRow("typed at a line's start") << mixed << -1 << 12 << "X"
                                             << "line1\r\nline2\rXline3";
    QTest::newRow("typed at the start") << mixed << -1 << 0 << "X"
                                        << "Xline1\r\nline2\rline3";
    QTest::newRow("Enter adds an LF") << mixed << -1 << 8 << "\n"
                                      << "line1\r\nli\nne2\rline3";
    QTest::newRow("Enter at the start") << "a\r\nb" << -1 << 0 << "\n"
                                        << "\na\r\nb";
    QTest::newRow("Enter then Backspace") << "a\r\nb" << -1 << 1 << "\n\b"
                                          << "a\r\nb";
    QTest::newRow("Backspace joins at a CR") << mixed << -1 << 12 << "\b"
                                             << "line1\r\nline2line3";
    QTest::newRow("Delete joins at a CR LF") << mixed << -1 << 5 << "\x7f"
                                             << "line1line2\rline3";
    QTest::newRow("Backspace of the LF of LF CR")
        << stock << -1 << 30 << "\b" << stockHead + "\r" + stockTail;
    QTest::newRow("Delete of the CR of LF CR") << stock << -1 << 30 << "\x7f" << stockHead + "\n" + stockTail;
    QTest::newRow("Backspace of the CR of LF CR")
        << stock << -1 << 31 << "\b" << stockHead + "\n" + stockTail;
    QTest::newRow("undo brings a CR back") << mixed << -1 << 12 << "\b\x1a" << mixed;
    QTest::newRow("undo brings CR LF back") << mixed << -1 << 5 << "\x7f\x1a" << mixed;
    QTest::newRow("undo brings CR LF back, redo takes it again") << mixed << -1 << 5 << "\x7f\x1a\x19"
                                                                 << "line1line2\rline3";
    QTest::newRow("undo of typing") << stock << -1 << 31 << "XY\x1a" << stock;
    QTest::newRow("undo of Enter over a selection") << stock << 29 << 31 << "\n\x1a" << stock;
    QTest::newRow("pasted text keeps its own breaks") << mixed << -1 << 8 << "\x16"
                                                      << "line1\r\nliP\r\nQ\rRne2\rline3";
    // Anchor 3 to position 14 selects "e1", the CR LF, "line2", the CR and "li". The paste
    // replaces them, leaving "lin" + paste + "ne3".
    QTest::newRow("pasted over a selection across breaks") << mixed << 3 << 14 << "\x16"
                                                           << "linP\r\nQ\rRne3";
    // Copying positions 3 to 8 takes "e1\r\nli". Deleting it and pasting twice puts it back and
    // then adds it once more.
    QTest::newRow("copied text keeps its breaks") << mixed << 3 << 8 << "\x03\x7f\x16\x16"
                                                  << "line1\r\nlie1\r\nline2\rline3";
    QTest::newRow("paste undone") << stock << -1 << 30 << "\x16\x1a" << stock;
    QTest::newRow("selection over a break typed over") << mixed << 3 << 8 << "Z"
                                                       << "linZne2\rline3";
    QTest::newRow("selection inside a line deleted") << mixed << 7 << 9 << "\b"
                                                     << "line1\r\nle2\rline3";
}

void FormHandlersTest::editingKeepsEachLineBreak() {
    QFETCH(QString, comment);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QTest::mouseClick(h().child("pic_menu_1"), Qt::LeftButton);
    auto* box = h().child<TextBox>("txt_commenttop");
    box->setText(comment);
    // The cursor is set on the box's own document. characterCount() counts a final paragraph
    // separator that cannot be typed after, so the last place to type is one less.
    QTextCursor cursor(box->document());
    const int end = box->document()->characterCount() - 1;
    // The anchor goes in first and the position second, with KeepAnchor, to make the selection.
    // With no anchor both land on the same spot, so nothing is selected.
    cursor.setPosition(anchor < 0 ? (position < 0 ? end : position) : anchor);
    cursor.setPosition(position < 0 ? end : position, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    // The clipboard is reset for every row, so a paste gives "P\r\nQ\rR" unless the keys copied
    // something first.
    QGuiApplication::clipboard()->setText(QStringLiteral("P\r\nQ\rR"));
    for (QChar key : keys) {
        if (key == u'\b')
            QTest::keyClick(box, Qt::Key_Backspace);
        else if (key == u'\x7f')
            QTest::keyClick(box, Qt::Key_Delete);
        else if (key == u'\n')
            QTest::keyClick(box, Qt::Key_Return);
        else if (key == u'\x1a')
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        else if (key == u'\x19')
            QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
        else if (key == u'\x03')
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        else if (key == u'\x16')
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClicks(box, QString(key));
    }
    // text() must keep each break exactly as it was stored or typed, CR, LF, CR LF and LF CR
    // alike.
    QCOMPARE(box->text(), expected);
    // What the box shows is that text, one line per break.
    QString lines = expected;
    // CR LF is replaced first. Replacing a lone CR first would turn each CR LF into two newlines
    // instead of one.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar separator : {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        lines.replace(separator, u'\n');
    QCOMPARE(box->toPlainText(), lines);
}

void FormHandlersTest::crunchNowWritesOutput() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath("page.html");
    const QString out = dir.filePath("out.html");
    // The input mixes a tab, a doubled CR LF and a tab after an LF, so both options have something
    // to act on.
    write(in, "<p>\tone\r\n\r\n<b>two</b>\n\t</p>");
    // The output file already exists; the crunch must overwrite it and not append to it.
    write(out, "old contents");

    QTest::mouseClick(h().child("pic_menu_1"), Qt::LeftButton);
    QTest::mouseClick(h().child("chk_options_0"), Qt::LeftButton); // line breaks
    QTest::mouseClick(h().child("chk_options_1"), Qt::LeftButton); // tabs
    QTest::keyClicks(h().child("txt_commenttop"), "mine");
    QTest::keyClicks(input(), in);
    QTest::keyClicks(output(), out);

    // The log records every title set during the click. The first one is the busy status shown
    // while the job runs.
    CaptionLog log(h().form());
    QTest::mouseClick(crunchNow(), Qt::LeftButton);

    // The comment becomes a header followed by two CR LFs. With both options on, the tabs and
    // breaks in the body come out as single spaces here: "\tone\r\n\r\n<b>" gives " one <b>" and
    // "\n\t</p>" gives " </p>".
    QCOMPARE(readAll(out), QByteArray("<!-- mine -->\r\n\r\n<p> one <b>two</b> </p>"));
    QCOMPARE(log.captions.value(0), plainTitle + " -=[ Crunching file... please wait");
    QCOMPARE(h().form().windowTitle(), plainTitle + " -=[ Crunch Time: 0 seconds");
    // The busy cursor has been taken off again by the time the click returns.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(h().messageBox().shown().isEmpty());
    // Only the input and the output remain, so no working file is left in the folder. entryList
    // sorts by name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"out.html", "page.html"}));

    // Unchecked options leave tabs and line breaks alone.
    QTest::mouseClick(h().child("chk_options_0"), Qt::LeftButton);
    QTest::mouseClick(h().child("chk_options_1"), Qt::LeftButton);
    // A second crunch overwrites the output again. This time the body is copied unchanged after
    // the same header.
    QTest::mouseClick(crunchNow(), Qt::LeftButton);
    QCOMPARE(readAll(out), QByteArray("<!-- mine -->\r\n\r\n<p>\tone\r\n\r\n<b>two</b>\n\t</p>"));
    verifyHiddenOptionStaysHidden();
}

void FormHandlersTest::onlyCheckedOptionsApply_data() {
    // These are check states as given to setValue: 0 is unchecked, 1 checked and 2 grayed. The
    // rows show that only 1 applies an option, and that a grayed box leaves the text as it is.
    QTest::addColumn<int>("lineBreakState");
    QTest::addColumn<int>("tabState");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("both checked") << 1 << 1 << QByteArray("a bc");
    QTest::newRow("tabs unchecked") << 1 << 0 << QByteArray("a\tbc");
    // Here the CR LF is dropped with no space put in its place: "a\tb\r\nc" with both options
    // becomes "a bc".
    QTest::newRow("line breaks unchecked") << 0 << 1 << QByteArray("a b\r\nc");
    QTest::newRow("both grayed") << 2 << 2 << QByteArray("a\tb\r\nc");
}

void FormHandlersTest::onlyCheckedOptionsApply() {
    QFETCH(int, lineBreakState);
    QFETCH(int, tabState);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write(dir.filePath("in"), "a\tb\r\nc");
    h().child<CheckBox>("chk_options_0")->setValue(lineBreakState);
    h().child<CheckBox>("chk_options_1")->setValue(tabState);
    // An empty comment writes no header at all, so the expected output is only the crunched body.
    h().child<TextBox>("txt_commenttop")->setText(QString());
    QTest::keyClicks(input(), dir.filePath("in"));
    QTest::keyClicks(output(), dir.filePath("out"));

    QTest::mouseClick(crunchNow(), Qt::LeftButton);

    QVERIFY(h().messageBox().shown().isEmpty());
    QCOMPARE(readAll(dir.filePath("out")), expected);
}

void FormHandlersTest::missingInputShowsError() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTest::keyClicks(input(), dir.filePath("missing.html"));
    QTest::keyClicks(output(), dir.filePath("out.html"));

    // The flag starts true, so if the hook never ran the later check fails as well.
    bool busyWhileShown = true;
    // Records whether the busy cursor was still set while the error box was up. The window must
    // take it off before it shows the error.
    h().messageBox().whileShown = [&] { busyWhileShown = QGuiApplication::overrideCursor() != nullptr; };
    QTest::mouseClick(crunchNow(), Qt::LeftButton);

    QCOMPARE(h().messageBox().shown().size(), 1);
    QCOMPARE(h().messageBox().shown()[0].text, QStringLiteral("File not found"));
    QCOMPARE(h().messageBox().shown()[0].title, QStringLiteral("Shrinkle"));
    QVERIFY(!busyWhileShown);
    // No "Crunching" status is left in the title after the failure.
    QCOMPARE(h().form().windowTitle(), plainTitle);
    // Neither an output file nor a working file is created when the input is missing.
    QVERIFY(QDir(dir.path()).isEmpty());
    // The boxes keep their contents and another job can start at once.
    QCOMPARE(input()->text(), dir.filePath("missing.html"));
    QVERIFY(crunchNow()->isEnabled());
}

void FormHandlersTest::exitEndsAtOnceLeavingNoWorkingFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write(dir.filePath("page.html"), "<p>page</p>");
    QTest::keyClicks(input(), dir.filePath("page.html"));
    QTest::keyClicks(output(), dir.filePath("out.html"));

    // Exit pressed while the job services the window, after its working file was created.
    QStringList filesAtEnd;
    // Takes a list of the folder at the moment the program ends, which is before the test can look
    // itself.
    h().onEnd = [&] { filesAtEnd = QDir(dir.path()).entryList(QDir::Files); };
    // The queued call runs only when the event loop is next serviced, which happens inside the
    // crunch below. Clicking Exit directly would end things before the job had begun.
    QMetaObject::invokeMethod(
        this, [this] { QTest::mouseClick(h().child("btn_main_2"), Qt::LeftButton); }, Qt::QueuedConnection);
    // The click runs the whole job before it returns, Exit included.
    QTest::mouseClick(crunchNow(), Qt::LeftButton);

    // The program ended exactly once, even though Exit came in the middle of a job.
    QCOMPARE(h().endCount(), 1);
    // Only the input is left: neither the output nor the job's working file survives the exit.
    QCOMPARE(filesAtEnd, QStringList{"page.html"});
    // Exit brings up no file dialog on its way out.
    QVERIFY(h().dialog().uses().isEmpty());
}

// QTEST_MAIN creates the application and runs every private slot as a test. The .moc include is
// needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(FormHandlersTest)
#include "FormHandlersTest.moc"
