// Start-up and closing with the settings store in a temporary folder, the paced wait, and the link
// labels.

#include "EventCounter.h"
#include "WindowHarness.h"
#include "support/ExpectedTitle.h"

#include "window/CheckBox.h"
#include "window/Label.h"
#include "window/TextBox.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>

using shrinkle::app::Settings;
using shrinkle::window::CheckBox;
using shrinkle::window::Label;
using shrinkle::window::TextBox;

namespace {

// Runs the window through start-up, closing and the Exit button against a store of its own,
// checking the order of window titles, what the store holds afterwards and how many times the
// program ends. It also tests Sleep, which handles queued events while it waits, and the five link
// labels, which turn blue under the mouse, turn white again only when the mouse crosses a page,
// and hand their address to the harness's URL opener. Every test builds its own WindowHarness on
// the stack, so stored settings never carry over from one test to another.
const QString plainTitle = QString::fromLatin1(shrinkle::test::expectedTitle);
// The stock comment's line break is LF followed by CR, and a save must keep those bytes in that
// order.
const QString stockComment =
    QStringLiteral("HTML compressed with Shrinkle\n\rAre you planning to steal my code?");
const QColor white(255, 255, 255);
const QColor blue(0, 0, 255);
// Moving over a page resets all five of these links together.
const QStringList links = {"lbl_download_0", "lbl_download_1", "lbl_download_2", "mylink_0", "mylink_1"};

} // namespace

// Lets Settings travel in a QTest data column.
Q_DECLARE_METATYPE(Settings)

class FormLifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void startUp_data();
    void startUp();
    void closingSavesAndEnds();
    void closingWhenSavingFails();
    void editedCommentIsSavedByteForByte_data();
    void editedCommentIsSavedByteForByte();
    void exitSavesNothing();
    void pauseOfNothingHandlesNoEvents_data();
    void pauseOfNothingHandlesNoEvents();
    void pauseHandlesQueuedClick();
    void linkHoverColours();
    void linksStayBlueOffThePages_data();
    void linksStayBlueOffThePages();
    void linkTargets_data();
    void linkTargets();

private:
    /// Moves the mouse the way the desktop does: onto whatever lies at `widget`'s centre.
    static void moveOnto(WindowHarness& h, QWidget* widget, QPoint at = {}) {
        // With no point given, the widget's centre is used. QPoint() is the null point (0, 0), so
        // passing (0, 0) explicitly also means the centre.
        const QPoint local = at.isNull() ? widget->rect().center() : at;
        // The move is sent through the window in window coordinates, so the event goes to whatever
        // lies on top at that spot, which need not be the widget passed in.
        QTest::mouseMove(h.form().windowHandle(), widget->mapTo(&h.form(), local));
    }
    static void showPage(WindowHarness& h, int page) {
        QTest::mouseClick(h.child(QString("pic_menu_%1").arg(page)), Qt::LeftButton);
    }
    // Reads the Label's foreColor, not its palette, so the test sees the colour the label itself
    // holds.
    static QColor colour(WindowHarness& h, const QString& link) { return h.child<Label>(link)->foreColor(); }
};

void FormLifecycleTest::startUp_data() {
    // captions lists every title CaptionLog sees during Form_Load, in order. A first run saves no
    // settings beforehand. Settings{a, b, c} fills lineBreakOption, tabOption and comment, as the
    // checks in startUp show.
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<Settings>("stored");
    QTest::addColumn<QStringList>("captions");
    const QString getting = plainTitle + " -=[ Getting settings...";
    QTest::newRow("first run: the stock comment replaces the status")
        << true << Settings{} << QStringList{plainTitle, getting, plainTitle, plainTitle + " "};
    // With an empty stored comment, the plain title never comes back between "Getting settings"
    // and the final title, so only three titles are logged.
    QTest::newRow("empty stored comment: the status stays for the pause")
        << false << Settings{0, 2, ""} << QStringList{plainTitle, getting, plainTitle + " "};
    // A stored comment with CR LF, brackets, quotes and non-ASCII bytes must reach the comment box
    // unchanged.
    QTest::newRow("own comment, options off")
        << false << Settings{0, 0, "mine\r\n= [x] \"q\" \xc3\xa9"}
        << QStringList{plainTitle, getting, plainTitle, plainTitle + " "};
}

