/*
 * Holds spam mail removed by a keyword, one file per mail. Each file is named by a ten-digit id
 * plus ".spam" and holds a header block of percent-encoded fields, ended by an empty line,
 * followed by the raw mail. add and prune work under a folder lock. They first give ids to files
 * of the older kind, then choose what goes by age (and in add by total size), and in add write the
 * new file through a flushed companion and a rename. Only then do they append the removed entries
 * to pruned.log and delete them. New ids come from the larger of the last-id counter file and the
 * ids on disk. entries, find, raw and prunedLog read the folder back.
 */
#include "store/Quarantine.h"

#include "store/Durable.h"
#include "store/Fd.h"
#include "store/FolderLock.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>

namespace store {
namespace {

const QByteArray kMagic = "Tarnwick-Quarantine: 1";
const QString kSuffix = QStringLiteral(".spam");
const QString kLockName = QStringLiteral("quarantine.lock");
const QString kLastIdName = QStringLiteral("last-id");
const QString kLogName = QStringLiteral("pruned.log");
constexpr int kLockWaitMs = 10000;
// Ten digits hold any positive int, and zero padding makes the name order of QDir::Name the same
// as the numeric order of ids.
constexpr int kIdDigits = 10;

QByteArray field(const QByteArray& name, const QString& value) {
    // Percent-encoding keeps each value on one line. For example, "a: b" becomes "a%3A%20b", so no
    // value can end the header early or fake another field.
    return name + ": " + QUrl::toPercentEncoding(value) + "\n";
}

QString idName(int id) { return QStringLiteral("%1").arg(id, kIdDigits, 10, QLatin1Char('0')) + kSuffix; }

// The id a file name gives, 0 for a name of the older kind (the time it was kept, not an id).
int idOfName(const QString& name) {
    // Only exactly ten digits followed by ".spam" count. "0000000042.spam" gives 42, while any
    // other name, "0000000000.spam" included, gives 0.
    static const QRegularExpression re(QStringLiteral("^(\\d{%1})\\.spam$").arg(kIdDigits));
    const auto m = re.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The header block of an entry file, or nullopt when it is not one of ours.
std::optional<Quarantine::Entry> parse(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    Quarantine::Entry e;
    e.path = path;
    // size counts the whole file, header included; the size limit in add sums exactly these
    // values.
    e.size = f.size();
    e.id = idOfName(QFileInfo(path).fileName());
    // The first line must be the magic line. Every later header line needs ": ", and unknown field
    // names are skipped.
    if (f.readLine().trimmed() != kMagic) return std::nullopt;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // The empty line ending the header is the only way to return an entry. A file that ends
        // before it is rejected.
        if (line == "\n") return e;
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0) return std::nullopt;
        const QByteArray name = line.left(colon);
        const QString value = QUrl::fromPercentEncoding(line.mid(colon + 2).trimmed());
        if (name == "Date")
            e.kept = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (name == "Keyword")
            e.keyword = value;
        else if (name == "Sender")
            e.sender = value;
        else if (name == "Subject")
            e.subject = value;
    }
    return std::nullopt;
}

// Writes a file whole through the companion `part`, flushed and then renamed over `path`; `write` puts the
// bytes into the open companion and returns false (errno set) when it could not. The companion never stays.
Result<void> writeThrough(const QString& path, const QString& part, const std::function<bool(const Fd&)>& write) {
    // O_TRUNC clears a companion left by an earlier failed run. O_NOFOLLOW makes the open fail
    // when a symbolic link sits at the companion's name.
    Fd fd(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (!fd.ok()) return StoreError{part, systemReason(errno)};
    // errno is cleared first, so a callback that fails without setting it is reported as EIO
    // instead of a stale error.
    errno = 0;
    // The data is flushed before the rename, so the final name only ever points at complete bytes.
    // The folder entry is not synced here; add syncs the folder afterwards.
    if (!write(fd) || ::fdatasync(fd.get()) != 0 || fd.close() != 0) {
        const int err = errno ? errno : EIO;
        fd.close();
        QFile::remove(part);
        return StoreError{part, systemReason(err)};
    }
    // The companion is removed on every failure path, so it is left behind neither after an error
    // nor after a successful rename.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        QFile::remove(part);
        return StoreError{path, systemReason(err)};
    }
    return {};
}

// A small file written whole.
Result<void> replaceSmallFile(const QString& path, const QByteArray& content) {
    // The fixed companion name path + ".part" is shared by every writer of that file. All callers
    // here run inside Locked, under the folder lock.
    return writeThrough(path, path + QStringLiteral(".part"),
                        [&](const Fd& fd) { return fd.writeAll(content.constData(), content.size()); });
}

qint64 freeBytes(const QString& folder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return -1;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. The result -1
    // means the folder could not be examined.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

std::function<qint64(const QString&)>& freeSpaceProbe() {
    // The probe is a function-local static, so it is set up on first use.
    // setQuarantineFreeSpaceProbe swaps it, and add reads it through this reference.
    static std::function<qint64(const QString&)> probe = freeBytes;
    return probe;
}

// Any reason other than Age is written as "size". prunedLog maps "size" back to Size and every
// other value to Age.
const char* reasonName(Quarantine::Pruned::Reason r) { return r == Quarantine::Pruned::Age ? "age" : "size"; }

// The work of the folder while its lock is held.
class Locked {
public:
    explicit Locked(const QString& folder) : folder_(folder), dir_(folder) {}

    // Files of the older kind (named by the time they were kept) get an id, in the order they were kept.
    Result<void> adoptOlderNames() {
        // Files of the older kind get ids in name order, one rename at a time, and each rename
        // asks nextId for a fresh id. The folder is synced once, and only when at least one file
        // was renamed.
        const QStringList names = dir_.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
        bool renamed = false;
        for (const QString& name : names) {
            if (idOfName(name) != 0) continue;
            auto id = nextId();
            if (!id) return id.error();
            const QString to = dir_.filePath(idName(*id));
            if (::rename(QFile::encodeName(dir_.filePath(name)).constData(), QFile::encodeName(to).constData()) != 0)
                return StoreError{to, systemReason(errno)};
            renamed = true;
        }
        if (renamed) return syncFolder(folder_);
        return {};
    }

    // A new id: one more than any given before (the counter file) or on disk now.
    Result<int> nextId() {
        // Example: the counter holds 7 and the folder has 0000000009.spam. last becomes 9, the new
        // id is 10, and the counter is rewritten to "10\n" before 10 is returned. A missing or
        // unreadable counter counts as 0.
        int last = 0;
        QFile counter(dir_.filePath(kLastIdName));
        if (counter.open(QIODevice::ReadOnly)) last = counter.readAll().trimmed().toInt();
        const QStringList names = dir_.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
        for (const QString& name : names) last = std::max(last, idOfName(name));
        const int id = last + 1;
        if (auto w = replaceSmallFile(dir_.filePath(kLastIdName), QByteArray::number(id) + "\n"); !w) return w.error();
        return id;
    }

    Result<void> note(const QList<Quarantine::Pruned>& pruned) {
        // The log is read whole, new lines are appended, only the last kLogLines are kept, and the
        // file is rewritten through a companion.
        if (pruned.isEmpty()) return {};
        QFile log(dir_.filePath(kLogName));
        QList<QByteArray> lines;
        if (log.open(QIODevice::ReadOnly)) {
            lines = log.readAll().split('\n');
            log.close();
            // The final newline leaves an empty last piece. It is dropped so it is not kept as a
            // line of its own.
            if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        }
        for (const Quarantine::Pruned& p : pruned) {
            // Each line has seven tab-separated columns: id, reason, time in UTC, size, then
            // keyword, sender and subject. The last three are percent-encoded, so a tab or newline
            // in them cannot split the line.
            QByteArray line = QByteArray::number(p.id) + '\t' + reasonName(p.reason) + '\t' +
                              p.when.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\t' +
                              QByteArray::number(p.size);
            for (const QString& text : {p.keyword, p.sender, p.subject}) line += '\t' + QUrl::toPercentEncoding(text);
            lines << line;
        }
        if (lines.size() > Quarantine::kLogLines) lines = lines.mid(lines.size() - Quarantine::kLogLines);
        return replaceSmallFile(dir_.filePath(kLogName), lines.join('\n') + '\n');
    }

    Result<void> drop(const QList<Quarantine::Entry>& gone) {
        for (const Quarantine::Entry& e : gone)
            if (!QFile::remove(e.path) && QFile::exists(e.path)) return StoreError{e.path, QStringLiteral("cannot remove")};
        if (!gone.isEmpty()) return syncFolder(folder_);
        return {};
    }

private:
    QString folder_;
    QDir dir_;
};

Quarantine::Pruned prunedOf(const Quarantine::Entry& e, Quarantine::Pruned::Reason reason, const QDateTime& now) {
    // The time recorded is the prune time now, not the time the mail was kept.
    return Quarantine::Pruned{e.id, reason, now.toUTC(), e.keyword, e.sender, e.subject, e.size};
}

}  // namespace

void setQuarantineFreeSpaceProbe(std::function<qint64(const QString&)> probe) {
    // Passing an empty function restores the statvfs-based probe.
    freeSpaceProbe() = probe ? std::move(probe) : freeBytes;
}

Quarantine::Quarantine(QString folder) : folder_(std::move(folder)) {}

Result<Quarantine::Added> Quarantine::add(const QByteArray& raw, const QString& keyword, const QString& sender,
                                          const QString& subject, const QDateTime& now) const {
    return add(Blob(raw), keyword, sender, subject, now);
}

Result<Quarantine::Added> Quarantine::add(const Blob& raw, const QString& keyword, const QString& sender,
                                          const QString& subject, const QDateTime& now) const {
    // The folder is created before locking, because the lock file lives inside it.
    if (auto made = makeFolders(folder_); !made) return made.error();
    FolderLock lock(QDir(folder_).filePath(kLockName), QStringLiteral("quarantine"));
    if (lock.acquire(kLockWaitMs) != FolderLock::Held)
        return StoreError{folder_, lock.error().isEmpty() ? QStringLiteral("in use by ") + lock.holder() : lock.error()};
    Locked work(folder_);
    // Older names get ids before entries() is read, so the id order used below covers every file.
    if (auto adopted = work.adoptOlderNames(); !adopted) return adopted.error();

    QByteArray head = kMagic + "\n";
    head += field("Date", now.toUTC().toString(Qt::ISODateWithMs));
    head += field("Keyword", keyword);
    head += field("Sender", sender);
    head += field("Subject", subject);
    head += "\n";
    // size is the size the new file will have, header included, to match Entry::size of the files
    // already there.
    const qint64 size = head.size() + raw.size();

    // What goes: the old ones, then, for a mail small enough to push others out, the oldest of the small
    // ones until it fits within the limit. A larger mail is kept beside them only while the disk has room.
    auto all = entries();
    if (!all) return all.error();
    Added added;
    QList<Entry> gone;
    QList<Entry> small;
    const QDateTime oldest = now.addDays(-kMaxAgeDays);
    for (const Entry& e : *all) {
        // An entry whose Date is missing or unreadable never goes by age.
        if (e.kept.isValid() && e.kept < oldest) {
            gone << e;
            added.pruned << prunedOf(e, Pruned::Age, now);
        } else if (e.size <= kMaxPushBytes) {
            small << e;
        }
    }
    // small is in id order, oldest first, so entries are dropped from the front. Example in
    // arbitrary units: new mail 3, small entries 4, 5 and 6, limit 12. The total of 18 drops to
    // 14, then to 9, and the loop stops.
    if (size <= kMaxPushBytes) {
        qint64 total = size;
        for (const Entry& e : small) total += e.size;
        for (const Entry& e : small) {
            if (total <= kMaxBytes) break;
            gone << e;
            added.pruned << prunedOf(e, Pruned::Size, now);
            total -= e.size;
        }
    } else {
        const qint64 free = freeSpaceProbe()(folder_);
        // A mail too large to push others out is kept only when at least twice its size is free. A
        // failed probe (-1) keeps it out.
        added.kept = free >= 0 && free >= 2 * size;
    }
    // When the mail is not kept, no id is taken and no file is written, but age pruning below
    // still happens.
    if (size <= kMaxPushBytes || added.kept) {
        auto id = work.nextId();
        if (!id) return id.error();
        static std::atomic<int> sequence{0};
        const QString path = QDir(folder_).filePath(idName(*id));
        // The process id and a per-process counter give each companion its own name, unlike the
        // fixed ".part" name used by replaceSmallFile.
        const QString part = path + QStringLiteral(".%1-%2.part").arg(::getpid()).arg(sequence++);
        const auto written = writeThrough(path, part, [&](const Fd& fd) {
            return fd.writeAll(head.constData(), head.size()) && bool(raw.writeTo(fd));
        });
        if (!written) return written.error();
        // Syncing the folder makes the rename durable before any other entry is removed below.
        if (auto synced = syncFolder(folder_); !synced) return synced.error();
        added.kept = true;
        added.id = *id;
    }
    // Only once the new mail is safe do others go; the log says which.
    if (auto noted = work.note(added.pruned); !noted) return noted.error();
    if (auto dropped = work.drop(gone); !dropped) return dropped.error();
    return added;
}

Result<QList<Quarantine::Entry>> Quarantine::entries() const {
    QList<Entry> out;
    const QDir dir(folder_);
    // A missing folder gives an empty list, not an error.
    if (!dir.exists()) return out;
    const QStringList names = dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (auto e = parse(dir.filePath(name))) out.append(*e);
    // Ids in order; a file of the older kind (id 0, until it is given one) by the time it was kept.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        // stable_sort keeps the name order among id-0 files, and those come before every numbered
        // one.
        if ((a.id == 0) != (b.id == 0)) return a.id == 0;
        return a.id < b.id;
    });
    return out;
}

