#include "tools/DataTool.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // One name for both executables (tarnwick-data-mail runs the mail commands for it): locks name their holder.
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-data"));
    QStringList args = app.arguments();
    args.removeFirst();
    return tools::runDataTool(args, QCoreApplication::applicationDirPath());
}