void FormLifecycleTest::startUp() {
    QFETCH(bool, firstRun);
    QFETCH(Settings, stored);
    QFETCH(QStringList, captions);
    WindowHarness h;
    // Only later runs write a file first. The check at the end relies on this: after a first run,
    // the file must still not exist, because loading writes nothing.
    if (!firstRun)
        QVERIFY(h.store().save(stored));

    // Titles are recorded only from here, so anything the harness set up before is not counted.
    CaptionLog log(h.form());
    h.form().Form_Load();

    QCOMPARE(log.captions, captions);
    QCOMPARE(h.form().windowTitle(), plainTitle + " ");
    QVERIFY(h.form().isVisible());
    // After loading, only the first page is visible.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(h.child(QString("fra_frame_%1").arg(i))->isVisible(), i == 0);
    QVERIFY(!h.child("btn_main_3")->isEnabled());

    QCOMPARE(h.child<CheckBox>("chk_options_0")->value(), stored.lineBreakOption);
    QCOMPARE(h.child<CheckBox>("chk_options_1")->value(), stored.tabOption);
    QCOMPARE(h.child<TextBox>("txt_commenttop")->text(), QString::fromStdString(stored.comment));
    QVERIFY(h.child("chk_options_2")->isHidden());
    QVERIFY(!h.child("chk_options_2")->isEnabled());
    QCOMPARE(h.child<Label>("lbl_aboutprogramname_0")->text(), plainTitle);

    // The option tool tips are compared exactly, including the first box's wording with
    // "linefeeds".
    QCOMPARE(h.child("chk_options_0")->toolTip(),
             QStringLiteral("Converts linefeeds/carriage returns to spaces"));
    QCOMPARE(h.child("chk_options_1")->toolTip(), QStringLiteral("Converts tabs to spaces"));
    QCOMPARE(h.child("chk_options_2")->toolTip(), QStringLiteral("Converts trailing spaces to one space"));
    QCOMPARE(
        h.dialog().filter(),
        QStringLiteral("HTML Files (*.htm, *.html)|*.htm; *.html|SHTML Files(*.shtm,*.shtml)|*.shtml;*.shtm|"
                       "Active Server Pages (*.asp)|*.asp|Text Files (*.txt)|*.txt|All Files (*.*)|*.*"));
    // Loading writes nothing back.
    QCOMPARE(QFile::exists(QString::fromStdString(h.store().filePath())), !firstRun);
    QCOMPARE(h.endCount(), 0);
}

// Closing the window must save the current options and comment, log the saving and ending titles,
// end the program exactly once and show no message.
void FormLifecycleTest::closingSavesAndEnds() {
    WindowHarness h;
    h.showFilesPage();
    showPage(h, 1);
    // The box starts unchecked, so this click leaves it checked (1).
    QTest::mouseClick(h.child("chk_options_1"), Qt::LeftButton); // now checked
    // A grayed value (2), which the user cannot reach by clicking, must still be saved as 2.
    h.child<CheckBox>("chk_options_0")->setValue(2);
    QTest::keyClicks(h.child("txt_commenttop"), "kept");

    CaptionLog log(h.form());
    QVERIFY(h.form().close());

    QCOMPARE(log.captions,
             QStringList({plainTitle + " -=[ Saving settings...", plainTitle + " -=[ Ending Shrinkle..."}));
    QCOMPARE(h.endCount(), 1);
    QVERIFY(h.messageBox().shown().isEmpty());
    const Settings saved = h.store().load();
    QCOMPARE(saved.lineBreakOption, 2);
    QCOMPARE(saved.tabOption, 1);
    QCOMPARE(saved.comment, std::string("kept"));
}

// Whatever line endings the stored comment has, saving after an edit keeps them exactly and adds
// only the typed X.
void FormLifecycleTest::editedCommentIsSavedByteForByte_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("saved");
    QTest::newRow("CR LF and lone CR") << "line1\r\nline2\rline3"
                                       << "line1\r\nline2\rline3X";
    QTest::newRow("stock comment, LF CR") << stockComment << stockComment + "X";
    QTest::newRow("lone LF") << "a\nb"
                             << "a\nbX";
    QTest::newRow("CR CR LF LF") << "a\r\r\n\nb"
                                 << "a\r\r\n\nbX";
}

