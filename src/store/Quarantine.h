#pragma once
#include "store/Blob.h"
#include "store/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace store {

// Mail a spam keyword removed, kept so that a keyword that caught a good mail loses nothing. One file per
// mail in the folder "quarantine" of the data folder: a few header lines of our own, a blank line, then the
// message's raw bytes. A file is written under a temporary name, flushed and renamed, so a file with the
// final name is always whole. Entries older than kMaxAgeDays, or beyond kMaxBytes in all, go, oldest first.
class Quarantine {
public:
    static constexpr int kMaxAgeDays = 30;
    static constexpr qint64 kMaxBytes = qint64(50) * 1024 * 1024;

    struct Entry {
        QString path;
        QDateTime kept;  // UTC
        QString keyword, sender, subject;
        qint64 size = 0;
    };

    explicit Quarantine(QString folder);
    const QString& folder() const { return folder_; }

    // Keeps one message; on success it is on disk (flushed, and its name in the folder flushed) before this
    // returns, so the server may delete it. Then drops what is too old or beyond the size limit.
    Result<void> add(const QByteArray& raw, const QString& keyword, const QString& sender, const QString& subject,
                     const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The same for a message in memory or in a file (copied in pieces).
    Result<void> add(const Blob& raw, const QString& keyword, const QString& sender, const QString& subject,
                     const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Every entry, oldest first; numbers are 1-based in this order.
    Result<QList<Entry>> entries() const;
    int count() const;
    // The raw message of entry n.
    Result<QByteArray> raw(int n) const;
    Result<void> remove(int n) const;
    // Drops entries older than kMaxAgeDays before `now`, then the oldest while all together exceed kMaxBytes
    // (`keep`, the entry just added, stays).
    Result<void> prune(const QDateTime& now, const QString& keep = QString()) const;

private:
    Result<Entry> entryAt(int n) const;
    QString folder_;
};

}  // namespace store
