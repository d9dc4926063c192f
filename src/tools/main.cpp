#include "tools/DataTool.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    return tools::runDataTool(args, QCoreApplication::applicationDirPath());
}
