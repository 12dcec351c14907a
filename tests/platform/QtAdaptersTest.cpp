// The desktop's own dialog and message box behind the window's interfaces. Each modal dialog is
// closed by the test itself while it waits for the user; the file dialog's filters and its Save
// button are tried on the adapter's dialog without showing it.

#include "platform/qt/QtFileDialog.h"
#include "platform/qt/QtMessageBox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using shrinkle::platform::qt::QtFileDialog;
using shrinkle::platform::qt::QtMessageBox;

namespace {

/// Once the modal dialog of type T is up and waiting, `look` records what it shows and `close`
/// closes it. Checks come after the dialog has returned, so a failing one cannot leave it open.
template <typename T> void whenShown(std::function<void(T*)> look, std::function<void(T*)> close) {
    QTimer::singleShot(0, qApp, [look, close] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            look(dialog);
            close(dialog);
        } else if (QWidget* other = QApplication::activeModalWidget()) {
            other->close();
        }
    });
}

const QString windowFilter =
    QStringLiteral("HTML Files (*.htm, *.html)|*.htm; *.html|SHTML Files(*.shtm,*.shtml)|*.shtml;*.shtm|"
                   "Active Server Pages (*.asp)|*.asp|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");

/// The names the dialog lists in its folder, sorted.
QStringList listedFiles(QFileDialog* dialog) {
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!view)
        return {QStringLiteral("<no list>")};
    QStringList names;
    const QModelIndex folder = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(folder); ++row)
        names.append(view->model()->index(row, 0, folder).data().toString());
    names.sort();
    return names;
}

/// A top-level popup window on the screen (a completion list), or null.
QWidget* visiblePopup() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Popup)
            return widget;
    return nullptr;
}

} // namespace

class QtAdaptersTest : public QObject {
    Q_OBJECT

private slots:
    void nameFilters_data();
    void nameFilters();
    void filtersListFiles_data();
    void filtersListFiles();
    void saveReplacesWithoutAsking();
    void fileNameCarriesOverBetweenOpenAndSave();
    void completionGoesWithTheDialog();
    void criticalMessageBox();
};

void QtAdaptersTest::nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the window's list")
        << windowFilter
        << QStringList{"HTML Files (*.htm, *.html) (*.htm *.html)",
                       "SHTML Files(*.shtm,*.shtml) (*.shtml *.shtm)", "Active Server Pages (*.asp) (*.asp)",
                       "Text Files (*.txt) (*.txt)", "All Files (*.*) (*)"};
    QTest::newRow("one pair") << "Pages|*.htm" << QStringList{"Pages (*.htm)"};
    QTest::newRow("description without patterns is dropped")
        << "Pages|*.htm|Other" << QStringList{"Pages (*.htm)"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("*.* among other patterns") << "Any|*.htm;*.*" << QStringList{"Any (*.htm *)"};
}

void QtAdaptersTest::nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(QtFileDialog::nameFilters(filter), expected);
}

void QtAdaptersTest::filtersListFiles_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("HTML Files") << 0 << QStringList{"page.html"};
    QTest::newRow("Text Files") << 3 << QStringList{"notes.txt"};
    QTest::newRow("All Files, names without a dot too")
        << 4 << QStringList{"README", "notes.txt", "page.html"};
}

void QtAdaptersTest::filtersListFiles() {
    QFETCH(int, choice);
    QFETCH(QStringList, listed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char* name : {"README", "notes.txt", "page.html"}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter(windowFilter);
    auto* shown = owner.findChild<QFileDialog*>();
    QVERIFY(shown);
    shown->setDirectory(folder.path());
    shown->selectNameFilter(shown->nameFilters().value(choice));
    // The folder's listing fills in from a worker thread.
    QTRY_COMPARE(listedFiles(shown), listed);
}

void QtAdaptersTest::saveReplacesWithoutAsking() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString existing = folder.filePath("page.html");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget owner;
    QtFileDialog dialog(&owner);
    auto* shown = owner.findChild<QFileDialog*>();
    QVERIFY(shown);
    shown->setAcceptMode(QFileDialog::AcceptSave);
    shown->selectFile(existing);
    QSignalSpy chosen(shown, &QFileDialog::fileSelected);

    // A question, if one came, is recorded and answered No.
    QString asked;
    QObject whileHere; // ends the watch with the test when no question comes
    QTimer::singleShot(0, &whileHere, [&asked] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    static_cast<QDialog*>(shown)->accept(); // as the dialog's Save button does

    QCOMPARE(asked, QString());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toString(), existing);
}

