/*
 * Runs the main window. Its handlers come from the control arrays, each wired by index. Form_Load
 * restores the options and comment from the settings store; Form_Unload saves them and ends the
 * process. The caption serves as the status line. A crunch goes through JobHost, which lets a
 * CrunchJob read the boxes and report in the caption, the pointer and the message box. File
 * dialog, message box, URL opener and process ending are injected services; the constructor fills
 * in any left empty.
 */
#include "window/FormCruncher.h"

#include "app/Version.h"
#include "platform/Clock.h"
#include "platform/WorkingFileRegistry.h"
#include "platform/qt/DesktopUrlOpener.h"
#include "platform/qt/QtFileDialog.h"
#include "platform/qt/QtMessageBox.h"
#include "window/CheckBox.h"
#include "window/ControlIndex.h"
#include "window/CrunchHost.h"
#include "window/CrunchJob.h"
#include "window/FormCruncherUi.h"
#include "window/Frame.h"
#include "window/Label.h"
#include "window/LinkTargets.h"
#include "window/Module1.h"
#include "window/PictureBox.h"
#include "window/TextBox.h"
#include "window/VbColor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace shrinkle::window {

namespace {

// Pairs of description and patterns, separated by bars; handed to the file dialog in Form_Load.
const QString dialogFilter =
    QStringLiteral("HTML Files (*.htm, *.html)|*.htm; *.html|SHTML Files(*.shtm,*.shtml)|*.shtml;*.shtm|"
                   "Active Server Pages (*.asp)|*.asp|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");

} // namespace

/// Serves a crunch job from the window: the job reads the path boxes, the comment and the options,
/// and reports in the caption, the mouse pointer and the window's message box.
class FormCruncher::JobHost : public CrunchHost {
public:
    // Holds references into the form, so it must not outlive it; myCrunch keeps it on the stack
    // for the one job.
    explicit JobHost(FormCruncher& form) : form_(form), ui_(*form.ui_) {}

    // encodeName gives the path in the local 8-bit file-name encoding that the file layer takes.
    std::string inputPath() override { return QFile::encodeName(ui_.txt_inFilename->text()).toStdString(); }
    std::string outputPath() override { return QFile::encodeName(ui_.txt_outFilename->text()).toStdString(); }
    std::string headerComment() override { return ui_.txt_commenttop->text().toStdString(); }
    // The boxes are read at the moment the job asks, so a change made while pending events ran
    // still counts.
    crunch::FilterOptions filterOptions() override {
        return {app::isOn(ui_.chk_options[Option::Tabs]->value()),
                app::isOn(ui_.chk_options[Option::LineBreaks]->value())};
    }
    void showStatus(const std::string& text) override { form_.showStatus(QString::fromStdString(text)); }
    void showPlainTitle() override { form_.resetTitle(); }
    void setCaption(const std::string& caption) override {
        form_.setWindowTitle(QString::fromStdString(caption));
    }
    void setBusy(bool busy) override { form_.setBusy(busy); }
    // Handlers run here may re-enter the window, including a second Crunch Now click; the job's
    // numbered file slots are what stop a second job.
    void processPendingEvents() override { QCoreApplication::processEvents(); }
    void showCriticalError(const std::string& message, const std::string& title) override {
        form_.services_.messageBox->showCritical(QString::fromStdString(message),
                                                 QString::fromStdString(title));
    }

private:
    FormCruncher& form_;
    FormCruncherUi& ui_;
};

// Only missing services get the Qt defaults, so a test can supply its own. The default endProcess
// calls std::_Exit, which runs no destructors or atexit handlers.
FormCruncher::FormCruncher(app::SettingsStore store, FormServices services)
    : store_(std::move(store)), services_(std::move(services)), ui_(std::make_unique<FormCruncherUi>()) {
    if (!services_.fileDialog)
        services_.fileDialog = std::make_unique<platform::qt::QtFileDialog>(this);
    if (!services_.messageBox)
        services_.messageBox = std::make_unique<platform::qt::QtMessageBox>(this);
    if (!services_.urlOpener)
        services_.urlOpener = std::make_unique<platform::qt::DesktopUrlOpener>();
    if (!services_.endProcess)
        services_.endProcess = [] { std::_Exit(EXIT_SUCCESS); };

    // connectHandlers walks the control arrays, so it comes after setupUi.
    ui_->setupUi(this);
    connectHandlers();
}

FormCruncher::~FormCruncher() = default;

