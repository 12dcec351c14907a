#include "window/FormCruncher.h"

#include "app/Version.h"
#include "assets/ArtworkResources.h"
#include "crunch/CrunchJob.h"
#include "platform/Clock.h"
#include "platform/WorkingFileRegistry.h"
#include "platform/qt/DesktopUrlOpener.h"
#include "platform/qt/QtFileDialog.h"
#include "platform/qt/QtMessageBox.h"
#include "window/CheckBox.h"
#include "window/Frame.h"
#include "window/Label.h"
#include "window/LinkTargets.h"
#include "window/Module1.h"
#include "window/PictureBox.h"
#include "window/TextBox.h"
#include "window/Twips.h"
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
#include <limits>

namespace shrinkle::window {

namespace {

constexpr std::uint32_t black = 0x00000000;
constexpr std::uint32_t white = 0x00FFFFFF;
constexpr std::uint32_t darkGreen = 0x00008000;
constexpr std::uint32_t green = 0x0000FF00;
constexpr std::uint32_t lightGreen = 0x0080FF80;
constexpr std::uint32_t yellow = 0x0000FFFF;
constexpr std::uint32_t red = 0x000000FF;
constexpr std::uint32_t blue = 0x00FF0000;

const QString dialogFilter =
    QStringLiteral("HTML Files (*.htm, *.html)|*.htm; *.html|SHTML Files(*.shtm,*.shtml)|*.shtml;*.shtm|"
                   "Active Server Pages (*.asp)|*.asp|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");

const QString downloadInfo =
    QStringLiteral("This is the Download section.  You will be able to download the \r\n"
                   "current version of Shrinkle from here so you would always get the \r\n"
                   "best Shrinkle version.\r\n"
                   "\r\n"
                   "You could download from the Geocities server or the Earthlink server. \r\n"
                   " I advise you to look at the Shrinkle webpage to see what is the \r\n"
                   "current version before you download the update.\r\n");

/// The classic dialog font. Where it is missing, a narrow sans-serif keeps the captions inside
/// the places laid out for it (the common sans-serif faces are wider, and the check boxes and the
/// download text would be cut off); failing that, the desktop's sans-serif. Always the same size.
QFont msSansSerif(double points, bool bold = false, bool underline = false) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void setColours(QWidget* widget, std::uint32_t fore, std::uint32_t back) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, vbColor(fore));
    palette.setColor(QPalette::Window, vbColor(back));
    widget->setPalette(palette);
    // Buttons, check boxes among them, would otherwise fill with the button colour.
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

QString groupName(const char* group, int index) {
    return QStringLiteral("%1_%2").arg(QLatin1String(group)).arg(index);
}

/// A transparent label; auto-size applies once the caption and font are in place.
Label* makeLabel(QWidget* page, const QString& name, int left, int top, int width, int height,
                 const QString& caption, std::uint32_t colour) {
    auto* label = new Label(page);
    label->setObjectName(name);
    placeTwips(label, left, top, width, height);
    label->setForeColor(vbColor(colour));
    label->setText(caption);
    return label;
}

PictureBox* makePicture(QWidget* parent, const QString& name, int left, int top, int width, int height,
                        const QString& resource) {
    auto* box = new PictureBox(parent);
    box->setObjectName(name);
    placeTwips(box, left, top, width, height);
    box->setPicture(QPixmap(resource));
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& name, int left, int top, int width, int height,
                        const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    placeTwips(button, left, top, width, height);
    // No default button: Enter presses nothing.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* makePathBox(QWidget* page, const QString& name, int left, int top) {
    auto* box = new QLineEdit(page);
    box->setObjectName(name);
    placeTwips(box, left, top, 3465, 315);
    // No length limit: a line edit's default of 32767 characters would cut a deep path.
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

} // namespace

FormCruncher::FormCruncher(app::SettingsStore store, FormServices services)
    : store_(std::move(store)), services_(std::move(services)) {
    if (!services_.fileDialog)
        services_.fileDialog = std::make_unique<platform::qt::QtFileDialog>(this);
    if (!services_.messageBox)
        services_.messageBox = std::make_unique<platform::qt::QtMessageBox>(this);
    if (!services_.urlOpener)
        services_.urlOpener = std::make_unique<platform::qt::DesktopUrlOpener>();
    if (!services_.endProcess)
        services_.endProcess = [] { std::_Exit(EXIT_SUCCESS); };

    setObjectName(QStringLiteral("form_cruncher"));
    setWindowTitle(QStringLiteral("Shrinkle"));
    QIcon icon(QString::fromLatin1(assets::windowIconPngResource));
    icon.addFile(QString::fromLatin1(assets::windowIcon64PngResource));
    setWindowIcon(icon);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setGeometry(pixels(1740), pixels(2280), pixels(7590), pixels(4230));
    setFixedSize(size());
    setFont(msSansSerif(8.25));
    setColours(this, black, darkGreen);

    createMenu();
    createPanel();
    createFilesPage();
    createCrunchingPage();
    createAboutPage();
    createDownloadPage();

    btn_main[2] = makeButton(this, groupName("btn_main", 2), 1950, 3825, 1215, 315, QStringLiteral("E&xit"));
    btn_main[3] =
        makeButton(this, groupName("btn_main", 3), 6300, 3825, 1215, 315, QStringLiteral("&Crunch Now"));
    btn_main[3]->setEnabled(false);
    for (int i = 0; i < int(btn_main.size()); ++i)
        connect(btn_main[i], &QPushButton::clicked, this, [this, i] { btn_main_Click(i); });

    setTabOrder();
}

FormCruncher::~FormCruncher() = default;

void FormCruncher::createMenu() {
    for (int i = 0; i < int(pic_menu.size()); ++i) {
        PictureBox* menu = makePicture(this, groupName("pic_menu", i), 150, 225 + 450 * i, 1680, 210,
                                       assets::menuResource(i));
        menu->setAutoSize(true);
        connect(menu, &PictureBox::mouseDown, this, [this, i] { pic_menu_MouseDown(i); });
        connect(menu, &PictureBox::mouseUp, this, [this, i] { pic_menu_MouseUp(i); });
        connect(menu, &PictureBox::clicked, this, [this, i] { pic_menu_Click(i); });
        pic_menu[i] = menu;
    }

    pic_pics[1] = makePicture(this, groupName("pic_pics", 1), 450, 2700, 1050, 1020,
                              QString::fromLatin1(assets::programIconResource));
    pic_pics[1]->setBorderStyle(1);
    pic_pics[1]->setAutoSize(true);
    pic_pics[1]->setToolTip(QStringLiteral("Shrinkle's 64x64 icon"));

    // Only the source of the background tiles: never on screen.
    pic_pics[0] = makePicture(this, groupName("pic_pics", 0), -375, 3750, 1440, 1440,
                              QString::fromLatin1(assets::tileResource));
    pic_pics[0]->setAutoSize(true);
    pic_pics[0]->hide();
}

void FormCruncher::createPanel() {
    auto* panel = new PictureBox(this);
    panel->setObjectName(groupName("pic_panel", 0));
    panel->setBorderStyle(1);
    panel->setBackColor(vbColor(black));
    placeTwips(panel, 1950, 225, 5565, 3465);
    pic_panel[0] = panel;

    for (int i = 0; i < int(fra_frame.size()); ++i) {
        auto* page = new Frame(panel);
        page->setObjectName(groupName("fra_frame", i));
        placeTwips(page, 150, 75, 5265, 3240);
        setColours(page, white, black);
        page->hide();
        connect(page, &Frame::mouseMoved, this, [this, i] { fra_frame_MouseMove(i); });
        fra_frame[i] = page;
    }
}

void FormCruncher::createFilesPage() {
    QWidget* page = fra_frame[0];
    lbl_labels[0] = makeLabel(page, groupName("lbl_labels", 0), 300, 300, 1500, 195,
                              QStringLiteral("Open file to Crunche:"), white);
    txt_inFilename = makePathBox(page, QStringLiteral("txt_inFilename"), 300, 525);
    btn_main[0] = makeButton(page, groupName("btn_main", 0), 3825, 525, 990, 315, QStringLiteral("&Browse"));
    lbl_labels[1] = makeLabel(page, groupName("lbl_labels", 1), 300, 1275, 1365, 195,
                              QStringLiteral("Save crunchfile as:"), white);
    txt_outFilename = makePathBox(page, QStringLiteral("txt_outFilename"), 300, 1500);
    btn_main[1] =
        makeButton(page, groupName("btn_main", 1), 3825, 1500, 990, 315, QStringLiteral("Save &As"));
    Label1 =
        makeLabel(page, QStringLiteral("Label1"), 300, 2400, 4860, 390,
                  QStringLiteral("In this version:  automatically saves your settings; a little interface "
                                 "change; little more tweaking."),
                  green);
    Label1->setWordWrap(true);

    for (Label* label : {lbl_labels[0], lbl_labels[1], Label1})
        label->setAutoSize(true);
    connect(txt_inFilename, &QLineEdit::textChanged, this, &FormCruncher::txt_inFilename_Change);
    connect(txt_outFilename, &QLineEdit::textChanged, this, &FormCruncher::txt_outFilename_Change);
}

void FormCruncher::createCrunchingPage() {
    QWidget* page = fra_frame[1];
    lbl_labels[2] = makeLabel(page, groupName("lbl_labels", 2), 150, 150, 2895, 300,
                              QStringLiteral("User options for Crunching:"), yellow);
    lbl_labels[2]->setFont(msSansSerif(12));

    static constexpr std::array<const char*, 3> captions = {"Convert linefeed/carriage return",
                                                            "Convert tabs to spaces",
                                                            "Convert spaces to one space (beta feature)"};
    static constexpr std::array<int, 3> widths = {2565, 2040, 3465};
    for (int i = 0; i < int(chk_options.size()); ++i) {
        auto* option = new CheckBox(page);
        option->setObjectName(groupName("chk_options", i));
        option->setText(QString::fromLatin1(captions[i]));
        placeTwips(option, 150, 600 + 375 * i, widths[i], 315);
        setColours(option, white, black);
        chk_options[i] = option;
    }
    // Not offered yet: the crunch has no such option.
    chk_options[2]->setEnabled(false);
    chk_options[2]->hide();

    lbl_labels[3] = makeLabel(page, groupName("lbl_labels", 3), 150, 1800, 1095, 195,
                              QStringLiteral("Top comments:"), white);
    txt_commenttop = new TextBox(page);
    txt_commenttop->setObjectName(QStringLiteral("txt_commenttop"));
    placeTwips(txt_commenttop, 150, 2025, 5040, 690);
    connect(txt_commenttop, &TextBox::changed, this, &FormCruncher::txt_commenttop_Change);

    lbl_labels[4] =
        makeLabel(page, groupName("lbl_labels", 4), 150, 2775, 5100, 390,
                  QStringLiteral("Put something to make the potential thief see that you know what "
                                 "he's doing.  Example: \"Are you planning to steal my code?\""),
                  lightGreen);
    lbl_labels[4]->setWordWrap(true);

    for (int i : {2, 3, 4})
        lbl_labels[i]->setAutoSize(true);
}

void FormCruncher::createAboutPage() {
    QWidget* page = fra_frame[2];
    pic_pics[2] = makePicture(page, groupName("pic_pics", 2), 0, 75, 5400, 1500,
                              QString::fromLatin1(assets::bannerResource));
    pic_pics[2]->setAutoSize(true);

    lbl_aboutprogramname[0] = makeLabel(page, groupName("lbl_aboutprogramname", 0), 75, 1725, 1575, 435,
                                        QStringLiteral("Shrinkle"), red);
    lbl_aboutprogramname[0]->setFont(msSansSerif(18, true));
    lbl_aboutprogramname[1] = makeLabel(page, groupName("lbl_aboutprogramname", 1), 150, 2250, 1725, 195,
                                        QStringLiteral("For Windows 95/NT"), red);
    lbl_aboutprogramname[1]->setFont(msSansSerif(8.25, true));

    mylink[0] = makeLabel(page, groupName("mylink", 0), 2820, 2475, 2340, 195,
                          QStringLiteral("Quorvane software website"), white);
    mylink[0]->setToolTip(QStringLiteral("Browse the website"));
    mylink[1] = makeLabel(page, groupName("mylink", 1), 3585, 2850, 1530, 195,
                          QStringLiteral("e-mail Velloric"), white);
    mylink[1]->setToolTip(QStringLiteral("E-mail me"));
    for (int i = 0; i < int(mylink.size()); ++i) {
        Label* link = mylink[i];
        link->setFont(msSansSerif(8.25, false, true));
        link->setAlignment(Qt::AlignRight | Qt::AlignTop);
        link->setMouseTracking(true);
        connect(link, &Label::mouseMoved, this, [this, i] { mylink_MouseMove(i); });
        connect(link, &Label::clicked, this, [this, i] { mylink_Click(i); });
    }

    for (Label* label : {lbl_aboutprogramname[0], lbl_aboutprogramname[1], mylink[0]})
        label->setAutoSize(true);
}

void FormCruncher::createDownloadPage() {
    QWidget* page = fra_frame[3];
    txt_downloadinfo = new QPlainTextEdit(page);
    txt_downloadinfo->setObjectName(QStringLiteral("txt_downloadinfo"));
    placeTwips(txt_downloadinfo, 150, 225, 4965, 1440);
    txt_downloadinfo->setReadOnly(true);
    txt_downloadinfo->setFrameShape(QFrame::NoFrame);
    txt_downloadinfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_downloadinfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_downloadinfo->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = txt_downloadinfo->palette();
    palette.setColor(QPalette::Base, vbColor(black));
    palette.setColor(QPalette::Text, vbColor(white));
    txt_downloadinfo->setPalette(palette);
    txt_downloadinfo->setPlainText(downloadInfo);

    static constexpr std::array<const char*, 3> captions = {"Download from Earthlink", "Download Geocities",
                                                            "Go to the Shrinkle webpage"};
    static constexpr std::array<int, 3> widths = {1725, 1425, 2040};
    for (int i = 0; i < int(lbl_download.size()); ++i) {
        Label* link = makeLabel(page, groupName("lbl_download", i), 150, 2025 + 375 * i, widths[i], 195,
                                QString::fromLatin1(captions[i]), white);
        link->setFont(msSansSerif(8.25, false, true));
        link->setAutoSize(true);
        link->setMouseTracking(true);
        connect(link, &Label::mouseMoved, this, [this, i] { lbl_download_MouseMove(i); });
        connect(link, &Label::clicked, this, [this, i] { lbl_download_Click(i); });
        lbl_download[i] = link;
    }
}

void FormCruncher::setTabOrder() {
    const std::array<QWidget*, 20> order = {
        txt_inFilename, btn_main[0],      txt_outFilename, btn_main[1],  chk_options[0],
        chk_options[1], chk_options[2],   txt_commenttop,  pic_menu[0],  pic_menu[1],
        pic_menu[2],    pic_menu[3],      pic_pics[0],     pic_panel[0], pic_pics[1],
        pic_pics[2],    txt_downloadinfo, btn_main[3],     btn_main[2],  txt_inFilename};
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void FormCruncher::Form_Load() {
    resetTitle();
    lbl_aboutprogramname[0]->setCaption(QString::fromStdString(app::plainTitle()));
    for (Frame* page : fra_frame)
        page->hide();
    show();
    myStatus(QStringLiteral("-=[ ") + QStringLiteral("Getting settings..."));
    fra_frame[0]->show();
    services_.fileDialog->setFilter(dialogFilter);
    chk_options[0]->setToolTip(QStringLiteral("Converts linefeeds/carriage returns to spaces"));
    chk_options[1]->setToolTip(QStringLiteral("Converts tabs to spaces"));
    chk_options[2]->setToolTip(QStringLiteral("Converts trailing spaces to one space"));

    const app::Settings settings = store_.load();
    chk_options[0]->setValue(settings.lineBreakOption);
    chk_options[1]->setValue(settings.tabOption);
    // A comment that differs from the empty box resets the title through its change handler.
    txt_commenttop->setText(QString::fromStdString(settings.comment));

    Sleep(1);
    myStatus(QString());
}

void FormCruncher::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void FormCruncher::Form_Unload() {
    myStatus(QStringLiteral("-=[ ") + QStringLiteral("Saving settings..."));
    app::Settings settings;
    settings.lineBreakOption = chk_options[0]->value();
    settings.tabOption = chk_options[1]->value();
    settings.comment = txt_commenttop->text().toStdString();
    if (!store_.save(settings))
        services_.messageBox->showCritical(QStringLiteral("The settings could not be saved to %1.")
                                               .arg(QString::fromStdString(store_.filePath())),
                                           QStringLiteral("Shrinkle"));
    myStatus(QStringLiteral("-=[ ") + QStringLiteral("Ending Shrinkle..."));
    Sleep(1);
    endProgram();
}

void FormCruncher::Sleep(double Seconds) {
    // Sleeps in the event loop until the time is up; events wake it and are handled in full.
    const double start = platform::monotonicSeconds();
    for (double waited = 0; waited < Seconds; waited = platform::monotonicSeconds() - start) {
        QEventLoop loop;
        const auto left =
            std::chrono::milliseconds(static_cast<long long>(std::ceil((Seconds - waited) * 1000)));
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
    const QPixmap& tile = pic_pics[0]->picture();
    if (tile.isNull())
        return;
    QPainter painter(this);
    const QSize outer = frameGeometry().size();
    for (int x = 0; x <= outer.width(); x += tile.width())
        for (int y = 0; y <= outer.height(); y += tile.height())
            painter.drawPixmap(x, y, tile);
}

void FormCruncher::btn_main_Click(int Index) {
    switch (Index) {
    case 0:
        services_.fileDialog->showOpen();
        txt_inFilename->setText(services_.fileDialog->fileName());
        break;
    case 1:
        services_.fileDialog->showSave();
        txt_outFilename->setText(services_.fileDialog->fileName());
        break;
    case 2:
        endProgram();
        break;
    case 3:
        myCrunch();
        break;
    default:
        break;
    }
}

void FormCruncher::pic_menu_MouseDown(int Index) {
    pic_menu[Index]->setBorderStyle(1);
}

void FormCruncher::pic_menu_MouseUp(int Index) {
    pic_menu[Index]->setBorderStyle(0);
}

void FormCruncher::pic_menu_Click(int Index) {
    showPage(Index);
}

void FormCruncher::showPage(int index) {
    if (!fra_frame[index]->isHidden())
        return;
    for (Frame* page : fra_frame)
        page->hide();
    fra_frame[index]->show();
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

void FormCruncher::fra_frame_MouseMove(int) {
    myResetLinks();
}

void FormCruncher::lbl_download_MouseMove(int Index) {
    hoverLink(lbl_download[Index]);
}

void FormCruncher::mylink_MouseMove(int Index) {
    hoverLink(mylink[Index]);
}

void FormCruncher::hoverLink(Label* link) {
    if (link->foreColor() != vbColor(blue))
        link->setForeColor(vbColor(blue));
}

void FormCruncher::myResetLinks() {
    for (Label* link : lbl_download)
        link->setForeColor(vbColor(white));
    for (Label* link : mylink)
        link->setForeColor(vbColor(white));
}

void FormCruncher::lbl_download_Click(int Index) {
    switch (Index) {
    case 0:
        Module1::myShellOpen(*services_.urlOpener, QString::fromLatin1(linkTargets::firstMirror));
        break;
    case 1:
        Module1::myShellOpen(*services_.urlOpener, QString::fromLatin1(linkTargets::secondMirror));
        break;
    case 2:
        Module1::myShellOpen(*services_.urlOpener, QString::fromLatin1(linkTargets::webPage));
        break;
    default:
        break;
    }
}

void FormCruncher::mylink_Click(int Index) {
    Module1::myShellOpen(*services_.urlOpener,
                         QString::fromLatin1(Index == 0 ? linkTargets::website : linkTargets::email));
}

void FormCruncher::pathChanged() {
    resetTitle();
    btn_main[3]->setEnabled(!txt_inFilename->text().isEmpty() && !txt_outFilename->text().isEmpty());
}

void FormCruncher::resetTitle() {
    setWindowTitle(QString::fromStdString(app::plainTitle()));
}

void FormCruncher::myStatus(const QString& programStatus) {
    setWindowTitle(QString::fromStdString(app::statusTitle(programStatus.toStdString())));
}

void FormCruncher::myCrunch() {
    crunch::CrunchJob(*this).run();
}

void FormCruncher::endProgram() {
    platform::workingFiles::removeAll();
    services_.endProcess();
}

std::string FormCruncher::inputPath() {
    return QFile::encodeName(txt_inFilename->text()).toStdString();
}

std::string FormCruncher::outputPath() {
    return QFile::encodeName(txt_outFilename->text()).toStdString();
}

std::string FormCruncher::headerComment() {
    return txt_commenttop->text().toStdString();
}

crunch::FilterOptions FormCruncher::filterOptions() {
    return {app::isOn(chk_options[1]->value()), app::isOn(chk_options[0]->value())};
}

std::string FormCruncher::plainTitle() {
    return app::plainTitle();
}

void FormCruncher::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void FormCruncher::setBusy(bool busy) {
    // A property, not a stack: a nested job's end restores the pointer even while the outer job runs.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void FormCruncher::processPendingEvents() {
    QCoreApplication::processEvents();
}

void FormCruncher::showCriticalError(const std::string& message, const std::string& title) {
    services_.messageBox->showCritical(QString::fromStdString(message), QString::fromStdString(title));
}

} // namespace shrinkle::window
