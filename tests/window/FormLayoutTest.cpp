// The window as it is built: every control inside its parent and clear of its neighbours, as
// large as its caption or picture needs, with its caption, colours, font and state; the tab order,
// keys that must press nothing, access keys, check boxes and the tiled background. Where each
// control stands is the window's own business: the test checks what a user would see of it.

#include "WindowHarness.h"

#include "window/CheckBox.h"
#include "window/PictureBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTextDocument>

namespace {

// Checks the window that WindowHarness builds, one named control per data row: its parent, its
// place in that parent's contents rectangle, whether it is large enough for its caption or
// picture, and its caption, colour, font, visibility, enabled state and tool tip. Other tests show
// each page through its menu picture and look for overlapping siblings, walk the Tab cycle, press
// Enter, Escape and Alt keys, click the three-state option boxes, and sample the painted
// background against the tile picture. init and cleanup give every row a fresh harness, so nothing
// one row does reaches the next. Sizing tells controls() which size check a row gets.
enum class Sizing {
    Fits,    ///< a size of its own, in which its whole caption shows
    Caption, ///< auto-size: as large as the caption, never cutting it
    Wrapped, ///< auto-size with word wrap: tall enough for the caption wrapped at its width
    Picture, ///< auto-size: its inner area as large as its picture
    Holder,  ///< a box, a page or a path box: only inside its parent
    Banner,  ///< as Picture, but wider than its page, which cuts off its right edge
};

// Unpacks a colour stored with red in the low byte, green in the next and blue in the third; the
// top byte is ignored. For example, 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
QColor vb(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Plain-text boxes keep their text in a document, so they are read with toPlainText. Every other
// control is read through its "text" property, which gives an empty string when the control has no
// such property.
QString caption(QWidget* widget) {
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        return text->toPlainText();
    return widget->property("text").toString();
}

/// The children of `parent` that show when it does, by name.
QList<QWidget*> shownChildren(QWidget* parent) {
    // Only direct children with an object name count, so unnamed helper widgets stay out of the
    // overlap checks. isHidden tests for an explicit hide, so the children of a window that is not
    // yet on screen still count.
    QList<QWidget*> shown;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden() && !child->objectName().isEmpty())
            shown.append(child);
    return shown;
}

} // namespace

// Lets Sizing travel in a QTest data column.
Q_DECLARE_METATYPE(Sizing)

class FormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function, and each data row, runs against a new harness, so a page switch or typed
    // text in one row cannot leak into the next.
    void init() { harness_ = std::make_unique<WindowHarness>(); }
    void cleanup() { harness_.reset(); }

    void window();
    void controls_data();
    void controls();
    void pagesShowOneAtATimeWithNothingOverlapping_data();
    void pagesShowOneAtATimeWithNothingOverlapping();
    void textBoxLooks();
    void tabOrder_data();
    void tabOrder();
    void enterAndEscapePressNothing_data();
    void enterAndEscapePressNothing();
    void accessKeys_data();
    void accessKeys();
    void checkBoxClicks_data();
    void checkBoxClicks();
    void tiledBackground();

private:
    WindowHarness& h() { return *harness_; }
    // Key clicks and focus changes reach only widgets of the active window, so the tests that type
    // or tab first show the files page and wait for activation.
    void showActive() {
        h().showFilesPage();
        h().form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h().form()));
    }
    // Owned here, created in init and destroyed in cleanup. h() assumes it is set, which holds
    // only between those two calls.
    std::unique_ptr<WindowHarness> harness_;
};