int Quarantine::count() const {
    auto all = entries();
    // A read error counts as zero entries.
    return all ? int(all->size()) : 0;
}

Result<std::optional<Quarantine::Entry>> Quarantine::find(int id) const {
    // Ids start at 1, so zero or below is reported as not found without touching the folder.
    if (id <= 0) return std::optional<Entry>();
    // Files of the older kind are given their ids first, as the list shows them.
    const QStringList names = QDir(folder_).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    // The lock is taken only when an unnumbered file exists, so a plain lookup does not wait on
    // it.
    if (std::any_of(names.begin(), names.end(), [](const QString& n) { return idOfName(n) == 0; })) {
        FolderLock lock(QDir(folder_).filePath(kLockName), QStringLiteral("quarantine"));
        if (lock.acquire(kLockWaitMs) != FolderLock::Held)
            return StoreError{folder_, lock.error().isEmpty() ? QStringLiteral("in use by ") + lock.holder() : lock.error()};
        if (auto adopted = Locked(folder_).adoptOlderNames(); !adopted) return adopted.error();
    }
    const QString path = QDir(folder_).filePath(idName(id));
    // A file missing under the id's name is not an error, but one that is present and cannot be
    // parsed is.
    if (!QFile::exists(path)) return std::optional<Entry>();
    auto e = parse(path);
    if (!e) return StoreError{path, QStringLiteral("not a quarantined mail")};
    return e;
}

