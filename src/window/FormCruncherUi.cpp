/*
 * Builds every control of the main window and sets how it looks at start-up; what the controls do
 * is left to the window. setupUi first gives the form its caption, icon, frame, size, font and
 * colours. It then puts the menu pictures on the form and creates the black panel with its four
 * hidden pages. The page builders come after that because they read the frame pointers the panel
 * step stored in `fra_frame`. Exit and Crunch Now go on the form itself, and the tab chain is set
 * last because it reads a pointer from every group.
 */
#include "window/FormCruncherUi.h"

#include "assets/ArtworkResources.h"
#include "window/CheckBox.h"
#include "window/ControlIndex.h"
#include "window/Frame.h"
#include "window/Label.h"
#include "window/PictureBox.h"
#include "window/TextBox.h"
#include "window/Twips.h"
#include "window/VbColor.h"

#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace shrinkle::window {

namespace {

using namespace colours;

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
    // Families are tried in list order. The style hint picks the desktop face only when none of
    // the three is installed.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow")});
    font.setStyleHint(QFont::SansSerif);
    // Only the face falls back; the point size is always the one asked for, for example 8.25 for
    // body text and 18 for the About title.
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// Sets the text colour and the fill colour through the palette roles that frames and check boxes
// draw with.
void setColours(QWidget* widget, std::uint32_t fore, std::uint32_t back) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, vbColor(fore));
    palette.setColor(QPalette::Window, vbColor(back));
    widget->setPalette(palette);
    // Buttons, check boxes among them, would otherwise fill with the button colour.
    widget->setBackgroundRole(QPalette::Window);
    // Without auto-fill the widget paints no Window colour and the parent's colour shows through.
    widget->setAutoFillBackground(true);
}

// Group elements get their index as a suffix: groupName("pic_menu", 2) gives "pic_menu_2".
QString groupName(const char* group, int index) {
    return QStringLiteral("%1_%2").arg(QLatin1String(group)).arg(index);
}

/// A transparent label; auto-size applies once the caption and font are in place.
Label* makeLabel(QWidget* page, const QString& name, int left, int top, int width, int height,
                 const QString& caption, std::uint32_t colour) {
    // Auto-size stays off here because a caller may still change the font, and the font changes
    // the size hint. Callers switch it on afterwards.
    auto* label = new Label(page);
    label->setObjectName(name);
    placeTwips(label, left, top, width, height);
    label->setForeColor(vbColor(colour));
    label->setText(caption);
    return label;
}

// The given size holds until auto-size is switched on. If the resource does not load, the pixmap
// is null and PictureBox keeps this size.
PictureBox* makePicture(QWidget* parent, const QString& name, int left, int top, int width, int height,
                        const QString& resource) {
    auto* box = new PictureBox(parent);
    box->setObjectName(name);
    placeTwips(box, left, top, width, height);
    box->setPicture(QPixmap(resource));
    return box;
}

QPushButton* makeButton(QWidget* parent, int index, int left, int top, int width, int height,
                        const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    // The object name comes from the index, so each button in the btn_main group is told apart by
    // its MainButton position.
    button->setObjectName(groupName("btn_main", index));
    placeTwips(button, left, top, width, height);
    // No default button: Enter presses nothing.
    button->setAutoDefault(false);
    return button;
}