// The window must keep one fixed size: its minimum, its maximum and its current size are all
// equal. It offers minimise and close but no maximise, has an icon, and fills its background with
// the palette's Window colour.
void FormLayoutTest::window() {
    QWidget& form = h().form();
    QCOMPARE(form.objectName(), QStringLiteral("form_cruncher"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Shrinkle"));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.size(), form.minimumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.palette().color(QPalette::Window), vb(0x00008000));
}

// Each row is named after a control's object name. controls() looks the control up by the data
// tag, so a row name must match the name in the window exactly.
void FormLayoutTest::controls_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<Sizing>("sizing");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("fore");  // invalid: the toolkit's own
    QTest::addColumn<QString>("font"); // point size, then b for bold, u for underlined
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("toolTip");

    const QString form = "form_cruncher";
    const QColor none;
    const QColor white = vb(0x00FFFFFF);
    const QColor red = vb(0x000000FF);
    // Fills the columns in the order they were added. shown, enabled and toolTip default to
    // visible, enabled and no tip, so most rows give only the first five values.
    const auto row = [](const char* name, const QString& parent, Sizing sizing, const QString& caption,
                        const QColor& fore, const char* font, bool shown = true, bool enabled = true,
                        const QString& toolTip = {}) {
        QTest::newRow(name) << parent << sizing << caption << fore << QString(font) << shown << enabled
                            << toolTip;
    };

    // The four menu pictures sit straight on the window, and their inner area must match their
    // picture.
    for (const char* menu : {"pic_menu_0", "pic_menu_1", "pic_menu_2", "pic_menu_3"})
        row(menu, form, Sizing::Picture, "", none, "8.25");
    row("pic_pics_1", form, Sizing::Picture, "", none, "8.25", true, true, "Shrinkle's 64x64 icon");
    // This picture is hidden, so its place is not checked. Its size still has to match its
    // picture, which tiledBackground uses as the background tile.
    row("pic_pics_0", form, Sizing::Picture, "", none, "8.25", false);
    row("pic_panel_0", form, Sizing::Holder, "", none, "8.25");
    row("btn_main_2", form, Sizing::Fits, "E&xit", none, "8.25");
    row("btn_main_3", form, Sizing::Fits, "&Crunch Now", none, "8.25", true, false);
    // All four pages are expected hidden as built, so controls() does not check where they sit
    // inside the panel.
    for (const char* page : {"fra_frame_0", "fra_frame_1", "fra_frame_2", "fra_frame_3"})
        row(page, "pic_panel_0", Sizing::Holder, "", white, "8.25", false);

    row("lbl_labels_0", "fra_frame_0", Sizing::Caption, "Open file to Crunche:", white, "8.25");
    row("txt_inFilename", "fra_frame_0", Sizing::Holder, "", none, "8.25");
    row("btn_main_0", "fra_frame_0", Sizing::Fits, "&Browse", none, "8.25");
    row("lbl_labels_1", "fra_frame_0", Sizing::Caption, "Save crunchfile as:", white, "8.25");
    row("txt_outFilename", "fra_frame_0", Sizing::Holder, "", none, "8.25");
    row("btn_main_1", "fra_frame_0", Sizing::Fits, "Save &As", none, "8.25");
    // A wrapped row is measured against the label's own width, so its height has to hold every
    // wrapped line.
    row("Label1", "fra_frame_0", Sizing::Wrapped,
        "In this version:  automatically saves your settings; a little interface change; little more "
        "tweaking.",
        vb(0x0000FF00), "8.25");

    row("lbl_labels_2", "fra_frame_1", Sizing::Caption, "User options for Crunching:", vb(0x0000FFFF), "12");
    row("chk_options_0", "fra_frame_1", Sizing::Fits, "Convert linefeed/carriage return", white, "8.25");
    row("chk_options_1", "fra_frame_1", Sizing::Fits, "Convert tabs to spaces", white, "8.25");
    // The third option is expected both hidden and disabled.
    row("chk_options_2", "fra_frame_1", Sizing::Fits, "Convert spaces to one space (beta feature)", white,
        "8.25", false, false);
    row("lbl_labels_3", "fra_frame_1", Sizing::Caption, "Top comments:", white, "8.25");
    row("txt_commenttop", "fra_frame_1", Sizing::Holder, "", none, "8.25");
    row("lbl_labels_4", "fra_frame_1", Sizing::Wrapped,
        "Put something to make the potential thief see that you know what he's doing.  Example: \"Are you "
        "planning to steal my code?\"",
        vb(0x0080FF80), "8.25");

    // A banner may run past its page's right edge. Only its top-left corner has to lie inside the
    // page, and its right edge has to reach the page's edge.
    row("pic_pics_2", "fra_frame_2", Sizing::Banner, "", none, "8.25");
    // The font code gives the point size first, then b for bold or u for underlined. "18b" means
    // 18 points bold, and "8.25u" means 8.25 points underlined.
    row("lbl_aboutprogramname_0", "fra_frame_2", Sizing::Caption, "Shrinkle", red, "18b");
    row("lbl_aboutprogramname_1", "fra_frame_2", Sizing::Caption, "For Windows 95/NT", red, "8.25b");
    row("mylink_0", "fra_frame_2", Sizing::Caption, "Quorvane software website", white, "8.25u", true, true,
        "Browse the website");
    row("mylink_1", "fra_frame_2", Sizing::Fits, "e-mail Velloric", white, "8.25u", true, true, "E-mail me");

    // The text must match toPlainText exactly, including the spaces before some newlines and the
    // final newline. The Fits check for this box compares the document's height with its viewport.
    row("txt_downloadinfo", "fra_frame_3", Sizing::Fits,
        "This is the Download section.  You will be able to download the \n"
        "current version of Shrinkle from here so you would always get the \n"
        "best Shrinkle version.\n"
        "\n"
        "You could download from the Geocities server or the Earthlink server. \n"
        " I advise you to look at the Shrinkle webpage to see what is the \n"
        "current version before you download the update.\n",
        none, "8.25");
    // The three download captions are underlined links; FormLifecycleTest checks where they point
    // and how they change colour.
    row("lbl_download_0", "fra_frame_3", Sizing::Caption, "Download from Earthlink", white, "8.25u");
    row("lbl_download_1", "fra_frame_3", Sizing::Caption, "Download Geocities", white, "8.25u");
    row("lbl_download_2", "fra_frame_3", Sizing::Caption, "Go to the Shrinkle webpage", white, "8.25u");
}

// Reads one row and checks one control against it: its parent and place, the size rule chosen by
// Sizing, then its caption, colour, font, visibility, enabled state and tool tip.
void FormLayoutTest::controls() {
    QFETCH(QString, parent);
    QFETCH(Sizing, sizing);
    QFETCH(QString, caption);
    QFETCH(QColor, fore);
    QFETCH(QString, font);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    QFETCH(QString, toolTip);

    // The data tag is the control's object name, so the lookup relies on every row name being
    // unique in the window.
    QWidget* control = h().child(QTest::currentDataTag());
    QVERIFY(control->parentWidget());
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // Inside the parent's inner area, within the border it draws. The tile is never on screen.
    const QRect inner = control->parentWidget()->contentsRect();
    // A banner needs only its top-left corner inside the contents rectangle and its right edge at
    // or past the parent's. Other controls must lie wholly inside it, but only when they are
    // shown, since a hidden control has no place a user sees.
    if (sizing == Sizing::Banner)
        QVERIFY(inner.contains(control->geometry().topLeft()) &&
                control->geometry().right() >= inner.right());
    else if (shown)
        QVERIFY2(inner.contains(control->geometry()), "outside its parent");

    // This is the rectangle the caption needs in the control's own font. TextShowMnemonic measures
    // "E&xit" as the four characters "Exit". Wrapped rows wrap at the control's current width;
    // every other row gets a box 10000 pixels wide, so in practice only explicit newlines break
    // its lines.
    const QRect textNeeds = control->fontMetrics().boundingRect(
        QRect(0, 0, sizing == Sizing::Wrapped ? control->width() : 10000, 10000),
        Qt::TextWordWrap | Qt::TextShowMnemonic, caption);
    switch (sizing) {
    case Sizing::Fits:
        // The box is shown first so its viewport gets its real size. The document's height must
        // then fit that viewport, because textBoxLooks requires both scroll bars to be off, so
        // anything taller could not be reached.
        if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
            text->show();
            QVERIFY2(text->document()->size().height() <= text->viewport()->height(), "the text is cut off");
        } else if (qobject_cast<QLabel*>(control)) {
            QVERIFY2(control->width() >= textNeeds.width() && control->height() >= textNeeds.height(),
                     "the caption is cut off");
        } else if (qobject_cast<QPushButton*>(control)) {
            // A button needs the style's button margin on both sides of its caption. If the
            // caption measures 50 pixels and the style reports a margin of 6, the button must be
            // at least 62 pixels wide.
            const int margin = control->style()->pixelMetric(QStyle::PM_ButtonMargin);
            QVERIFY2(control->width() >= textNeeds.width() + 2 * margin &&
                         control->height() >= textNeeds.height(),
                     "the caption is cut off");
        } else {
            // Other controls, such as the check boxes, must be at least as wide as their own size
            // hint, which covers the indicator as well as the caption, and as tall as the caption.
            QVERIFY2(control->width() >= control->sizeHint().width() &&
                         control->height() >= textNeeds.height(),
                     "the caption is cut off");
        }
        break;
    case Sizing::Caption:
    case Sizing::Wrapped:
        QVERIFY2(control->width() >= textNeeds.width() && control->height() >= textNeeds.height(),
                 "the caption is cut off");
        break;
    case Sizing::Picture:
    case Sizing::Banner: {
        const QPixmap& picture = qobject_cast<shrinkle::window::PictureBox*>(control)->picture();
        QVERIFY(!picture.isNull());
        // The inner area, inside any border, must equal the picture's device-independent size. A
        // 128-pixel pixmap with a device pixel ratio of 2 therefore needs a 64 by 64 area.
        QCOMPARE(control->contentsRect().size(), picture.deviceIndependentSize().toSize());
        break;
    }
    // Holders are checked only for their place, which was done above.
    case Sizing::Holder:
        break;
    }

    // The caption is compared when the row gives one, when the control has a text property, or
    // when it is a plain-text box. A text box whose row leaves the caption empty must therefore
    // really be empty, while a picture box with no text property is skipped.
    if (!caption.isEmpty() || control->property("text").isValid() || qobject_cast<QPlainTextEdit*>(control))
        QCOMPARE(::caption(control), caption);
    // An invalid colour means the toolkit's own colour is kept, so it is not compared.
    if (fore.isValid())
        QCOMPARE(control->palette().color(QPalette::WindowText), fore);

    const QFont f = control->font();
    // value(0) gives an empty string when no family is set, so the comparison fails instead of
    // reading past the list.
    QCOMPARE(f.families().value(0), QStringLiteral("MS Sans Serif"));
    // The size is the part before the first b or u; the `$` alternative takes the whole string
    // when neither is present. So "18b" gives 18, "8.25u" gives 8.25 and "12" gives 12.
    QCOMPARE(f.pointSizeF(), font.left(font.indexOf(QRegularExpression("[bu]|$"))).toDouble());
    QCOMPARE(f.bold(), font.contains(u'b'));
    QCOMPARE(f.underline(), font.contains(u'u'));

    // isHidden is used because this test never shows the window, and isVisible would be false for
    // every control of a window that is not shown.
    QCOMPARE(!control->isHidden(), shown);
    QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(control->toolTip(), toolTip);
}