void FormLifecycleTest::editedCommentIsSavedByteForByte() {
    QFETCH(QString, stored);
    QFETCH(QString, saved);
    WindowHarness h;
    QVERIFY(h.store().save(Settings{1, 1, stored.toStdString()}));
    h.form().Form_Load();
    showPage(h, 1);
    auto* comment = h.child<TextBox>("txt_commenttop");
    QCOMPARE(comment->text(), stored);
    // The cursor moves to the end so the X is added after the last byte and no line ending is
    // disturbed.
    comment->moveCursor(QTextCursor::End);
    QTest::keyClicks(comment, "X");

    QVERIFY(h.form().close());

    QCOMPARE(QString::fromStdString(h.store().load().comment), saved);
}

// A plain file takes the name of the settings folder, so the store cannot be written. Closing must
// still succeed and end the program once, with one message box, titled Shrinkle, that names the
// full settings path.
void FormLifecycleTest::closingWhenSavingFails() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The settings folder would have to be made where a file already is.
    QFile blocker(dir.filePath("Shrinkle"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The harness is given a settings path that points inside the blocking file.
    WindowHarness h(dir.filePath("Shrinkle/Shrinkle.conf"));
    h.showFilesPage();

    QVERIFY(h.form().close());

    QCOMPARE(h.messageBox().shown().size(), 1);
    QCOMPARE(h.messageBox().shown()[0].title, QStringLiteral("Shrinkle"));
    QVERIFY(h.messageBox().shown()[0].text.contains(dir.filePath("Shrinkle/Shrinkle.conf")));
    QCOMPARE(h.endCount(), 1);
}

// The Exit button ends the program without saving: no titles are logged, and the options and
// comment saved beforehand are still in the store.
void FormLifecycleTest::exitSavesNothing() {
    WindowHarness h;
    QVERIFY(h.store().save(Settings{1, 1, "before"}));
    h.showFilesPage();
    showPage(h, 1);
    // The click changes the stored value of 1, so a save would have shown up as a different value.
    QTest::mouseClick(h.child("chk_options_0"), Qt::LeftButton);
    QTest::keyClicks(h.child("txt_commenttop"), "changed");

    CaptionLog log(h.form());
    QTest::mouseClick(h.child("btn_main_2"), Qt::LeftButton);

    QCOMPARE(h.endCount(), 1);
    QVERIFY(log.captions.isEmpty());
    const Settings kept = h.store().load();
    QCOMPARE(kept.lineBreakOption, 1);
    QCOMPARE(kept.comment, std::string("before"));
}

// Sleep is given zero or a negative time, and in both cases it must return without handling any
// event.
void FormLifecycleTest::pauseOfNothingHandlesNoEvents_data() {
    QTest::addColumn<double>("seconds");
    QTest::newRow("0") << 0.0;
    QTest::newRow("negative") << -1.0;
}

void FormLifecycleTest::pauseOfNothingHandlesNoEvents() {
    QFETCH(double, seconds);
    WindowHarness h;
    h.showFilesPage();
    // The page switch is queued. Sleep must not run it, so the files page is still shown when
    // Sleep returns.
    QMetaObject::invokeMethod(
        &h.form(), [&h] { showPage(h, 2); }, Qt::QueuedConnection);
    h.form().Sleep(seconds);
    QVERIFY(h.child("fra_frame_0")->isVisible());
    // The click was waiting all along.
    QCoreApplication::processEvents();
    QVERIFY(h.child("fra_frame_2")->isVisible());
}

// During a one-second Sleep, the queued page switch must run before Sleep returns.
void FormLifecycleTest::pauseHandlesQueuedClick() {
    WindowHarness h;
    h.showFilesPage();
    bool handledInPause = false;
    QMetaObject::invokeMethod(
        &h.form(),
        [&] {
            showPage(h, 3);
            handledInPause = true;
        },
        Qt::QueuedConnection);
    h.form().Sleep(1);
    QVERIFY(handledInPause);
    QVERIFY(h.child("fra_frame_3")->isVisible());
}

// Hover turns a link blue and writes its colours only once however often the mouse moves on it.
// Only a move over a page turns the links white again.
void FormLifecycleTest::linkHoverColours() {
    WindowHarness h;
    h.showFilesPage();
    showPage(h, 2);
    // Counts palette changes on the link, which tell whether its colours were written again on
    // each move.
    EventCounter writes(h.child("mylink_0"), {QEvent::PaletteChange}); // colours written
    for (int i = 0; i < 3; ++i)
        moveOnto(h, h.child("mylink_0"), QPoint(2 + i, 5));
    QCOMPARE(colour(h, "mylink_0"), blue);
    QCOMPARE(writes.count, 1);

    // Straight from one link to another: the first stays blue until the mouse crosses the page.
    moveOnto(h, h.child("mylink_1"));
    QCOMPARE(colour(h, "mylink_0"), blue);
    QCOMPARE(colour(h, "mylink_1"), blue);

    // Neither switching pages nor clicking resets a link.
    showPage(h, 3);
    moveOnto(h, h.child("lbl_download_2"));
    QTest::mouseClick(h.child("pic_menu_3"), Qt::LeftButton);
    for (const char* link : {"mylink_0", "mylink_1", "lbl_download_2"})
        QCOMPARE(colour(h, link), blue);

    // A move over the page, any page, resets all five.
    moveOnto(h, h.child("fra_frame_3"), QPoint(340, 210));
    for (const QString& link : links)
        QCOMPARE(colour(h, link), white);
}

// Passing over another control, a menu picture or the panel's margin must leave a blue link blue,
// because only the page itself resets links.
void FormLifecycleTest::linksStayBlueOffThePages_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("over");
    QTest::newRow("banner") << 2 << "mylink_0"
                            << "pic_pics_2";
    QTest::newRow("program name") << 2 << "mylink_1"
                                  << "lbl_aboutprogramname_0";
    QTest::newRow("download text") << 3 << "lbl_download_0"
                                   << "txt_downloadinfo";
    QTest::newRow("menu picture") << 3 << "lbl_download_1"
                                  << "pic_menu_1";
    QTest::newRow("panel margin") << 3 << "lbl_download_2"
                                  << "pic_panel_0";
}

