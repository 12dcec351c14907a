#pragma once

#include "app/SettingsStore.h"
#include "crunch/CrunchHost.h"
#include "window/FormServices.h"

#include <QWidget>

#include <array>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace shrinkle::window {

class CheckBox;
class Frame;
class Label;
class PictureBox;
class TextBox;

/// The program's one window, `form_cruncher`: the menu pictures on the left, the black panel with
/// its four pages, Exit and Crunch Now below. Controls keep their classic names; a group of like
/// controls is an array served by one handler that is told the element's `Index`. Every widget's
/// objectName is its control name, with "_" and the index for group elements ("btn_main_3").
/// The window is also the crunch job's host: the job reads the boxes and reports in the caption.
class FormCruncher : public QWidget, public crunch::CrunchHost {
    Q_OBJECT

public:
    /// The options and comment are loaded from `store` at start-up and saved there on closing.
    explicit FormCruncher(app::SettingsStore store, FormServices services = {});
    ~FormCruncher() override;

    /// The start-up sequence: captions, the window on screen, the FILES page, the dialog filter,
    /// the tooltips and the stored settings, then a one-second pause with the status in the title.
    void Form_Load();

    /// Waits `Seconds` seconds on the monotonic clock while the window goes on handling its events,
    /// so whatever the user does meanwhile runs in full. Returns at once, handling nothing, for 0 or
    /// less.
    void Sleep(double Seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    /// Closing cannot be refused: it saves the settings and ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenu();
    void createPanel();
    void createFilesPage();
    void createCrunchingPage();
    void createAboutPage();
    void createDownloadPage();
    void setTabOrder();

    void btn_main_Click(int Index);
    void pic_menu_MouseDown(int Index);
    void pic_menu_MouseUp(int Index);
    void pic_menu_Click(int Index);
    void txt_inFilename_Change();
    void txt_outFilename_Change();
    void txt_commenttop_Change();
    void fra_frame_MouseMove(int Index);
    void lbl_download_MouseMove(int Index);
    void mylink_MouseMove(int Index);
    void lbl_download_Click(int Index);
    void mylink_Click(int Index);
    void Form_Paint();
    void Form_Unload();

    void myCrunch();
    /// Caption := the plain title, one space and `programStatus`.
    void myStatus(const QString& programStatus);
    /// Every link label back to white, whatever it showed.
    void myResetLinks();
    /// The hover colour, written only when the label does not show it yet.
    void hoverLink(Label* link);
    void showPage(int index);
    /// Caption := the plain title, "Shrinkle v1.4.4".
    void resetTitle();
    /// Title reset, then Crunch Now enabled exactly while both path boxes hold a character.
    void pathChanged();
    /// Removes the working files of a job that may be running, then ends the process.
    void endProgram();

    // The crunch job's host.
    std::string inputPath() override;
    std::string outputPath() override;
    std::string headerComment() override;
    crunch::FilterOptions filterOptions() override;
    std::string plainTitle() override;
    void setCaption(const std::string& caption) override;
    void setBusy(bool busy) override;
    void processPendingEvents() override;
    void showCriticalError(const std::string& message, const std::string& title) override;

    app::SettingsStore store_;
    FormServices services_;
    bool busy_ = false;

    std::array<PictureBox*, 4> pic_menu{};
    std::array<PictureBox*, 3> pic_pics{};
    std::array<PictureBox*, 1> pic_panel{};
    std::array<QPushButton*, 4> btn_main{};
    std::array<Frame*, 4> fra_frame{};
    std::array<Label*, 5> lbl_labels{};
    std::array<CheckBox*, 3> chk_options{};
    std::array<Label*, 2> lbl_aboutprogramname{};
    std::array<Label*, 2> mylink{};
    std::array<Label*, 3> lbl_download{};
    Label* Label1 = nullptr;
    QLineEdit* txt_inFilename = nullptr;
    QLineEdit* txt_outFilename = nullptr;
    TextBox* txt_commenttop = nullptr;
    QPlainTextEdit* txt_downloadinfo = nullptr;
};

} // namespace shrinkle::window
