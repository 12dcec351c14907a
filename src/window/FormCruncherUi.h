#pragma once

#include <array>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace shrinkle::window {

class CheckBox;
class Frame;
class Label;
class PictureBox;
class TextBox;

/// The controls of `form_cruncher`, built, placed and dressed as the window shows them before
/// start-up; what they do is the window's. A group of like controls is an array indexed through
/// the names in ControlIndex.h. Every widget's objectName is its control name, with "_" and the
/// index for group elements ("btn_main_3"). The widgets are children of the window, which owns them.
struct FormCruncherUi {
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

    /// Builds every control on `form`, sets the tab order, and gives `form` its caption, icon,
    /// border, place, size, font and background colour.
    void setupUi(QWidget* form);
};

} // namespace shrinkle::window
