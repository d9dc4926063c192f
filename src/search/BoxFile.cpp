#include "search/BoxFile.h"

#include "store/RecordFile.h"
#include "store/Result.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace search {

BoxFile::BoxFile(const QString& path, int recordLength) : length_(recordLength) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno != ENOENT) {
            ok_ = false;
            error_ = path + QStringLiteral(": ") + store::systemReason(errno);
        }
        return;
    }
    if (::fstat(fd_, &st_) != 0) {
        ok_ = false;
        error_ = path + QStringLiteral(": ") + store::systemReason(errno);
        return;
    }
    count_ = int(std::min<qint64>(st_.st_size / recordLength, store::RecordFile::kMaxRecords));
}

BoxFile::~BoxFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Reads `length` bytes at `at`; how many it got before the end of the file (or an error).
qint64 readAt(int fd, char* out, qint64 length, qint64 at) {
    qint64 got = 0;
    while (got < length) {
        const ssize_t r = ::pread(fd, out + got, size_t(length - got), off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += r;
    }
    return got;
}

}  // namespace

bool BoxFile::read(int n, qint64 offset, qint64 length, char* out) const {
    if (fd_ < 0 || n < 1 || n > count_) return false;
    return readAt(fd_, out, length, qint64(n - 1) * length_ + offset) == length;
}

int BoxFile::readRecords(int first, int most, QByteArray& out) const {
    const int count = std::max(0, std::min(most, count_ - first + 1));
    if (fd_ < 0 || first < 1 || count == 0) return 0;
    if (out.size() < qint64(count) * length_) out.resize(qint64(count) * length_);
    return int(readAt(fd_, out.data(), qint64(count) * length_, qint64(first - 1) * length_) / length_);
}

}  // namespace search