// One row for each of the four pages, numbered 0 to 3 like the menu pictures and pages.
void FormLayoutTest::pagesShowOneAtATimeWithNothingOverlapping_data() {
    QTest::addColumn<int>("page");
    for (int page = 0; page < 4; ++page)
        QTest::addRow("page %d", page) << page;
}

void FormLayoutTest::pagesShowOneAtATimeWithNothingOverlapping() {
    QFETCH(int, page);
    // The window must be on screen for the click to land and for the chosen page to become shown.
    h().form().show();
    QTest::mouseClick(h().child(QString("pic_menu_%1").arg(page)), Qt::LeftButton);
    QWidget* panel = h().child("pic_panel_0");
    // After menu picture n is clicked, page n must be the panel's only shown named child.
    QCOMPARE(shownChildren(panel), QList<QWidget*>{h().child(QString("fra_frame_%1").arg(page))});
    // Overlaps are checked among the window's own controls, the panel's children and the shown
    // page's children. Each pair is tested once, with i below j, so seven shown children give 21
    // comparisons.
    for (QWidget* parent :
         {static_cast<QWidget*>(&h().form()), panel, h().child(QString("fra_frame_%1").arg(page))}) {
        const QList<QWidget*> shown = shownChildren(parent);
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(shown[i]->objectName() + " overlaps " + shown[j]->objectName()));
    }
}

