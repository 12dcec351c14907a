// shrinkle: the window that crunches HTML files.

#include "window/FormCruncher.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    shrinkle::window::FormCruncher form_cruncher;
    form_cruncher.Form_Load();
    return app.exec();
}
