#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "shell/SingleWindow.h"
#include "store/Durable.h"
#include "store/ProgramFolder.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {
// One face that holds every character the screens show ("①Ⅰ♪★■" and the kana alike).
const QString kApplicationFont = QStringLiteral("IPAGothic");
constexpr int kApplicationFontPoints = 9;
const char kUsage[] =
    "usage: tarnwick [mailto:LINK]\n"
    "  Starts the mail window; with a mailto: link (RFC 6068), the compose screen opens filled in.\n"
    "  When a window already runs on the same data, the link is handed to it.\n"
    "  --version    print the version\n";
const QString kFolderFailed = QStringLiteral("データのフォルダを作成できません。\n%1");
}  // namespace

int main(int argc, char** argv) {
    // Answered before any window system is touched, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarnwick %s\n", TARNWICK_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QFont font(kApplicationFont, kApplicationFontPoints);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    // What Qt left of the command line: at most one link.
    QString link;
    const QStringList args = app.arguments().mid(1);
    for (const QString& arg : args) {
        if (!arg.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive) || !link.isEmpty()) {
            std::fprintf(stderr, "tarnwick: unexpected argument: %s\n%s", arg.toLocal8Bit().constData(), kUsage);
            return 2;
        }
        link = arg;
    }

    // Standard buttons in Japanese ("はい", "いいえ").
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    // A copied program folder is used where it is; an installed program keeps the user's data in the user's
    // own folder, made here so the window lock can be taken in it (the window lays out the rest).
    const store::ProgramFolder folder = store::ProgramFolder::forExecutable(QStringLiteral(TARNWICK_AQUARIUM_DIR));
    const bool userData = folder.root() != QDir(QCoreApplication::applicationDirPath()).absolutePath();
    if (userData) {
        if (auto made = store::makeFolders(folder.root()); !made) {
            ui::message(nullptr, kFolderFailed.arg(made.error().message()));
            return 1;
        }
        // "vbmail.ini" and the editor's new files live in the current folder: the user's folder, not wherever
        // the desktop started the program.
        QDir::setCurrent(folder.root());
    }

    const auto windowLock = shell::claimProgramFolder(folder, link);
    if (!windowLock) return 0;
    // Later starts with a link hand it over here; without the socket they are told the window runs.
    shell::LinkReceiver links;
    if (!links.listen(folder))
        std::fprintf(stderr, "tarnwick: links from later starts cannot be taken: %s\n",
                     links.error().toLocal8Bit().constData());

    services::LibraryMailService mail;
    shell::MainForm window(folder, &mail);
    // Every exit path ends the program at once, whatever windows are still open.
    QObject::connect(&window, &shell::MainForm::programEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&links, &shell::LinkReceiver::linkReceived, &window, &shell::MainForm::openMailLink);
    window.show();
    if (!link.isEmpty()) QTimer::singleShot(0, &window, [&window, link] { window.openMailLink(link); });
    return app.exec();
}
