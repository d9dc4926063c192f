#pragma once
#include "store/Blob.h"
#include "store/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace store {

// Mail a spam keyword removed, kept so that a keyword that caught a good mail loses nothing. One file per
// mail in the folder "quarantine" of the data folder: a few header lines of our own, a blank line, then the
// message's raw bytes. A file is written under a temporary name, flushed and renamed, so a file with the
// final name is always whole.
//
// Every entry has an id, a number given once and never again ("0000000042.spam" is entry 42), so an id
// names the same mail however many others leave meanwhile. Ids, the pruning and its log are kept under the
// folder's own lock ("quarantine.lock"); callers that move mail into a mailbox hold the receive lock too.
//
// What is kept: entries older than kMaxAgeDays go. Entries of at most kMaxPushBytes together stay within
// kMaxBytes: a new one pushes out the oldest of them. A larger mail never pushes anything out: it is kept
// beside the others while the disk has room for it twice, else it is not kept (and stays on the server).
// Every entry that goes is noted in "pruned.log", which `tarnwick-data quarantine list` shows.
class Quarantine {
public:
    static constexpr int kMaxAgeDays = 30;
    static constexpr qint64 kMaxBytes = qint64(50) * 1024 * 1024;
    static constexpr qint64 kMaxPushBytes = kMaxBytes / 10;
    // How many notes of pruned entries "pruned.log" keeps (the newest).
    static constexpr int kLogLines = 200;

    struct Entry {
        int id = 0;
        QString path;
        QDateTime kept;  // UTC
        QString keyword, sender, subject;
        qint64 size = 0;
    };
    // An entry that was dropped, and why.
    struct Pruned {
        enum Reason { Age, Size };
        int id = 0;
        Reason reason = Age;
        QDateTime when;  // UTC, when it was dropped
        QString keyword, sender, subject;
        qint64 size = 0;
    };
    struct Added {
        bool kept = false;
        int id = 0;             // when kept
        QList<Pruned> pruned;   // what went to make room, or for age
    };

    explicit Quarantine(QString folder);
    const QString& folder() const { return folder_; }

    // Keeps one message; when `kept`, it is on disk (flushed, and its name in the folder flushed) before this
    // returns, so the server may delete it. Not kept (no error): too large to keep beside the others, the
    // caller leaves it on the server.
    Result<Added> add(const QByteArray& raw, const QString& keyword, const QString& sender, const QString& subject,
                      const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The same for a message in memory or in a file (copied in pieces).
    Result<Added> add(const Blob& raw, const QString& keyword, const QString& sender, const QString& subject,
                      const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Every entry, oldest (lowest id) first.
    Result<QList<Entry>> entries() const;
    int count() const;
    // The entry with this id, nullopt when there is none (never was, or gone).
    Result<std::optional<Entry>> find(int id) const;
    // The raw message of an entry.
    Result<QByteArray> raw(const Entry& entry) const;
    Result<void> remove(const Entry& entry) const;
    // Drops entries older than kMaxAgeDays before `now`, notes them in the log and returns them.
    Result<QList<Pruned>> prune(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The notes of "pruned.log", oldest first.
    Result<QList<Pruned>> prunedLog() const;

    // One line for the user about entries that went ("隔離していた迷惑メール 3 通を削除しました…").
    static QString prunedText(const QList<Pruned>& pruned);
    // Why a mail of `size` bytes was not kept.
    static QString notKeptText(qint64 size, const QString& subject);

private:
    QString folder_;
};

// Test hook: how many bytes the disk under a folder has free (nullptr: ask the system again).
void setQuarantineFreeSpaceProbe(std::function<qint64(const QString& folder)> probe);

}  // namespace store
