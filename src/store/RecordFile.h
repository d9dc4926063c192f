#pragma once
#include "store/Fd.h"
#include "store/RecordLayout.h"
#include "store/Result.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace store {

// What resolving a leftover companion did, for the user to read once.
struct CompanionOutcome {
    enum Action {
        None,              // no companion there
        CompanionRemoved,  // the data file held as many records or more: the companion was deleted
        CompanionKept,     // the companion held more: it replaced the shorter data file
        CompanionRestored  // there was no data file: the companion became it
    };
    Action action = None;
    QString file;         // data file name ("vbmdata3.data")
    QString companion;    // companion name ("VBMDATA3.TMP")
    int fileRecords = 0;  // whole records each held before
    int companionRecords = 0;
    int dropped = 0;  // records with Flag 0 dropped afterwards (an interrupted delete finished)
    // One line in the window's language saying what was done; empty for None.
    QString text() const;
};

// A headerless file of equal-length records; record k (1-based) at byte (k - 1) × length.
// Every operation opens the file, does its work and closes it again.
class RecordFile {
public:
    // Record numbers are 16-bit: a file holds at most this many records.
    static constexpr int kMaxRecords = 32767;

    RecordFile(QString path, const RecordLayout& layout);

    const QString& path() const { return path_; }
    const RecordLayout& layout() const { return *layout_; }

    // Record k, or nullopt when it lies wholly or partly beyond the end of the file.
    Result<std::optional<Record>> read(int k) const;
    // Writes the whole record at k (k = count + 1 extends the file).
    Result<void> write(int k, const Record& record) const;
    // Records 1, 2, … up to the last whole one. A missing file is created empty.
    Result<QList<Record>> readAll() const;
    // Only the bytes [offset, offset + width) of every whole record: what a list needs, not the 32 KB bodies.
    Result<QList<QByteArray>> readSlices(int offset, int width) const;

    // The bytes of every whole record in one read, for files of small records. A missing file is created empty.
    Result<QByteArray> readWholeRecords() const;

    // File length ÷ record length; a fraction when the file has a torn tail. 0 for a missing file.
    double count() const;
    int wholeCount() const;
    bool hasTornTail() const;
    // File length ÷ record length + 1, rounded to the nearest integer, halves to even.
    int nextRecordNumber() const;

    // Appends one record at the end: a partial record left by an interrupted append is cut first,
    // and a file already holding kMaxRecords refuses. Returns the new record's number.
    Result<int> append(const Record& record) const;
    // Flushes the file's data to disk (fdatasync): call before anything depends on the appended records.
    Result<void> sync() const;
    // Cuts a partial record at the end back to the last whole record.
    Result<void> cutTornTail() const;

    // Sets Flag 0 on record k; only the flag bytes are written.
    Result<void> markDeleted(int k) const;

    // Drops every record whose Flag is 0 and renumbers the rest in their order: the kept records go into
    // the companion, which is flushed and renamed over the file, so the file is whole at every moment.
    Result<void> CompactFile() const;

    // The companion ".TMP" name of a data file ("vbmdata3.data" → "VBMDATA3.TMP").
    static QString companionName(const QString& fileName);
    QString companionPath() const;
    // Resolves a companion left behind by an interrupted compaction, losing nothing: of the data file and
    // the companion, the one holding more whole records is kept (the data file on a tie) and the other
    // one goes. A compaction of ours leaves the full copy in the data file; one that rewrites the data
    // file in place from its companion leaves it in the companion. When the companion is kept, the
    // delete it was part of is finished (records with Flag 0 are dropped).
    Result<CompanionOutcome> resolveCompanion() const;

    // Test hook: called at each step of CompactFile (1 companion created, 2 after each kept record,
    // 3 companion flushed, 4 renamed, 5 folder flushed, 6 list index rewritten).
    static void setCompactStepHook(std::function<void(int step)> hook);

private:
    qint64 fileSize() const;
    QString path_;
    const RecordLayout* layout_;
};

// One box held open for a run of appends (a receive run), instead of opening, looking at and closing it for
// every record. Each append still looks at the file it holds (its length: records another program appended
// meanwhile stay, and the new record comes after them; a torn tail is cut as RecordFile::append does), and
// then at the path: once the path no longer names the file held (moved, replaced or removed behind the
// program's back), the append fails, because the record is no longer in the box.
class HeldBox {
public:
    explicit HeldBox(RecordFile box) : box_(std::move(box)) {}
    // Opens the box, creating it when missing (created() tells).
    Result<void> open();
    bool created() const { return created_; }
    const RecordFile& file() const { return box_; }
    int fd() const { return fd_.get(); }

    // Appends at the end of the file held; `beforeWrite`, when given, is called with the number the record is
    // to get just before it is written. Returns that number.
    Result<int> append(const Record& record, const std::function<void(int number)>& beforeWrite = {});
    // Flushes the file held (fdatasync); fails too when its path no longer names it.
    Result<void> sync() const;
    // Whether the path still names the file held.
    bool stillAtPath() const;
    void close() { fd_.close(); }

    // The reason an append or a flush gives for a box moved or replaced while it was held.
    static QString replacedReason();

private:
    RecordFile box_;
    Fd fd_;
    dev_t dev_ = 0;  // the file held
    ino_t ino_ = 0;
    bool created_ = false;
    bool indexFollowed_ = false;  // the list index described the box when it was opened: appends keep it current
};

// folder + "/" + name, spelt as an entry of the folder already spells it when only the case differs
// ("Vbmdata50.data" for "vbmdata50.data"): file names are one file whatever their case, so an existing
// file is used instead of a second one being created beside it. The exact spelling wins when it exists.
QString existingSpelling(const QString& folder, const QString& name);

// fsync of a folder, so that a rename or a new file in it survives a crash.
Result<void> syncFolder(const QString& folder);
// Test hook: called with the folder after each successful syncFolder.
void setSyncFolderHook(std::function<void(const QString& folder)> hook);

}  // namespace store