Result<QByteArray> Quarantine::raw(const Entry& entry) const {
    QFile f(entry.path);
    if (!f.open(QIODevice::ReadOnly)) return StoreError{entry.path, f.errorString()};
    const QByteArray all = f.readAll();
    // The body starts after the first empty line, which parse also takes as the header's end. A
    // file without one gives an empty body.
    const qsizetype end = all.indexOf("\n\n");
    return end < 0 ? QByteArray() : all.mid(end + 2);
}

Result<void> Quarantine::remove(const Entry& entry) const {
    // Unlike drop, this takes no lock and treats a missing file as an error. The folder is synced
    // after the removal.
    if (!QFile::remove(entry.path)) return StoreError{entry.path, QStringLiteral("cannot remove")};
    return syncFolder(folder_);
}

// Only age prunes here; the size limit is applied only when a mail is added. As in add, the log is
// written before the files go.
Result<QList<Quarantine::Pruned>> Quarantine::prune(const QDateTime& now) const {
    QList<Pruned> pruned;
    // A missing folder is not created; the result is an empty list.
    if (!QDir(folder_).exists()) return pruned;
    FolderLock lock(QDir(folder_).filePath(kLockName), QStringLiteral("quarantine"));
    if (lock.acquire(kLockWaitMs) != FolderLock::Held)
        return StoreError{folder_, lock.error().isEmpty() ? QStringLiteral("in use by ") + lock.holder() : lock.error()};
    Locked work(folder_);
    if (auto adopted = work.adoptOlderNames(); !adopted) return adopted.error();
    auto all = entries();
    if (!all) return all.error();
    const QDateTime oldest = now.addDays(-kMaxAgeDays);
    QList<Entry> gone;
    for (const Entry& e : *all) {
        if (e.kept.isValid() && e.kept < oldest) {
            gone << e;
            pruned << prunedOf(e, Pruned::Age, now);
        }
    }
    if (auto noted = work.note(pruned); !noted) return noted.error();
    if (auto dropped = work.drop(gone); !dropped) return dropped.error();
    return pruned;
}