// The download box is read-only and frameless, with white text on black and no scroll bars. Its
// whole text must therefore fit its viewport, as controls() checks.
void FormLayoutTest::textBoxLooks() {
    auto* text = h().child<QPlainTextEdit>("txt_downloadinfo");
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->frameShape(), QFrame::NoFrame);
    QCOMPARE(text->palette().color(QPalette::Text), vb(0x00FFFFFF));
    QCOMPARE(text->palette().color(QPalette::Base), vb(0x00000000));
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // The option boxes fill their own background, so a black rectangle covers the tiled background
    // behind them.
    for (const char* name : {"chk_options_0", "chk_options_1", "chk_options_2"}) {
        QWidget* option = h().child(name);
        QVERIFY(option->autoFillBackground());
        QCOMPARE(option->palette().color(option->backgroundRole()), vb(0x00000000));
    }
}

// The expected cycle starts at txt_inFilename and ends just before focus comes back to it. Crunch
// Now joins the cycle only when it is enabled, because a disabled widget takes no focus.
void FormLayoutTest::tabOrder_data() {
    QTest::addColumn<bool>("crunchEnabled");
    QTest::addColumn<QStringList>("cycle");
    const QStringList start = {"txt_inFilename", "btn_main_0", "txt_outFilename", "btn_main_1",
                               "pic_menu_0",     "pic_menu_1", "pic_menu_2",      "pic_menu_3",
                               "pic_panel_0",    "pic_pics_1"};
    // The "Crunch Now disabled" cycle is the common start followed only by Exit.
    QTest::newRow("Crunch Now disabled") << false << (start + QStringList{"btn_main_2"});
    QTest::newRow("Crunch Now enabled") << true << (start + QStringList{"btn_main_3", "btn_main_2"});
}

