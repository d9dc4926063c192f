#include "store/FolderLock.h"

#include "store/Result.h"

#include <QElapsedTimer>
#include <QFile>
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
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

FolderLock::State FolderLock::acquire(int waitMs) {
    if (fd_ >= 0) return Held;
    error_.clear();
    const QByteArray native = QFile::encodeName(path_);
    // A link or anything but a regular file in the lock file's place is refused, never followed.
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);  // flock needs no write access
    if (fd < 0) {
        error_ = path_ + QStringLiteral(": ") + systemReason(errno);
        return Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = path_ + QStringLiteral(": ") + QStringLiteral("通常のファイルではありません");
        ::close(fd);
        return Failed;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return Held;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = path_ + QStringLiteral(": ") + systemReason(errno);
            ::close(fd);
            return Failed;
        }
        if (clock.elapsed() >= waitMs) break;
        QThread::msleep(quint64(std::clamp<qint64>(waitMs - clock.elapsed(), 1, 50)));
    }
    ::close(fd);
    return Busy;
}

}  // namespace store