Result<QList<Quarantine::Pruned>> Quarantine::prunedLog() const {
    QList<Pruned> out;
    QFile log(QDir(folder_).filePath(kLogName));
    if (!log.exists()) return out;
    if (!log.open(QIODevice::ReadOnly)) return StoreError{log.fileName(), log.errorString()};
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> cols = line.split('\t');
        // The empty piece after the final newline, and any line with a column count other than
        // seven, are skipped.
        if (cols.size() != 7) continue;
        Pruned p;
        p.id = cols[0].toInt();
        p.reason = cols[1] == "size" ? Pruned::Size : Pruned::Age;
        p.when = QDateTime::fromString(QString::fromLatin1(cols[2]), Qt::ISODateWithMs);
        p.size = cols[3].toLongLong();
        p.keyword = QUrl::fromPercentEncoding(cols[4]);
        p.sender = QUrl::fromPercentEncoding(cols[5]);
        p.subject = QUrl::fromPercentEncoding(cols[6]);
        out << p;
    }
    return out;
}

QString Quarantine::prunedText(const QList<Pruned>& pruned) {
    int age = 0, size = 0;
    for (const Pruned& p : pruned) (p.reason == Pruned::Age ? age : size) += 1;
    QStringList why;
    if (age > 0) why << QStringLiteral("%1日を過ぎたもの %2 通").arg(kMaxAgeDays).arg(age);
    // kMaxBytes is shown in whole MB by integer division.
    if (size > 0) why << QStringLiteral("容量 %1 MB を超えた分 %2 通").arg(kMaxBytes / (1024 * 1024)).arg(size);
    return QStringLiteral("隔離していた迷惑メール %1 通を削除しました（%2）。").arg(pruned.size()).arg(why.join(QStringLiteral("、")));
}

QString Quarantine::notKeptText(qint64 size, const QString& subject) {
    // The size is shown in MB with one decimal. For example, 3,250,000 bytes gives 3.1.
    return QStringLiteral("迷惑メール「%1」（%2 MB）は大きすぎて隔離できないため、削除せずにサーバーに残しました。")
        .arg(subject)
        .arg(double(size) / (1024 * 1024), 0, 'f', 1);
}

}  // namespace store