void FormLayoutTest::tabOrder() {
    QFETCH(bool, crunchEnabled);
    QFETCH(QStringList, cycle);
    showActive();
    // The "enabled" row relies on text in both file boxes to enable Crunch Now.
    if (crunchEnabled) {
        h().child<QLineEdit>("txt_inFilename")->setText("in");
        h().child<QLineEdit>("txt_outFilename")->setText("out");
    }
    QWidget* first = h().child("txt_inFilename");
    first->setFocus();
    QStringList seen;
    QWidget* focus = first;
    // Records each widget that holds focus, then presses Tab. The loop stops when focus returns to
    // the first widget, or once seen is one longer than the expected cycle. A cycle that never
    // returns therefore ends with a mismatch instead of looping forever.
    do {
        seen.append(focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        QVERIFY(focus);
    } while (focus != first && seen.size() <= cycle.size());
    QCOMPARE(seen, cycle);
}

void FormLayoutTest::enterAndEscapePressNothing_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    // Four focus targets times three keys gives twelve rows. Return and keypad Enter are tested
    // separately because they are different keys.
    for (const char* focus : {"txt_inFilename", "btn_main_0", "btn_main_3", "pic_menu_1"}) {
        QTest::addRow("Enter on %s", focus) << QString(focus) << int(Qt::Key_Return);
        QTest::addRow("keypad Enter on %s", focus) << QString(focus) << int(Qt::Key_Enter);
        QTest::addRow("Escape on %s", focus) << QString(focus) << int(Qt::Key_Escape);
    }
}

void FormLayoutTest::enterAndEscapePressNothing() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    showActive();
    // Both boxes hold text so that Crunch Now is enabled and can take focus. A stray press would
    // then show up as a click, a dialog use, a message box or an end.
    h().child<QLineEdit>("txt_inFilename")->setText("missing-input");
    h().child<QLineEdit>("txt_outFilename")->setText("out");
    // QSignalSpy is a QObject and cannot be copied, so the spies are held through shared pointers
    // in the list.
    QList<std::shared_ptr<QSignalSpy>> clicks;
    for (int i = 0; i < 4; ++i)
        clicks.append(std::make_shared<QSignalSpy>(h().child<QPushButton>(QString("btn_main_%1").arg(i)),
                                                   &QPushButton::clicked));
    QWidget* target = h().child(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    for (const auto& spy : clicks)
        QCOMPARE(spy->count(), 0);
    // Besides clicks, the key must not open the file dialog, show a message box or end the
    // program, and the window must stay on screen.
    QVERIFY(h().dialog().uses().isEmpty());
    QVERIFY(h().messageBox().shown().isEmpty());
    QCOMPARE(h().endCount(), 0);
    QVERIFY(h().form().isVisible());
}

// The letters match the ampersand letters in the button captions listed in controls_data.
void FormLayoutTest::accessKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("Alt+B Browse") << int(Qt::Key_B) << "btn_main_0";
    QTest::newRow("Alt+A Save As") << int(Qt::Key_A) << "btn_main_1";
    QTest::newRow("Alt+X Exit") << int(Qt::Key_X) << "btn_main_2";
    QTest::newRow("Alt+C Crunch Now") << int(Qt::Key_C) << "btn_main_3";
}

