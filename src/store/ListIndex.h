#pragma once
#include "store/RecordLayout.h"
#include "store/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace store {

class RecordFile;

// The bytes a mail list shows of every whole record of a box (Subject, From or To, Date), one fixed-width
// row per record: row r (0-based, record r + 1) at r × width.
struct ListFields {
    // Where a byte range of the record lies inside a row.
    struct Span {
        int recordOffset = 0;
        int width = 0;
        int rowOffset = 0;
    };
    int rows = 0;
    int width = 0;
    QByteArray bytes;
    QList<Span> spans;

    const char* row(int r) const { return bytes.constData() + qsizetype(r) * width; }
    // Where a field lies inside a row, or −1 when the rows do not hold it.
    int offsetOf(const Field& field) const;
    // The field of row r decoded, padding and NULs included (a list cell is its text before the first NUL).
    QString text(int r, const Field& field) const;
};

// A companion file beside a box ("vbmdata3.data" → "vbmdata3.idx") holding the list bytes of every record,
// so a box opens without a read per record. The index is a cache of ours: the box stays exactly as it is,
// the index may be deleted at any time, and it is used only when it matches the box — same file, size,
// modification and change times, intact checksums, and a sample of records compared with the box itself.
// Anything else rebuilds it from the box. Appends, in-place writes, deletion marks and compactions made
// through RecordFile keep it up to date when it matched the box just before the change.
class ListIndex {
public:
    // How a load went, for tests, the tool and the benchmarks.
    enum class Source {
        Index,    // read from the index, which matched the box
        Rebuilt,  // read from the box; the index was written anew
        Box       // read from the box; the index is switched off or could not be written
    };
    enum class Reason {
        None,       // the index was used
        Disabled,   // switched off (setEnabled(false))
        Missing,    // no index file
        Damaged,    // wrong header, checksum or length
        Changed,    // the box is another file, or its size or times differ from what the index describes
        Unsettled,  // the box was written too shortly before the index was, for its times to prove anything
        Sample      // a sampled record differs from its row in the index
    };
    struct Outcome {
        Source source = Source::Box;
        Reason reason = Reason::None;
    };

    explicit ListIndex(const RecordFile& box);

    // Whether boxes of this layout have an index (mailboxes and the sent history).
    static bool covers(const RecordLayout& layout);
    // Whether the rows hold all these fields of the layout.
    static bool holds(const RecordLayout& layout, const QList<FieldName>& fields);
    // The fields a mail list shows, in column order: Subject, From (the sent history: To), Date.
    static QList<FieldName> listedFields(const RecordLayout& layout);

    // The index file that belongs to a box file.
    static QString pathFor(const QString& boxPath);
    QString path() const { return path_; }

    // The list bytes of every whole record, from the index when it matches the box, otherwise read from
    // the box (and the index rewritten). A missing box is created empty, as opening any record file does.
    // Only for layouts it covers.
    Result<ListFields> load(Outcome* outcome = nullptr) const;

    // Switches the index off (reads go to the box, nothing is written) or on again, process-wide.
    static void setEnabled(bool on);
    static bool enabled();

    // Whether the file system of `folder` gives every write after a look at a file's times a later time
    // stamp. Where it does not (coarse times), an index written within a tick of the box's last change
    // proves nothing and is rebuilt at its next use.
    static bool finelyTimed(const QString& folder);

    // Test hook: changes the box's status as a load sees it (to act out a change whose times do not show).
    static void setBoxStatHook(std::function<void(struct stat&)> hook);

    // Whether the index of `box` describes it exactly as `boxNow` (its fstat) shows it, so that writes from
    // here on keep it current. A run of appends through a box held open asks once: an index that does not
    // describe the box then is left alone for the run (the next load rebuilds it, as it would anyway).
    static bool describes(const RecordFile& box, const struct stat& boxNow);

    // Called by RecordFile after it wrote whole record k0 + 1 (0-based k0) through `boxFd`; `before` is the
    // box's fstat just before the write.
    static void recordWritten(const RecordFile& box, int boxFd, const struct stat& before, qint64 k0,
                              const QByteArray& record);
    // Called after a write that changes no listed byte (a deletion mark).
    static void unlistedBytesWritten(const RecordFile& box, int boxFd, const struct stat& before);
    // Called by a compaction after the rewritten file (`kept`: 0-based old record numbers in their order)
    // took the box's place; `before` is the old box's fstat, `companionIno` the rewritten file's inode.
    static void compacted(const RecordFile& box, const struct stat& before, const QList<qint64>& kept,
                          ino_t companionIno);

private:
    const RecordFile* box_;
    QString path_;
};

}  // namespace store