void QtAdaptersTest::fileNameCarriesOverBetweenOpenAndSave() {
    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter("HTML Files (*.htm, *.html)|*.htm; *.html|All Files (*.*)|*.*");
    const QString chosen = QDir::temp().filePath("chosen.html");

    QFileDialog::AcceptMode openMode = QFileDialog::AcceptSave;
    QString openFilter;
    whenShown<QFileDialog>(
        [&](QFileDialog* shown) {
            openMode = shown->acceptMode();
            openFilter = shown->selectedNameFilter();
            shown->selectFile(chosen);
        },
        [](QFileDialog* shown) { static_cast<QDialog*>(shown)->accept(); });
    dialog.showOpen();
    QCOMPARE(openMode, QFileDialog::AcceptOpen);
    // The first filter, shown as its description alone.
    QCOMPARE(openFilter, QStringLiteral("HTML Files (*.htm, *.html)"));
    QCOMPARE(dialog.fileName(), chosen);

    // The save dialog comes up with that name; cancelling it keeps the name.
    QFileDialog::AcceptMode saveMode = QFileDialog::AcceptOpen;
    QString offered;
    whenShown<QFileDialog>(
        [&](QFileDialog* shown) {
            saveMode = shown->acceptMode();
            offered = shown->selectedFiles().value(0);
        },
        [](QFileDialog* shown) { shown->reject(); });
    dialog.showSave();
    QCOMPARE(saveMode, QFileDialog::AcceptSave);
    QCOMPARE(offered, chosen);
    QCOMPARE(dialog.fileName(), chosen);
}

void QtAdaptersTest::completionGoesWithTheDialog() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath("page.html"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget owner;
    owner.show();
    QtFileDialog dialog(&owner);
    dialog.setFilter(windowFilter);
    owner.findChild<QFileDialog*>()->setDirectory(folder.path());

    // Types the start of a listed name until the completion list offers it, then the rest and
    // Enter. The keys come as the window system's, so that Qt routes them as it does a user's.
    bool offered = false;
    const auto type = [](QWindow* window, const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    };
    whenShown<QFileDialog>(
        [&](QFileDialog* shown) {
            // The folder's listing fills in from a worker thread; the completion draws on it.
            if (!QTest::qWaitFor([&] { return listedFiles(shown).contains(QStringLiteral("page.html")); }))
                return;
            // Completion offers only to a name box with the focus, which the dialog gets once its
            // window is active; on a busy machine that comes after the dialog shows.
            if (!QTest::qWaitForWindowActive(shown->windowHandle()))
                return;
            type(shown->windowHandle(), QStringLiteral("pa"));
            offered = QTest::qWaitFor([&] { return visiblePopup() != nullptr; });
            type(shown->windowHandle(), QStringLiteral("ge.html"));
        },
        [&](QFileDialog* shown) {
            QTest::keyClick(shown->windowHandle(), Qt::Key_Return);
            if (shown->isVisible())
                shown->reject();
        });
    dialog.showSave();
    QVERIFY(offered);
    QCOMPARE(dialog.fileName(), folder.filePath("page.html"));
    QCoreApplication::processEvents();
    QCOMPARE(visiblePopup(), nullptr);
}

void QtAdaptersTest::criticalMessageBox() {
    QWidget owner;
    QtMessageBox box(&owner);
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality = Qt::NonModal;
    } seen;
    whenShown<QMessageBox>(
        [&](QMessageBox* shown) {
            seen = {shown->icon(), shown->windowTitle(), shown->text(), shown->standardButtons(),
                    shown->windowModality()};
        },
        [](QMessageBox* shown) { shown->button(QMessageBox::Ok)->click(); });
    box.showCritical("File not found", "Shrinkle");
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.title, QStringLiteral("Shrinkle"));
    QCOMPARE(seen.text, QStringLiteral("File not found"));
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.modality, Qt::ApplicationModal);
}

QTEST_MAIN(QtAdaptersTest)
#include "QtAdaptersTest.moc"