void FormLayoutTest::accessKeys() {
    QFETCH(int, key);
    QFETCH(QString, button);
    showActive();
    h().child<QLineEdit>("txt_inFilename")->setText("missing-input");
    h().child<QLineEdit>("txt_outFilename")->setText("out");
    QSignalSpy clicked(h().child<QPushButton>(button), &QPushButton::clicked);
    // The key goes to the window, not to the button, so the access key has to be found across the
    // whole window.
    QTest::keyClick(&h().form(), Qt::Key(key), Qt::AltModifier);
    // An access key presses its button the way a click does, after a short press animation.
    QTRY_COMPARE(clicked.count(), 1);
}

// Values 0, 1 and 2 mean unchecked, checked and grayed. A click on a grayed box checks it, and
// after that the box toggles between two states, so grayed can come only from the settings, never
// from the user.
void FormLayoutTest::checkBoxClicks_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("afterOne");
    QTest::addColumn<int>("afterTwo");
    QTest::newRow("unchecked") << 0 << 1 << 0;
    QTest::newRow("checked") << 1 << 0 << 1;
    QTest::newRow("grayed from the settings") << 2 << 1 << 0;
}

void FormLayoutTest::checkBoxClicks() {
    QFETCH(int, start);
    QFETCH(int, afterOne);
    QFETCH(int, afterTwo);
    showActive();
    // Shows the options page so the boxes are on screen and can take clicks and keys.
    QTest::mouseClick(h().child("pic_menu_1"), Qt::LeftButton);
    for (const char* name : {"chk_options_0", "chk_options_1"}) {
        auto* option = h().child<shrinkle::window::CheckBox>(name);
        // The start value is read back first, so the later checks really begin from the row's
        // state.
        option->setValue(start);
        QCOMPARE(option->value(), start);
        QTest::mouseClick(option, Qt::LeftButton);
        QCOMPARE(option->value(), afterOne);
        // The Space key must toggle the box the same way a mouse click does.
        QTest::keyClick(option, Qt::Key_Space);
        QCOMPARE(option->value(), afterTwo);
    }
}

// Paints the window twice and, at sample points, compares each pixel either with the tile or with
// black, depending on what lies there.
void FormLayoutTest::tiledBackground() {
    showActive();
    const QImage tile = h().child<shrinkle::window::PictureBox>("pic_pics_0")->picture().toImage();
    // Both the modulo arithmetic below and the 96-pixel tiling depend on this size.
    QCOMPARE(tile.size(), QSize(96, 96));
    QWidget& form = h().form();
    QWidget* panel = h().child("pic_panel_0");
    QWidget* page = h().child("fra_frame_0");
    // Inside the panel's border, and on the page where no control is.
    const auto black = [&](QWidget* at, QPoint p) {
        // A point must be black only when the topmost widget there is the panel or the page itself
        // and the point lies inside that widget's contents rectangle, not on the panel's border.
        // The point is mapped from window coordinates to the widget's own.
        return (at == panel || at == page) && at->contentsRect().contains(at->mapFrom(&form, p));
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Every paint tiles afresh from the top-left corner, wherever no control is; the panel and
        // its page stay black over the tiles.
        const QImage shot = form.grab().toImage();
        int tiled = 0;
        int blackened = 0;
        // Samples every seventh pixel. Seven does not divide 96, so the samples fall at changing
        // offsets in the tile; the point (98, 0), for example, is compared with tile pixel (2, 0).
        for (int y = 0; y < form.height(); y += 7) {
            for (int x = 0; x < form.width(); x += 7) {
                const QPoint p(x, y);
                QWidget* at = form.childAt(p);
                // Where no child lies, the pixel must come from the tile at (x % 96, y % 96),
                // which shows that tiling starts at the window's top-left corner. The point (200,
                // 7) is compared with tile pixel (8, 7).
                if (!at) {
                    QCOMPARE(shot.pixelColor(p), tile.pixelColor(x % 96, y % 96));
                    ++tiled;
                } else if (black(at, p)) {
                    QCOMPARE(shot.pixelColor(p), QColor(Qt::black));
                    ++blackened;
                }
            }
        }
        // Both counts must be positive, so a window covered entirely by controls cannot pass
        // without checking either case.
        QVERIFY(tiled > 0 && blackened > 0);
        // The second pass checks that a forced repaint tiles from the same origin again, not from
        // wherever the last paint stopped.
        form.repaint();
    }
}

QTEST_MAIN(FormLayoutTest)
#include "FormLayoutTest.moc"
