#pragma once

#include "app/SettingsStore.h"
#include "window/FormServices.h"

#include <QWidget>

#include <memory>

namespace shrinkle::window {

class Label;
struct FormCruncherUi;

/// The program's one window, `form_cruncher`: the menu pictures on the left, the black panel with
/// its four pages, Exit and Crunch Now below. Its controls (FormCruncherUi) keep their classic
/// names; a group of like controls is an array served by one handler that is told the element's
/// index. A crunch job started here reads the boxes and reports in the caption.
class FormCruncher : public QWidget {
    Q_OBJECT

public:
    /// The options and comment are loaded from `store` at start-up and saved there on closing.
    explicit FormCruncher(app::SettingsStore store, FormServices services = {});
    ~FormCruncher() override;

    /// The start-up sequence: captions, the window on screen, the FILES page, the dialog filter,
    /// the tooltips and the stored settings, then a one-second pause with the status in the title.
    void Form_Load();

    /// Waits `seconds` seconds on the monotonic clock while the window goes on handling its events,
    /// so whatever the user does meanwhile runs in full. Returns at once, handling nothing, for 0 or
    /// less.
    void Sleep(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    /// Closing cannot be refused: it saves the settings and ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    /// The crunch job's view of the window.
    class JobHost;

    void connectHandlers();

    void btn_main_Click(int index);
    void pic_menu_MouseDown(int index);
    void pic_menu_MouseUp(int index);
    void pic_menu_Click(int index);
    void txt_inFilename_Change();
    void txt_outFilename_Change();
    void txt_commenttop_Change();
    void fra_frame_MouseMove(int index);
    void lbl_download_MouseMove(int index);
    void mylink_MouseMove(int index);
    void lbl_download_Click(int index);
    void mylink_Click(int index);
    void Form_Paint();
    void Form_Unload();

    void myCrunch();
    /// Caption := the plain title, one space and `programStatus`.
    void myStatus(const QString& programStatus);
    /// Caption := the plain title, then " -=[ " and `text`.
    void showStatus(const QString& text);
    /// Every link label back to white, whatever it showed.
    void myResetLinks();
    /// The hover colour, written only when the label does not show it yet.
    void hoverLink(Label* link);
    void showPage(int index);
    /// Caption := the plain title, "Shrinkle v" major.minor.revision.
    void resetTitle();
    /// Title reset, then Crunch Now enabled exactly while both path boxes hold a character.
    void pathChanged();
    /// Shows or removes the hourglass pointer. A property, not a stack: a nested job's end restores
    /// the pointer even while the outer job runs.
    void setBusy(bool busy);
    /// Removes the working files of a job that may be running, then ends the process.
    void endProgram();

    app::SettingsStore store_;
    FormServices services_;
    const std::unique_ptr<FormCruncherUi> ui_;
    bool busy_ = false;
};

} // namespace shrinkle::window
