// shrinkle: the window that crunches HTML files.

#include "app/SettingsStore.h"
#include "platform/WorkingFileRegistry.h"
#include "window/FormCruncher.h"

#include <QApplication>

int main(int, char** argv) {
    // The program reads no command line, so Qt gets none to interpret either: only the name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // A job interrupted by a signal leaves no working file, and a file-size limit is a full disk.
    shrinkle::platform::workingFiles::removeOnInterrupt();
    shrinkle::window::FormCruncher form_cruncher(
        shrinkle::app::SettingsStore(shrinkle::app::SettingsStore::userStorePath()));
    form_cruncher.Form_Load();
    return app.exec();
}
