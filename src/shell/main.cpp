#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "shell/SingleWindow.h"
#include "store/ProgramFolder.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
// One face that holds every character the screens show ("①Ⅰ♪★■" and the kana alike).
const QString kApplicationFont = QStringLiteral("IPAGothic");
constexpr int kApplicationFontPoints = 9;
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QFont font(kApplicationFont, kApplicationFontPoints);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    // Standard buttons in Japanese ("はい", "いいえ").
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    const store::ProgramFolder folder = store::ProgramFolder::ofExecutable();
    const auto windowLock = shell::claimProgramFolder(folder);
    if (!windowLock) return 0;
    services::LibraryMailService mail;
    shell::MainForm window(folder, &mail);
    // Every exit path ends the program at once, whatever windows are still open.
    QObject::connect(&window, &shell::MainForm::programEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}
