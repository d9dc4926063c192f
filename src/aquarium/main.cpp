#include <QApplication>

#include "Form1.h"

// Takes no arguments and reads no files: every picture is painted at start-up.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vezevod::Form1 form;
    form.show();
    return app.exec();
}
