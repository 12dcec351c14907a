#pragma once

#include <QString>

namespace shrinkle::platform::qt {

/// One open-and-save file dialog kept for a window's whole life: the file name it holds carries
/// over from one use to the next, also between opening and saving.
class FileDialog {
public:
    virtual ~FileDialog() = default;

    /// Description and pattern pairs separated by "|", patterns separated by ";":
    /// "HTML Files|*.htm;*.html|All Files (*.*)|*.*". The first pair is selected.
    virtual void setFilter(const QString& filter) = 0;
    /// Show the open (or save) dialog; return once the user has closed it.
    virtual void showOpen() = 0;
    virtual void showSave() = 0;
    /// The file chosen last; a cancelled dialog leaves it as it was.
    virtual QString fileName() const = 0;
};

} // namespace shrinkle::platform::qt
