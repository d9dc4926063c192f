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
#include <cstdlib>

namespace store {

FolderLock::FolderLock(QString lockFile, QString purpose) : path_(std::move(lockFile)), purpose_(std::move(purpose)) {}

FolderLock::~FolderLock() { release(); }

QString FolderLock::holderOf(const QString& lockFile) {
    Fd fd(lockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd.ok()) return QString();
    char buffer[512];
    ssize_t n;
    do {
        n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return QString();
    return QString::fromUtf8(buffer, qsizetype(n)).section(u'\n', 0, 0).trimmed();
}

void FolderLock::release() {
    if (!fd_.ok()) return;
    // The name goes before the lock does, so nobody reads a holder that is gone.
    if (named_ && ::ftruncate(fd_.get(), 0) == 0) named_ = false;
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
            holder_.clear();
            if (!purpose_.isEmpty()) {
                const QByteArray name = QStringLiteral("%1 (%2, pid %3)\n")
                                            .arg(purpose_, QString::fromLocal8Bit(program_invocation_short_name))
                                            .arg(::getpid())
                                            .toUtf8();
                // A holder that cannot write its name still holds the lock; others then say nobody by name.
                named_ = ::ftruncate(fd_.get(), 0) == 0 && fd_.writeAll(name.constData(), name.size(), 0);
            }
            return Held;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = path_ + QStringLiteral(": ") + systemReason(errno);
            return Failed;
        }
        if (clock.elapsed() >= waitMs) {
            holder_ = holderOf(path_);
            break;
        }
        QThread::msleep(quint64(std::clamp<qint64>(waitMs - clock.elapsed(), 1, 50)));
    }
    return Busy;
}

}  // namespace store
