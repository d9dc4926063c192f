#include "store/Quarantine.h"

#include "store/Durable.h"
#include "store/Fd.h"

#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace store {
namespace {

const QByteArray kMagic = "Tarnwick-Quarantine: 1";
const QString kSuffix = QStringLiteral(".spam");

QByteArray field(const QByteArray& name, const QString& value) {
    return name + ": " + QUrl::toPercentEncoding(value) + "\n";
}

// The header block of an entry file, or nullopt when it is not one of ours.
std::optional<Quarantine::Entry> parse(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    Quarantine::Entry e;
    e.path = path;
    e.size = f.size();
    if (f.readLine().trimmed() != kMagic) return std::nullopt;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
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

}  // namespace

Quarantine::Quarantine(QString folder) : folder_(std::move(folder)) {}

Result<void> Quarantine::add(const QByteArray& raw, const QString& keyword, const QString& sender,
                             const QString& subject, const QDateTime& now) const {
    return add(Blob(raw), keyword, sender, subject, now);
}

Result<void> Quarantine::add(const Blob& raw, const QString& keyword, const QString& sender, const QString& subject,
                             const QDateTime& now) const {
    if (auto made = makeFolders(folder_); !made) return made;
    static std::atomic<int> sequence{0};
    // Names sort by time: milliseconds, then a sequence for mails of the same millisecond.
    const QString base = QStringLiteral("%1-%2-%3")
                             .arg(now.toMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                             .arg(::getpid())
                             .arg(sequence++, 6, 10, QLatin1Char('0'));
    const QString path = QDir(folder_).filePath(base + kSuffix);
    const QString part = path + QStringLiteral(".part");
    QByteArray head = kMagic + "\n";
    head += field("Date", now.toUTC().toString(Qt::ISODateWithMs));
    head += field("Keyword", keyword);
    head += field("Sender", sender);
    head += field("Subject", subject);
    head += "\n";
    Fd fd(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (!fd.ok()) return StoreError{part, systemReason(errno)};
    const auto failed = [&](int err) {
        fd.close();
        QFile::remove(part);
        return StoreError{part, systemReason(err)};
    };
    if (!fd.writeAll(head.constData(), head.size())) return failed(errno);
    if (auto copied = raw.writeTo(fd); !copied) return failed(errno ? errno : EIO);
    if (::fdatasync(fd.get()) != 0) return failed(errno);
    if (fd.close() != 0) {
        const int err = errno;
        QFile::remove(part);
        return StoreError{part, systemReason(err)};
    }
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        QFile::remove(part);
        return StoreError{path, systemReason(err)};
    }
    if (auto synced = syncFolder(folder_); !synced) return synced;
    return prune(now, path);
}

Result<QList<Quarantine::Entry>> Quarantine::entries() const {
    QList<Entry> out;
    const QDir dir(folder_);
    if (!dir.exists()) return out;
    const QStringList names = dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (auto e = parse(dir.filePath(name))) out.append(*e);
    return out;
}

int Quarantine::count() const {
    auto all = entries();
    return all ? int(all->size()) : 0;
}

Result<Quarantine::Entry> Quarantine::entryAt(int n) const {
    auto all = entries();
    if (!all) return all.error();
    if (n < 1 || n > all->size()) return StoreError{folder_, QStringLiteral("no quarantined mail %1").arg(n)};
    return all->at(n - 1);
}

Result<QByteArray> Quarantine::raw(int n) const {
    auto e = entryAt(n);
    if (!e) return e.error();
    QFile f(e->path);
    if (!f.open(QIODevice::ReadOnly)) return StoreError{e->path, f.errorString()};
    const QByteArray all = f.readAll();
    const qsizetype end = all.indexOf("\n\n");
    return end < 0 ? QByteArray() : all.mid(end + 2);
}

Result<void> Quarantine::remove(int n) const {
    auto e = entryAt(n);
    if (!e) return e.error();
    if (!QFile::remove(e->path)) return StoreError{e->path, QStringLiteral("cannot remove")};
    return syncFolder(folder_);
}

Result<void> Quarantine::prune(const QDateTime& now, const QString& keep) const {
    auto all = entries();
    if (!all) return all.error();
    const QDateTime oldest = now.addDays(-kMaxAgeDays);
    QList<Entry> left;
    bool removed = false;
    for (const Entry& e : *all) {
        if (e.path != keep && e.kept.isValid() && e.kept < oldest) {
            removed |= QFile::remove(e.path);
        } else {
            left.append(e);
        }
    }
    qint64 total = 0;
    for (const Entry& e : left) total += e.size;
    for (const Entry& e : left) {
        if (total <= kMaxBytes) break;
        if (e.path == keep) continue;
        if (QFile::remove(e.path)) {
            total -= e.size;
            removed = true;
        }
    }
    if (removed) return syncFolder(folder_);
    return {};
}

}  // namespace store