void FormLifecycleTest::linksStayBlueOffThePages() {
    QFETCH(int, page);
    QFETCH(QString, link);
    QFETCH(QString, over);
    WindowHarness h;
    h.showFilesPage();
    showPage(h, page);
    moveOnto(h, h.child(link));
    QCOMPARE(colour(h, link), blue);
    // The panel's own margin lies outside the page, at its top-left corner.
    moveOnto(h, h.child(over), over == "pic_panel_0" ? QPoint(4, 4) : QPoint());
    QCOMPARE(colour(h, link), blue);
}

// Each link, clicked on its page, must hand exactly one address to the harness's URL opener.
void FormLifecycleTest::linkTargets_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url");
    QTest::newRow("first mirror") << 3 << "lbl_download_0"
                                  << "http://www.example.net/~velloric/shrinkle.zip";
    QTest::newRow("second mirror") << 3 << "lbl_download_1"
                                   << "http://www.example.org/velloric/shrinkle.zip";
    QTest::newRow("web page") << 3 << "lbl_download_2"
                              << "http://www.example.net/~velloric/shrinkle.html";
    QTest::newRow("website") << 2 << "mylink_0"
                             << "http://www.example.net/~velloric/";
    QTest::newRow("e-mail") << 2 << "mylink_1"
                            << "mailto:velloric@example.com";
}

void FormLifecycleTest::linkTargets() {
    QFETCH(int, page);
    QFETCH(QString, link);
    QFETCH(QString, url);
    WindowHarness h;
    h.showFilesPage();
    showPage(h, page);
    const QString titleBefore = h.form().windowTitle();
    QTest::mouseClick(h.child(link), Qt::LeftButton);
    // The opener must have received exactly one address, so a single click opens its target only
    // once.
    QCOMPARE(h.urlOpener().opened(), QStringList{url});
    // Nothing in the window changes.
    QCOMPARE(h.form().windowTitle(), titleBefore);
    QVERIFY(h.child(QString("fra_frame_%1").arg(page))->isVisible());
    QVERIFY(h.messageBox().shown().isEmpty());
}

QTEST_MAIN(FormLifecycleTest)
#include "FormLifecycleTest.moc"