void FormCruncher::connectHandlers() {
    // Each lambda captures its own `i`, so one handler serves a whole array and gets the element's
    // index.
    for (int i = 0; i < int(ui_->btn_main.size()); ++i)
        connect(ui_->btn_main[i], &QPushButton::clicked, this, [this, i] { btn_main_Click(i); });
    for (int i = 0; i < int(ui_->pic_menu.size()); ++i) {
        PictureBox* menu = ui_->pic_menu[i];
        connect(menu, &PictureBox::mouseDown, this, [this, i] { pic_menu_MouseDown(i); });
        connect(menu, &PictureBox::mouseUp, this, [this, i] { pic_menu_MouseUp(i); });
        connect(menu, &PictureBox::clicked, this, [this, i] { pic_menu_Click(i); });
    }
    for (int i = 0; i < int(ui_->fra_frame.size()); ++i)
        connect(ui_->fra_frame[i], &Frame::mouseMoved, this, [this, i] { fra_frame_MouseMove(i); });
    connect(ui_->txt_inFilename, &QLineEdit::textChanged, this, &FormCruncher::txt_inFilename_Change);
    connect(ui_->txt_outFilename, &QLineEdit::textChanged, this, &FormCruncher::txt_outFilename_Change);
    connect(ui_->txt_commenttop, &TextBox::changed, this, &FormCruncher::txt_commenttop_Change);
    for (int i = 0; i < int(ui_->mylink.size()); ++i) {
        connect(ui_->mylink[i], &Label::mouseMoved, this, [this, i] { mylink_MouseMove(i); });
        connect(ui_->mylink[i], &Label::clicked, this, [this, i] { mylink_Click(i); });
    }
    for (int i = 0; i < int(ui_->lbl_download.size()); ++i) {
        connect(ui_->lbl_download[i], &Label::mouseMoved, this, [this, i] { lbl_download_MouseMove(i); });
        connect(ui_->lbl_download[i], &Label::clicked, this, [this, i] { lbl_download_Click(i); });
    }
}

// The window is shown with every page hidden before the Files page appears, so only Files is
// visible.
void FormCruncher::Form_Load() {
    resetTitle();
    ui_->lbl_aboutprogramname[AboutLabel::ProgramName]->setCaption(QString::fromStdString(app::plainTitle()));
    for (Frame* page : ui_->fra_frame)
        page->hide();
    show();
    showStatus(QStringLiteral("Getting settings..."));
    ui_->fra_frame[Page::Files]->show();
    services_.fileDialog->setFilter(dialogFilter);
    auto& options = ui_->chk_options;
    options[Option::LineBreaks]->setToolTip(QStringLiteral("Converts linefeeds/carriage returns to spaces"));
    options[Option::Tabs]->setToolTip(QStringLiteral("Converts tabs to spaces"));
    options[Option::Spaces]->setToolTip(QStringLiteral("Converts trailing spaces to one space"));

    const app::Settings settings = store_.load();
    options[Option::LineBreaks]->setValue(settings.lineBreakOption);
    options[Option::Tabs]->setValue(settings.tabOption);
    // A comment that differs from the empty box resets the title through its change handler.
    ui_->txt_commenttop->setText(QString::fromStdString(settings.comment));

    // Keeps "Getting settings..." in the caption for a second, with events still handled, before
    // the status is cleared.
    Sleep(1);
    myStatus(QString());
}

// With the default endProcess, Form_Unload ends the process, so accept() is only reached with an
// injected one.
void FormCruncher::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

// A failed save shows an error but does not stop the exit.
void FormCruncher::Form_Unload() {
    showStatus(QStringLiteral("Saving settings..."));
    app::Settings settings;
    settings.lineBreakOption = ui_->chk_options[Option::LineBreaks]->value();
    settings.tabOption = ui_->chk_options[Option::Tabs]->value();
    settings.comment = ui_->txt_commenttop->text().toStdString();
    if (!store_.save(settings))
        services_.messageBox->showCritical(QStringLiteral("The settings could not be saved to %1.")
                                               .arg(QString::fromStdString(store_.filePath())),
                                           QStringLiteral("Shrinkle"));
    showStatus(QStringLiteral("Ending Shrinkle..."));
    Sleep(1);
    endProgram();
}

