#pragma once
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace search {

// A box file open for a search's reads. Records are read by number with read calls, never mapped into memory, so
// a box that another program shortens meanwhile gives a short read (the record is gone), never a fault. A missing
// file reads as empty.
class BoxFile {
public:
    BoxFile(const QString& path, int recordLength);
    ~BoxFile();
    BoxFile(const BoxFile&) = delete;
    BoxFile& operator=(const BoxFile&) = delete;

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    // The file's status when it was opened, and its whole records then.
    const struct stat& status() const { return st_; }
    int count() const { return count_; }
    int recordLength() const { return length_; }

    // `length` bytes of record n (1-based) from `offset` within it into `out`; false when the file no longer
    // holds them.
    bool read(int n, qint64 offset, qint64 length, char* out) const;
    // Records first, first + 1 … (at most `most` of them, none past count()) whole into `out`, which is sized
    // to hold them; how many were read whole.
    int readRecords(int first, int most, QByteArray& out) const;

private:
    int fd_ = -1;
    int length_;
    int count_ = 0;
    bool ok_ = true;
    QString error_;
    struct stat st_ {};
};

}  // namespace search
