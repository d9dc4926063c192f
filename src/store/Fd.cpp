/*
 * Owns one system file descriptor. The constructors open with O_CLOEXEC added, while the
 * destructor, move assignment and close() give it back. writeAll and readExact loop over partial
 * transfers and EINTR until the whole size has moved.
 */
#include "store/Fd.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace store {

Fd::Fd(const QString& path, int flags, mode_t mode)
    : fd_(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode)) {}

Fd::Fd(int dirFd, const QByteArray& name, int flags, mode_t mode)
    : fd_(::openat(dirFd, name.constData(), flags | O_CLOEXEC, mode)) {}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    // A self-move must not close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int Fd::close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
}

bool Fd::writeAll(const char* data, qint64 size, qint64 offset) const {
    while (size > 0) {
        // A positive offset advances along with the data, so a 100-byte pwrite that returns 60
        // goes on with 40 bytes at offset+60.
        const ssize_t n = offset >= 0 ? ::pwrite(fd_, data, size_t(size), offset) : ::write(fd_, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write would loop forever, and it leaves errno unset, so EIO gives the
            // caller a reason.
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        if (offset >= 0) offset += n;
    }
    return true;
}

bool Fd::readExact(char* data, qint64 size, qint64 offset) const {
    while (size > 0) {
        const ssize_t n = ::pread(fd_, data, size_t(size), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // End of file before `size` bytes: errno 0 lets callers tell a short file from a read
        // error.
        if (n == 0) {
            errno = 0;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

}  // namespace store