// One-shot loops run until the measured time is up. ceil rounds the remainder up: after 0.9996 of
// 1 second, one more millisecond is waited. A zero or negative time returns at once.
void FormCruncher::Sleep(double seconds) {
    // Sleeps in the event loop until the time is up; events wake it and are handled in full.
    const double start = platform::monotonicSeconds();
    for (double waited = 0; waited < seconds; waited = platform::monotonicSeconds() - start) {
        QEventLoop loop;
        const auto left =
            std::chrono::milliseconds(static_cast<long long>(std::ceil((seconds - waited) * 1000)));
        QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void FormCruncher::paintEvent(QPaintEvent*) {
    Form_Paint();
}

void FormCruncher::Form_Paint() {
    // Tiles are laid from the top-left corner over the whole outer size; what falls outside the
    // inner area is clipped.
    const QPixmap& tile = ui_->pic_pics[Picture::Tile]->picture();
    // Besides skipping an empty picture, this stops a tile width of zero from making the loops
    // below never end.
    if (tile.isNull())
        return;
    QPainter painter(this);
    // frameGeometry includes the window frame, so it is at least the inner size.
    const QSize outer = frameGeometry().size();
    // `<=` lays one more tile past each edge, so a partial column or row is covered: 300 wide with
    // 64-pixel tiles gives tiles at 0 to 256, the last reaching 320.
    for (int x = 0; x <= outer.width(); x += tile.width())
        for (int y = 0; y <= outer.height(); y += tile.height())
            painter.drawPixmap(x, y, tile);
}

void FormCruncher::btn_main_Click(int index) {
    switch (index) {
    case MainButton::Browse:
        services_.fileDialog->showOpen();
        // Setting the box fires its change handler, which updates the title and Crunch Now.
        ui_->txt_inFilename->setText(services_.fileDialog->fileName());
        break;
    case MainButton::SaveAs:
        services_.fileDialog->showSave();
        ui_->txt_outFilename->setText(services_.fileDialog->fileName());
        break;
    case MainButton::Exit:
        endProgram();
        break;
    case MainButton::CrunchNow:
        myCrunch();
        break;
    default:
        break;
    }
}

// The border on press and its removal on release give the menu picture a pushed look.
void FormCruncher::pic_menu_MouseDown(int index) {
    ui_->pic_menu[index]->setBorderStyle(BorderStyle::FixedSingle);
}

void FormCruncher::pic_menu_MouseUp(int index) {
    ui_->pic_menu[index]->setBorderStyle(BorderStyle::None);
}

void FormCruncher::pic_menu_Click(int index) {
    showPage(index);
}

// Clicking the visible page's menu does nothing; otherwise all are hidden and just the chosen one
// shown.
void FormCruncher::showPage(int index) {
    if (!ui_->fra_frame[index]->isHidden())
        return;
    for (Frame* page : ui_->fra_frame)
        page->hide();
    ui_->fra_frame[index]->show();
}

void FormCruncher::txt_inFilename_Change() {
    pathChanged();
}

void FormCruncher::txt_outFilename_Change() {
    pathChanged();
}

void FormCruncher::txt_commenttop_Change() {
    resetTitle();
}

// Moving over a frame whitens every link; moving over a link turns it blue, so only the link under
// the pointer shows blue.
void FormCruncher::fra_frame_MouseMove(int) {
    myResetLinks();
}

void FormCruncher::lbl_download_MouseMove(int index) {
    hoverLink(ui_->lbl_download[index]);
}

void FormCruncher::mylink_MouseMove(int index) {
    hoverLink(ui_->mylink[index]);
}

// Comparing first avoids repainting the label on every mouse move.
void FormCruncher::hoverLink(Label* link) {
    if (link->foreColor() != vbColor(colours::blue))
        link->setForeColor(vbColor(colours::blue));
}

void FormCruncher::myResetLinks() {
    for (Label* link : ui_->lbl_download)
        link->setForeColor(vbColor(colours::white));
    for (Label* link : ui_->mylink)
        link->setForeColor(vbColor(colours::white));
}

void FormCruncher::lbl_download_Click(int index) {
    switch (index) {
    case DownloadLink::FirstMirror:
        Module1::myShellOpen(*services_.urlOpener, QString::fromLatin1(linkTargets::firstMirror));
        break;
    case DownloadLink::SecondMirror:
        Module1::myShellOpen(*services_.urlOpener, QString::fromLatin1(linkTargets::secondMirror));
        break;
    case DownloadLink::WebPage:
        Module1::myShellOpen(*services_.urlOpener, QString::fromLatin1(linkTargets::webPage));
        break;
    default:
        break;
    }
}

void FormCruncher::mylink_Click(int index) {
    Module1::myShellOpen(
        *services_.urlOpener,
        QString::fromLatin1(index == SiteLink::Website ? linkTargets::website : linkTargets::email));
}

// Crunch Now is enabled only while both path boxes hold text.
void FormCruncher::pathChanged() {
    resetTitle();
    ui_->btn_main[MainButton::CrunchNow]->setEnabled(!ui_->txt_inFilename->text().isEmpty() &&
                                                     !ui_->txt_outFilename->text().isEmpty());
}

void FormCruncher::resetTitle() {
    setWindowTitle(QString::fromStdString(app::plainTitle()));
}

void FormCruncher::myStatus(const QString& programStatus) {
    setWindowTitle(QString::fromStdString(app::statusTitle(programStatus.toStdString())));
}

// The "-=[ " prefix gives the caption the form CrunchHost::showStatus describes.
void FormCruncher::showStatus(const QString& text) {
    myStatus(QStringLiteral("-=[ ") + text);
}

// The result is not needed here: the job reports its own failure in the error box and caption.
void FormCruncher::myCrunch() {
    JobHost host(*this);
    CrunchJob(host).run();
}

// The override cursor is a stack, so the `busy_` guard keeps each set matched by one restore.
void FormCruncher::setBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// Working files are removed first because the default endProcess runs no destructors.
void FormCruncher::endProgram() {
    platform::workingFiles::removeAll();
    services_.endProcess();
}

} // namespace shrinkle::window
