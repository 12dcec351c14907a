// shrinkle: the window that crunches HTML files.

#include "app/SettingsStore.h"
#include "window/FormCruncher.h"

#include <QApplication>

int main(int, char** argv) {
    // The program reads no command line, so Qt gets none to interpret either: only the name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    shrinkle::window::FormCruncher form_cruncher(
        shrinkle::app::SettingsStore(shrinkle::app::SettingsStore::userStorePath()));
    form_cruncher.Form_Load();
    return app.exec();
}
