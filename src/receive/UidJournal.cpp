#include "receive/UidJournal.h"

#include "maillib/ServerAddress.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace receive {

namespace {
const QByteArray kMagic = "tarnwick-journal 1 ";
}

// The mailbox is named by the host and the user: the same account reached over another port (110 or 995)
// is the same mailbox, whose ids stay valid.
UidJournal::UidJournal(store::ProgramFolder folder, const QString& server, const QString& user)
    : folder_(std::move(folder)),
      account_(QCryptographicHash::hash(
                   (maillib::ServerAddress::parse(server, maillib::ServerAddress::Protocol::Pop3).host.toLower() +
                    u'\n' + user)
                       .toUtf8(),
                   QCryptographicHash::Sha256)
                   .toHex()) {}

QString UidJournal::path() const { return folder_.dataFolder() + QStringLiteral("/receive.journal"); }

QByteArray UidJournal::idOf(const QByteArray& uid, const QByteArray& raw) {
    if (!uid.isEmpty()) return "U:" + uid;
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) end = raw.indexOf("\n\n");
    const QByteArray head = end < 0 ? raw : raw.left(end);
    return "H:" + QCryptographicHash::hash(head, QCryptographicHash::Sha256).toHex();
}

// What the record holds: its fields, hashed.
QByteArray UidJournal::checkOf(const store::Record& r) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& text : {r.text(store::fields::Subject), r.text(store::fields::From),
                                r.text(store::fields::Date), r.text(store::fields::Body)})
        h.addData(text.toUtf8() + '\0');
    return h.result().toHex().left(32);
}

QByteArray UidJournal::checkOf(int box, int record) const {
    const auto read = folder_.mailbox(box).read(record);
    if (!read.ok() || !read->has_value()) return {};
    if ((*read)->flag() != 1) return {};
    return checkOf(**read);
}

store::Result<void> UidJournal::open() {
    earlier_.clear();
    QFile f(path());
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly)) return store::StoreError{path(), f.errorString()};
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines[0].trimmed() != kMagic + account_) return {};  // another account's, or torn
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].trimmed().split('\t');
        if (parts.size() != 4) continue;  // a line cut by a crash
        bool okBox = false, okRecord = false;
        Entry e{parts[1].toInt(&okBox), parts[2].toInt(&okRecord), parts[3]};
        if (okBox && okRecord && e.box >= 1 && e.box <= 10 && e.record >= 1) earlier_.insert(parts[0], e);
    }
    return {};
}

bool UidJournal::storedBefore(const QByteArray& id) const {
    const auto it = earlier_.constFind(id);
    if (it == earlier_.constEnd()) return false;
    const QByteArray now = checkOf(it->box, it->record);
    return !now.isEmpty() && now == it->check;
}

store::Result<void> UidJournal::ensureWritable() {
    if (fd_.ok()) return {};
    // Appended to: the entries of a run that was killed stay until a QUIT succeeds.
    const bool fresh = !QFile::exists(path()) || earlier_.isEmpty();
    fd_ = store::Fd(path(), O_WRONLY | O_CREAT | O_NOFOLLOW | (fresh ? O_TRUNC : O_APPEND), 0600);
    if (!fd_.ok()) return store::StoreError{path(), store::systemReason(errno)};
    if (fresh) {
        const QByteArray head = kMagic + account_ + '\n';
        if (!fd_.writeAll(head.constData(), head.size())) return store::StoreError{path(), store::systemReason(errno)};
    }
    return {};
}

store::Result<void> UidJournal::add(const QByteArray& id, int box, int record, const store::Record& r) {
    if (auto ok = ensureWritable(); !ok) return ok;
    const QByteArray check = checkOf(r);
    const QByteArray line =
        id + '\t' + QByteArray::number(box) + '\t' + QByteArray::number(record) + '\t' + check + '\n';
    if (!fd_.writeAll(line.constData(), line.size())) return store::StoreError{path(), store::systemReason(errno)};
    return {};
}

store::Result<void> UidJournal::sync() {
    if (!fd_.ok()) return {};
    if (::fdatasync(fd_.get()) != 0) return store::StoreError{path(), store::systemReason(errno)};
    return {};
}

void UidJournal::clear() {
    fd_.close();
    earlier_.clear();
    QFile::remove(path());
}

}  // namespace receive
