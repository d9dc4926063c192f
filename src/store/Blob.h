#pragma once
#include "store/Fd.h"
#include "store/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace store {

// Bytes held either in memory or, when large, in an unnamed temporary file (one that vanishes with its
// last descriptor, crash or not). Copies share the same file; the bytes are written once and then read.
class Blob {
public:
    Blob() = default;
    explicit Blob(QByteArray bytes) : bytes_(std::move(bytes)) {}

    // An empty file-backed blob in `folder`: an unnamed file where the file system has them, else a
    // file created and unlinked at once.
    static Result<Blob> temporaryIn(const QString& folder);

    bool inFile() const { return file_ != nullptr; }
    qint64 size() const { return inFile() ? fileSize_ : bytes_.size(); }
    bool isEmpty() const { return size() == 0; }
    // The bytes of an in-memory blob (empty for a file-backed one).
    const QByteArray& bytes() const { return bytes_; }
    // The descriptor of a file-backed blob (-1 for an in-memory one); positioned reads only.
    int fd() const { return file_ ? file_->get() : -1; }
    // Where a file-backed blob lives, for error texts.
    const QString& folder() const { return folder_; }

    // Adds bytes at the end: to the file of a file-backed blob, else in memory.
    Result<void> append(QByteArrayView data);
    // At most `length` bytes from `offset` (fewer at the end).
    Result<QByteArray> read(qint64 offset, qint64 length) const;
    // Every byte, in memory: only for what is known to be small, or must be whole in memory anyway.
    Result<QByteArray> all() const { return read(0, size()); }
    // The bytes up to (not including) the first empty line, CR LF or LF, read at most `limit` bytes far.
    QByteArray headerBlock(qint64 limit = qint64(16) * 1024 * 1024) const;
    // Writes every byte to `out` at its file position.
    Result<void> writeTo(const Fd& out) const;

private:
    QByteArray bytes_;
    std::shared_ptr<Fd> file_;
    qint64 fileSize_ = 0;
    QString folder_;
};

}  // namespace store
