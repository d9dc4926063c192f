#pragma once
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace store {

// An open file descriptor that closes itself: the one way this program holds a file at the system level
// (records, attachments, locks), so every path is opened with O_CLOEXEC and written in whole.
class Fd {
public:
    Fd() = default;
    // Opens `path` (O_CLOEXEC is added); ok() tells whether it worked, errno why not.
    Fd(const QString& path, int flags, mode_t mode = 0644);
    // Opens `name` inside the folder open as `dirFd`.
    Fd(int dirFd, const QByteArray& name, int flags, mode_t mode = 0644);
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Hands the descriptor over without closing it.
    int release();
    // Closes now; the return value and errno are the system's.
    int close();

    // Writes all `size` bytes, at `offset` (pwrite) or, with offset −1, at the file position; false with
    // errno set on a failure (a write of 0 bytes counts as EIO).
    bool writeAll(const char* data, qint64 size, qint64 offset = -1) const;
    // Reads exactly `size` bytes at `offset`; false on a short read (end of file, errno 0) or an error.
    bool readExact(char* data, qint64 size, qint64 offset) const;

private:
    int fd_ = -1;
};

}  // namespace store
