#include "store/FolderLock.h"

#include "store/Result.h"

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace store {

FolderLock::FolderLock(QString lockFile) : path_(std::move(lockFile)) {}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
    if (!fd_.ok()) return;
    ::flock(fd_.get(), LOCK_UN);
    fd_.close();
}

FolderLock::State FolderLock::acquire(int waitMs) {
    if (fd_.ok()) return Held;
    error_.clear();
    // A link or anything but a regular file in the lock file's place is refused, never followed.
    Fd fd(path_, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (!fd.ok() && (errno == EACCES || errno == EROFS))
        fd = Fd(path_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);  // flock needs no write access
    if (!fd.ok()) {
        error_ = path_ + QStringLiteral(": ") + systemReason(errno);
        return Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = path_ + QStringLiteral(": ") + QStringLiteral("通常のファイルではありません");
        return Failed;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            fd_ = std::move(fd);
            return Held;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = path_ + QStringLiteral(": ") + systemReason(errno);
            return Failed;
        }
        if (clock.elapsed() >= waitMs) break;
        QThread::msleep(quint64(std::clamp<qint64>(waitMs - clock.elapsed(), 1, 50)));
    }
    return Busy;
}

}  // namespace store
