/*
 * Flushes file bytes and creates folders so that new names survive a power cut. syncData retries
 * fdatasync when a signal interrupts it, and makeFolders records each folder it creates by syncing
 * the folder that holds it.
 */
#include "store/Durable.h"

#include "store/RecordFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

#include <cerrno>

namespace store {

bool syncData(const Fd& fd) {
    while (::fdatasync(fd.get()) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

Result<void> makeFolders(const QString& folder) {
    // The missing folders, outermost first.
    QStringList missing;
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo(path).isDir();) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        // At the file system root the parent equals the path, so the walk stops there.
        if (parent == path) break;
        path = parent;
    }
    if (missing.isEmpty()) return {};
    if (!QDir().mkpath(folder)) {
        const int err = errno;
        return StoreError{folder, err ? systemReason(err) : QStringLiteral("フォルダを作成できません")};
    }
    // Outermost first: with /a existing and /a/b/c created, missing is [/a/b, /a/b/c], so /a and
    // then /a/b are synced.
    for (const QString& created : std::as_const(missing))
        if (auto synced = syncFolder(QFileInfo(created).absolutePath()); !synced) return synced;
    return {};
}

}  // namespace store
