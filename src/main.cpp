// shrinkle: the window that crunches HTML files.

#include "app/SettingsStore.h"
#include "window/FormCruncher.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    shrinkle::window::FormCruncher form_cruncher(
        shrinkle::app::SettingsStore(shrinkle::app::SettingsStore::userStorePath()));
    form_cruncher.Form_Load();
    return app.exec();
}
