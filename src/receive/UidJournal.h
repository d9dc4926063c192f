#pragma once
#include "store/Fd.h"
#include "store/ProgramFolder.h"
#include "store/RecordLayout.h"
#include "store/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace receive {

// The ids of the mails a receive run has stored while its session may still be open, kept in
// "★MAilData/receive.journal". A run killed before its QUIT leaves those mails on the server; the next
// run finds their ids here and deletes them without storing them twice. An entry is trusted only when
// the record it names is still in its box exactly as it was written; otherwise the mail is stored again
// (a duplicate at worst, never a loss). The journal is cleared once a QUIT has committed the deletions.
//
// File: a first line naming the account ("tarnwick-journal 2 <hash of server host and user>"), then one line
// per stored mail: id, mailbox, record number, check value, separated by tabs.
class UidJournal {
public:
    UidJournal(store::ProgramFolder folder, const QString& server, const QString& user);

    // Reads what an earlier run of the same account left; a journal of another account is ignored.
    store::Result<void> open();
    // The id a mail is known by: the server's UIDL id, or a hash of the message's header block.
    static QByteArray idOf(const QByteArray& uid, const QByteArray& header);
    // True when `id` was stored by an earlier run and its record is still there as written.
    bool storedBefore(const QByteArray& id) const;
    // Notes a mail about to be stored as `r`, record `record` of mailbox `box` (written at once, flushed by
    // sync()). Noted before the record is written, so no kill can leave a stored mail unnoted; a note whose
    // record never got written does not match the box and is not trusted.
    store::Result<void> add(const QByteArray& id, int box, int record, const store::Record& r);
    // Flushes the journal to disk; called with the mailboxes before QUIT.
    store::Result<void> sync();
    // After a QUIT the server has answered: nothing of the journal is needed any more.
    void clear();

    QString path() const;

    // The check a note keeps of record `r` (`padCounted`: the form written now; false: the one of earlier
    // versions, still read from the journals they left).
    static QByteArray checkOf(const store::Record& r, bool padCounted);

private:
    struct Entry {
        int box = 0;
        int record = 0;
        QByteArray check;
    };
    QByteArray checkOf(int box, int record, bool padCounted) const;
    store::Result<void> ensureWritable();

    store::ProgramFolder folder_;
    QByteArray account_;
    QHash<QByteArray, Entry> earlier_;
    store::Fd fd_;
};

}  // namespace receive
