#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // tarnwick-data hands the mail commands to tarnwick-data-mail before setting anything up.
    if (const int code = tools::becomeMailTool(argc, argv); code >= 0) return code;
    QCoreApplication app(argc, argv);
    // One name for both executables (tarnwick-data-mail runs the mail commands for it): locks name their holder.
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-data"));
    QStringList args = app.arguments();
    args.removeFirst();
    if (args == QStringList{QStringLiteral("--version")}) {
        std::printf("tarnwick-data %s\n", TARNWICK_VERSION);
        return 0;
    }
    // Without --folder: the folder the window of this installation uses (a copied program folder is its own).
    return tools::runDataTool(args, store::ProgramFolder::forExecutable().root());
}
