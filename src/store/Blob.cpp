/*
 * Implements both of Blob's backings, chosen by whether file_ is set: a byte array in memory, or a
 * shared descriptor to a file with no name in the folder. temporaryIn creates that file. append
 * writes at fileSize_, which is always the file blob's length. read, headerBlock and writeTo use
 * only positioned reads, so copies sharing the descriptor never disturb each other. Failures
 * become a StoreError holding the folder and the strerror text.
 */
#include "store/Blob.h"

#include <QFile>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace store {

namespace {
// Keeps the memory for header scans and copies bounded no matter how large the file is.
constexpr qint64 kCopyChunk = 256 * 1024;
}

Result<Blob> Blob::temporaryIn(const QString& folder) {
    Blob blob;
    blob.folder_ = folder;
    Fd fd(folder, O_RDWR | O_TMPFILE, 0600);
    // These errno values are the ones that signal the file system or kernel lacks O_TMPFILE. Any
    // other failure is reported as it is.
    if (!fd.ok() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a named one, gone from the folder before a byte is written.
        QByteArray name = QFile::encodeName(folder + QStringLiteral("/.spool-XXXXXX"));
        // mkostemp fills in the XXXXXX. The name is unlinked at once, so only the descriptor keeps
        // the file alive.
        const int raw = ::mkostemp(name.data(), O_CLOEXEC);
        if (raw >= 0) ::unlink(name.constData());
        fd = Fd(raw);
    }
    // errno here belongs to whichever attempt failed last.
    if (!fd.ok()) return StoreError{folder, systemReason(errno)};
    blob.file_ = std::make_shared<Fd>(std::move(fd));
    return blob;
}

Result<void> Blob::append(QByteArrayView data) {
    if (!file_) {
        bytes_.append(data);
        return {};
    }
    // Writes at offset fileSize_, and the size grows only after the whole write succeeds.
    if (!file_->writeAll(data.data(), data.size(), fileSize_)) return StoreError{folder_, systemReason(errno)};
    fileSize_ += data.size();
    return {};
}

Result<QByteArray> Blob::read(qint64 offset, qint64 length) const {
    // Size 100 with offset 120 gives offset 100 and length 0, so the result is empty. Offset 90
    // with length 50 gives 10 bytes.
    offset = qBound<qint64>(0, offset, size());
    length = qBound<qint64>(0, length, size() - offset);
    if (!file_) return bytes_.mid(offset, length);
    QByteArray out(length, Qt::Uninitialized);
    if (!file_->readExact(out.data(), length, offset))
        return StoreError{folder_, errno ? systemReason(errno) : QStringLiteral("short read")};
    return out;
}

QByteArray Blob::headerBlock(qint64 limit) const {
    if (!file_) {
        // An in-memory blob: no copy beyond the header itself.
        const QByteArray& raw = bytes_;
        qsizetype pos = 0;
        // limit is checked only where a line starts, so a line that begins below limit is scanned
        // to its end. For "A: b\r\n\r\nbody" the second line has length 0, so the result is "A:
        // b\r\n", with the last header line's terminator kept.
        while (pos < raw.size() && pos < limit) {
            const qsizetype nl = raw.indexOf('\n', pos);
            if (nl < 0) break;
            const qsizetype len = nl - pos - (nl > pos && raw[nl - 1] == '\r' ? 1 : 0);
            if (len == 0) return raw.left(pos);
            pos = nl + 1;
        }
        // No empty line was found within limit, so the first limit bytes are returned.
        return raw.left(qMin<qint64>(raw.size(), limit));
    }
    QByteArray head;
    // lineStart survives from chunk to chunk, so a line cut by a chunk boundary is searched again
    // once the next chunk arrives.
    qint64 lineStart = 0;  // of the line being read, within head
    for (qint64 offset = 0; offset < size() && offset < limit; offset += kCopyChunk) {
        // Each read is capped at limit - offset, so head never holds more than limit bytes.
        const auto chunk = read(offset, qMin(kCopyChunk, limit - offset));
        // A read error ends the scan with whatever was gathered so far, and no error is reported.
        if (!chunk || chunk->isEmpty()) break;
        head += *chunk;
        for (;;) {
            const qsizetype nl = head.indexOf('\n', lineStart);
            if (nl < 0) break;
            const qsizetype len = nl - lineStart - (nl > lineStart && head[nl - 1] == '\r' ? 1 : 0);
            if (len == 0) {
                head.truncate(lineStart);
                return head;
            }
            lineStart = nl + 1;
        }
    }
    return head;
}

Result<void> Blob::writeTo(const Fd& out) const {
    if (!file_) {
        // The error carries no folder, since out is not the blob's own file.
        if (!out.writeAll(bytes_.constData(), bytes_.size())) return StoreError{QString(), systemReason(errno)};
        return {};
    }
    // Copies chunk by chunk, so only kCopyChunk bytes are in memory at any time.
    for (qint64 offset = 0; offset < fileSize_; offset += kCopyChunk) {
        auto chunk = read(offset, kCopyChunk);
        if (!chunk) return chunk.error();
        if (!out.writeAll(chunk->constData(), chunk->size())) return StoreError{QString(), systemReason(errno)};
    }
    return {};
}

}  // namespace store