// Both path boxes use the same fixed width and height; only their place on the Files page differs.
QLineEdit* makePathBox(QWidget* page, const QString& name, int left, int top) {
    auto* box = new QLineEdit(page);
    box->setObjectName(name);
    placeTwips(box, left, top, 3465, 315);
    // No length limit: a line edit's default of 32767 characters would cut a deep path.
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

void createMenu(FormCruncherUi& ui, QWidget* form) {
    // One picture per page index. Tops step by 450, giving 225, 675, 1125 and 1575. Auto-size then
    // replaces 1680x210 with the picture's own size.
    for (int i = 0; i < int(ui.pic_menu.size()); ++i) {
        ui.pic_menu[i] = makePicture(form, groupName("pic_menu", i), 150, 225 + 450 * i, 1680, 210,
                                     assets::menuResource(i));
        ui.pic_menu[i]->setAutoSize(true);
    }

    // Taken by reference so that the assignment below fills the array slot itself.
    PictureBox*& icon = ui.pic_pics[Picture::ProgramIcon];
    // With auto-size on, the picture's size plus the single border replaces the given 1050x1020.
    icon = makePicture(form, groupName("pic_pics", Picture::ProgramIcon), 450, 2700, 1050, 1020,
                       QString::fromLatin1(assets::programIconResource));
    icon->setBorderStyle(BorderStyle::FixedSingle);
    icon->setAutoSize(true);
    icon->setToolTip(QStringLiteral("Shrinkle's 64x64 icon"));

    // Only the source of the background tiles: never on screen.
    PictureBox*& tile = ui.pic_pics[Picture::Tile];
    // The left of -375 lies outside the form, but the box is hidden anyway and serves only to hold
    // the pixmap.
    tile = makePicture(form, groupName("pic_pics", Picture::Tile), -375, 3750, 1440, 1440,
                       QString::fromLatin1(assets::tileResource));
    tile->setAutoSize(true);
    tile->hide();
}

void createPanel(FormCruncherUi& ui, QWidget* form) {
    // Parent of all four pages, so moving or hiding the panel carries the pages with it.
    auto* panel = new PictureBox(form);
    panel->setObjectName(groupName("pic_panel", 0));
    panel->setBorderStyle(BorderStyle::FixedSingle);
    panel->setBackColor(vbColor(black));
    placeTwips(panel, 1950, 225, 5565, 3465);
    ui.pic_panel[0] = panel;

    // Every page gets the same place and size inside the panel and starts hidden, so a page shows
    // only when the window shows it.
    for (int i = 0; i < int(ui.fra_frame.size()); ++i) {
        auto* page = new Frame(panel);
        page->setObjectName(groupName("fra_frame", i));
        placeTwips(page, 150, 75, 5265, 3240);
        // White on black, so labels that draw no background of their own sit on black.
        setColours(page, white, black);
        page->hide();
        ui.fra_frame[i] = page;
    }
}

void createFilesPage(FormCruncherUi& ui) {
    // Needs createPanel to have run first; before that the frame slot is still null.
    QWidget* page = ui.fra_frame[Page::Files];
    auto& labels = ui.lbl_labels;
    labels[PageLabel::OpenFile] = makeLabel(page, groupName("lbl_labels", PageLabel::OpenFile), 300, 300,
                                            1500, 195, QStringLiteral("Open file to Crunche:"), white);
    ui.txt_inFilename = makePathBox(page, QStringLiteral("txt_inFilename"), 300, 525);
    ui.btn_main[MainButton::Browse] =
        makeButton(page, MainButton::Browse, 3825, 525, 990, 315, QStringLiteral("&Browse"));
    labels[PageLabel::SaveFile] = makeLabel(page, groupName("lbl_labels", PageLabel::SaveFile), 300, 1275,
                                            1365, 195, QStringLiteral("Save crunchfile as:"), white);
    ui.txt_outFilename = makePathBox(page, QStringLiteral("txt_outFilename"), 300, 1500);
    ui.btn_main[MainButton::SaveAs] =
        makeButton(page, MainButton::SaveAs, 3825, 1500, 990, 315, QStringLiteral("Save &As"));
    ui.Label1 =
        makeLabel(page, QStringLiteral("Label1"), 300, 2400, 4860, 390,
                  QStringLiteral("In this version:  automatically saves your settings; a little interface "
                                 "change; little more tweaking."),
                  green);
    // Word wrap must be on before auto-size below. Otherwise auto-size would shrink the label to a
    // one-line caption instead of keeping the 4860 width and growing in height.
    ui.Label1->setWordWrap(true);

    // Auto-size comes last, once caption, font and wrap are final, so each label takes its
    // caption's true size.
    for (Label* label : {labels[PageLabel::OpenFile], labels[PageLabel::SaveFile], ui.Label1})
        label->setAutoSize(true);
}

void createCrunchingPage(FormCruncherUi& ui) {
    QWidget* page = ui.fra_frame[Page::Crunching];
    auto& labels = ui.lbl_labels;
    labels[PageLabel::UserOptions] =
        makeLabel(page, groupName("lbl_labels", PageLabel::UserOptions), 150, 150, 2895, 300,
                  QStringLiteral("User options for Crunching:"), yellow);
    // The larger font is set before the auto-size loop at the end, so the label is sized for 12
    // points.
    labels[PageLabel::UserOptions]->setFont(msSansSerif(12));

    // Captions and widths are indexed like chk_options. Tops step by 375, giving 600, 975 and
    // 1350.
    static constexpr std::array<const char*, 3> captions = {"Convert linefeed/carriage return",
                                                            "Convert tabs to spaces",
                                                            "Convert spaces to one space (beta feature)"};
    static constexpr std::array<int, 3> widths = {2565, 2040, 3465};
    for (int i = 0; i < int(ui.chk_options.size()); ++i) {
        auto* option = new CheckBox(page);
        option->setObjectName(groupName("chk_options", i));
        option->setText(QString::fromLatin1(captions[i]));
        placeTwips(option, 150, 600 + 375 * i, widths[i], 315);
        // setColours also sets the background role to Window, so the check box fills black rather
        // than with the button colour.
        setColours(option, white, black);
        ui.chk_options[i] = option;
    }
    // Not offered yet: the crunch has no such option.
    ui.chk_options[Option::Spaces]->setEnabled(false);
    ui.chk_options[Option::Spaces]->hide();

    labels[PageLabel::TopComments] = makeLabel(page, groupName("lbl_labels", PageLabel::TopComments), 150,
                                               1800, 1095, 195, QStringLiteral("Top comments:"), white);
    // The comment box is a TextBox, not a line edit, and is given a 5040x690 area so that a
    // comment can span lines.
    ui.txt_commenttop = new TextBox(page);
    ui.txt_commenttop->setObjectName(QStringLiteral("txt_commenttop"));
    placeTwips(ui.txt_commenttop, 150, 2025, 5040, 690);

    labels[PageLabel::Example] =
        makeLabel(page, groupName("lbl_labels", PageLabel::Example), 150, 2775, 5100, 390,
                  QStringLiteral("Put something to make the potential thief see that you know what "
                                 "he's doing.  Example: \"Are you planning to steal my code?\""),
                  lightGreen);
    // Set before the auto-size loop so this label keeps width 5100 and takes the height of the
    // wrapped example.
    labels[PageLabel::Example]->setWordWrap(true);

    // Auto-size runs after all three fonts and the wrap are set.
    for (int i : {PageLabel::UserOptions, PageLabel::TopComments, PageLabel::Example})
        labels[i]->setAutoSize(true);
}

void createAboutPage(FormCruncherUi& ui) {
    QWidget* page = ui.fra_frame[Page::About];
    PictureBox*& banner = ui.pic_pics[Picture::Banner];
    banner = makePicture(page, groupName("pic_pics", Picture::Banner), 0, 75, 5400, 1500,
                         QString::fromLatin1(assets::bannerResource));
    banner->setAutoSize(true);

    Label*& name = ui.lbl_aboutprogramname[AboutLabel::ProgramName];
    // Sized only after the font change below, in the auto-size loop at the end of this function.
    name = makeLabel(page, groupName("lbl_aboutprogramname", AboutLabel::ProgramName), 75, 1725, 1575, 435,
                     QStringLiteral("Shrinkle"), red);
    name->setFont(msSansSerif(18, true));
    Label*& platform = ui.lbl_aboutprogramname[AboutLabel::Platform];
    platform = makeLabel(page, groupName("lbl_aboutprogramname", AboutLabel::Platform), 150, 2250, 1725, 195,
                         QStringLiteral("For Windows 95/NT"), red);
    platform->setFont(msSansSerif(8.25, true));

    Label*& website = ui.mylink[SiteLink::Website];
    website = makeLabel(page, groupName("mylink", SiteLink::Website), 2820, 2475, 2340, 195,
                        QStringLiteral("Quorvane software website"), white);
    website->setToolTip(QStringLiteral("Browse the website"));
    Label*& email = ui.mylink[SiteLink::Email];
    email = makeLabel(page, groupName("mylink", SiteLink::Email), 3585, 2850, 1530, 195,
                      QStringLiteral("e-mail Velloric"), white);
    email->setToolTip(QStringLiteral("E-mail me"));
    // Mouse tracking makes Label send mouseMoved while no button is pressed, so the window can
    // colour a link while the pointer hovers over it. The underline marks the labels as links.
    for (Label* link : ui.mylink) {
        link->setFont(msSansSerif(8.25, false, true));
        link->setAlignment(Qt::AlignRight | Qt::AlignTop);
        link->setMouseTracking(true);
    }

    // The e-mail link is not in this list, so it keeps the 1530x195 size given above, with its
    // caption drawn right-aligned inside that area.
    for (Label* label : {name, platform, website})
        label->setAutoSize(true);
}

void createDownloadPage(FormCruncherUi& ui) {
    QWidget* page = ui.fra_frame[Page::Download];
    // A read-only text view rather than a label, so that the block of text lays out on its own
    // lines.
    auto* info = new QPlainTextEdit(page);
    info->setObjectName(QStringLiteral("txt_downloadinfo"));
    placeTwips(info, 150, 225, 4965, 1440);
    info->setReadOnly(true);
    info->setFrameShape(QFrame::NoFrame);
    info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Click focus only: Tab does not stop here, even though the box is listed in the tab chain
    // below.
    info->setFocusPolicy(Qt::ClickFocus);
    // A text edit paints its text area with the Base and Text roles, not Window and WindowText, so
    // setColours would not reach it.
    QPalette palette = info->palette();
    palette.setColor(QPalette::Base, vbColor(black));
    palette.setColor(QPalette::Text, vbColor(white));
    info->setPalette(palette);
    info->setPlainText(downloadInfo);
    ui.txt_downloadinfo = info;

    // Indexed like lbl_download. Tops step by 375, giving 2025, 2400 and 2775. Auto-size then
    // replaces the widths given here.
    static constexpr std::array<const char*, 3> captions = {"Download from Earthlink", "Download Geocities",
                                                            "Go to the Shrinkle webpage"};
    static constexpr std::array<int, 3> widths = {1725, 1425, 2040};
    for (int i = 0; i < int(ui.lbl_download.size()); ++i) {
        Label* link = makeLabel(page, groupName("lbl_download", i), 150, 2025 + 375 * i, widths[i], 195,
                                QString::fromLatin1(captions[i]), white);
        link->setFont(msSansSerif(8.25, false, true));
        link->setAutoSize(true);
        link->setMouseTracking(true);
        ui.lbl_download[i] = link;
    }
}

void setTabOrder(const FormCruncherUi& ui) {
    // Twenty entries, with txt_inFilename at both ends, so Tab from Exit wraps back to the first
    // path box.
    const std::array<QWidget*, 20> order = {ui.txt_inFilename,
                                            ui.btn_main[MainButton::Browse],
                                            ui.txt_outFilename,
                                            ui.btn_main[MainButton::SaveAs],
                                            ui.chk_options[Option::LineBreaks],
                                            ui.chk_options[Option::Tabs],
                                            ui.chk_options[Option::Spaces],
                                            ui.txt_commenttop,
                                            ui.pic_menu[Page::Files],
                                            ui.pic_menu[Page::Crunching],
                                            ui.pic_menu[Page::About],
                                            ui.pic_menu[Page::Download],
                                            ui.pic_pics[Picture::Tile],
                                            ui.pic_panel[0],
                                            ui.pic_pics[Picture::ProgramIcon],
                                            ui.pic_pics[Picture::Banner],
                                            ui.txt_downloadinfo,
                                            ui.btn_main[MainButton::CrunchNow],
                                            ui.btn_main[MainButton::Exit],
                                            ui.txt_inFilename};
    // Each call links one neighbour pair, 19 calls in all for 20 entries. Widgets that are hidden
    // or do not take Tab focus are passed over.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

} // namespace

void FormCruncherUi::setupUi(QWidget* form) {
    form->setObjectName(QStringLiteral("form_cruncher"));
    form->setWindowTitle(QStringLiteral("Shrinkle"));
    QIcon icon(QString::fromLatin1(assets::windowIconPngResource));
    icon.addFile(QString::fromLatin1(assets::windowIcon64PngResource));
    form->setWindowIcon(icon);
    // The custom hint keeps only the flags listed, so the window has a title, system menu,
    // minimise and close buttons, but no maximise button.
    form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    form->setGeometry(pixels(1740), pixels(2280), pixels(7590), pixels(4230));
    // Fixing the size right after the geometry stops the user from resizing the window.
    form->setFixedSize(form->size());
    form->setFont(msSansSerif(8.25));
    setColours(form, black, darkGreen);

    // Order matters: the page builders read the frames made by createPanel, and setTabOrder reads
    // every control.
    createMenu(*this, form);
    createPanel(*this, form);
    createFilesPage(*this);
    createCrunchingPage(*this);
    createAboutPage(*this);
    createDownloadPage(*this);

    btn_main[MainButton::Exit] =
        makeButton(form, MainButton::Exit, 1950, 3825, 1215, 315, QStringLiteral("E&xit"));
    btn_main[MainButton::CrunchNow] =
        makeButton(form, MainButton::CrunchNow, 6300, 3825, 1215, 315, QStringLiteral("&Crunch Now"));
    // Stays disabled until pathChanged finds a character in both path boxes.
    btn_main[MainButton::CrunchNow]->setEnabled(false);

    // Runs last because every pointer in the chain must already exist.
    setTabOrder(*this);
}

} // namespace shrinkle::window
