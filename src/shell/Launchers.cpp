/*
 * Starts things outside the program and says why when it cannot. startAquarium checks the program
 * file and then starts it detached. openHomePage hands the fixed address to the desktop's URL
 * handler. Each failure message is built from a template filled with the cause.
 */
#include "shell/Launchers.h"

#include "shell/AuthorHomePage.h"
#include "store/ProgramFolder.h"
#include "ui/Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace shell {

namespace Launchers {
namespace {

const QString kAquariumFailed = QStringLiteral("「Fennaro」を起動できませんでした。\nプログラム: %1\n理由: %2");
const QString kAquariumMissing = QStringLiteral("プログラムのファイルがありません。");
const QString kAquariumNotExecutable = QStringLiteral("プログラムのファイルを実行できません。");
const QString kHomePageFailed = QStringLiteral(
    "作者ホームページを開けませんでした。\nアドレス: %1\n理由: "
    "ウェブページを開くプログラム（ブラウザ）を起動できません。");

}  // namespace

bool startAquarium(const store::ProgramFolder& folder, QWidget* parent) {
    const QString program = folder.aquariumProgram();
    const QFileInfo info(program);
    QString reason;
    // The checks run in order: missing, then not executable, then a failed start. The first one
    // that applies supplies the reason.
    if (!info.exists()) {
        reason = kAquariumMissing;
    } else if (!info.isExecutable()) {
        reason = kAquariumNotExecutable;
    } else {
        // Its own process: output goes nowhere, and nothing here waits for it or watches it.
        QProcess process;
        process.setProgram(program);
        process.setWorkingDirectory(folder.companionFolder());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // startDetached uses the program, the folder and the redirections set on this object. The
        // child keeps running after this QProcess goes out of scope.
        if (process.startDetached()) return true;
        reason = process.errorString();
    }
    // The path is shown with the platform's own separators.
    ui::message(parent, kAquariumFailed.arg(QDir::toNativeSeparators(program), reason));
    return false;
}

void openHomePage(QWidget* parent) {
    if (!QDesktopServices::openUrl(QUrl(kAuthorHomePage))) ui::message(parent, kHomePageFailed.arg(kAuthorHomePage));
}

}  // namespace Launchers

}  // namespace shell
