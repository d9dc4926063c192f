#pragma once
#include <QByteArray>
#include <QList>

#include <sys/stat.h>

namespace store {

class RecordFile;

// Told of every change RecordFile makes to a mailbox or the sent history, after the list index was: whatever
// else is kept beside a box (the search's index) follows it without reading the box again. Calls come on the
// writing thread, with the box's status just before and just after the change; they must not fail the write.
class BoxWriteListener {
public:
    virtual ~BoxWriteListener() = default;
    // Record k0 + 1 (0-based k0) was written whole: appended when k0 is the count before.
    virtual void recordWritten(const RecordFile& box, const struct stat& before, const struct stat& after,
                               qint64 k0, const QByteArray& record) = 0;
    // Record k0 + 1 was marked deleted (Flag 0).
    virtual void flagCleared(const RecordFile& box, const struct stat& before, const struct stat& after,
                             qint64 k0) = 0;
    // The box was compacted: `kept` are the old 0-based numbers of the records it now holds, in order.
    virtual void compacted(const RecordFile& box, const struct stat& before, const struct stat& after,
                           const QList<qint64>& kept) = 0;
};

// One listener for the process (null: none).
void setBoxWriteListener(BoxWriteListener* listener);
BoxWriteListener* boxWriteListener();

}  // namespace store
