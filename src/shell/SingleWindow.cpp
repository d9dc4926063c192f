#include "shell/SingleWindow.h"

#include "ui/Messages.h"

namespace shell {
namespace {
const QString kAlreadyRunning =
    QStringLiteral("このフォルダのTarnwickは既に起動しています。\n起動中のウィンドウをお使いください。\nフォルダ: %1");
constexpr int kWaitMs = 1000;
}  // namespace

QString windowLockFile(const store::ProgramFolder& folder) { return folder.root() + QStringLiteral("/tarnwick.lock"); }

std::unique_ptr<store::FolderLock> claimProgramFolder(const store::ProgramFolder& folder) {
    auto lock = std::make_unique<store::FolderLock>(windowLockFile(folder));
    if (lock->acquire(kWaitMs) == store::FolderLock::Busy) {
        ui::message(nullptr, kAlreadyRunning.arg(folder.root()));
        return nullptr;
    }
    return lock;
}

}  // namespace shell
