#pragma once
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <vector>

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
    friend class PartReader;
    int fd_ = -1;
    int length_;
    int count_ = 0;
    bool ok_ = true;
    QString error_;
    struct stat st_ {};
};

// A part of a record to read: `length` bytes from `offset` within record n (1-based) of `file` into `out`.
struct RecordPart {
    const BoxFile* file = nullptr;
    int n = 0;
    qint64 offset = 0, length = 0;
    char* out = nullptr;
    bool ok = false;  // set by PartReader::read(): the file held all of it
};

// Reads parts of many records, as a search checks its candidates: a batch in one system call (Linux's io_uring)
// where the system allows it, else one read call each. A call costs microseconds on a virtual machine, more than
// copying a record's text, so one per record would be most of a search's time. Never mapped into memory, like
// BoxFile. One thread at a time.
class PartReader {
public:
    // `batched` false: one read call each (as where the system offers no io_uring).
    explicit PartReader(bool batched = true);
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    bool batched() const { return ring_ >= 0; }
    // Reads every part; each one's `ok` says whether its file held all of it.
    void read(std::vector<RecordPart>& parts);

private:
    // Submits parts[from … from + count) and waits for them; false when the ring failed (the parts not done are
    // then read one call each).
    bool submit(std::vector<RecordPart>& parts, size_t from, unsigned count);
    // Unmaps whatever of the ring is mapped and closes it: reads are then one call each.
    void closeRing();
    int ring_ = -1;
    unsigned entries_ = 0;
    void* sq_ = nullptr;
    void* cq_ = nullptr;
    void* sqes_ = nullptr;
    size_t sqSize_ = 0, cqSize_ = 0, sqesSize_ = 0;
    unsigned *sqHead_ = nullptr, *sqTail_ = nullptr, *sqMask_ = nullptr, *sqArray_ = nullptr;
    unsigned *cqHead_ = nullptr, *cqTail_ = nullptr, *cqMask_ = nullptr;
    void* cqes_ = nullptr;
    std::vector<qint64> results_;
};

}  // namespace search
