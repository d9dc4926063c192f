#include "receive/UidJournal.h"

#include "maillib/ServerAddress.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace receive {

namespace {
// Version 2: checks are taken over the record's bytes (version 1 hashed decoded text).
const QByteArray kMagic = "tarnwick-journal 2 ";
// The first letter of a check that counts the padding spaces (checkOf).
const QByteArray kPadCounted = "s";
}  // namespace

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

QByteArray UidJournal::idOf(const QByteArray& uid, const QByteArray& header) {
    if (!uid.isEmpty()) return "U:" + uid;
    return "H:" + QCryptographicHash::hash(header, QCryptographicHash::Sha256).toHex();
}

namespace {

// A 128-bit check of bytes: two independent multiply-rotate lanes over 8-byte words. It only has to tell a
// record rewritten or replaced from the one written (nobody gains by forging one), and it is far cheaper
// than a cryptographic hash, which took a quarter of a receive run's time.
class Check {
public:
    void add(QByteArrayView bytes) {
        const char* p = bytes.data();
        qsizetype n = bytes.size();
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            mix(qFromLittleEndian(w));
        }
        quint64 tail = quint64(n) << 56;
        for (qsizetype i = 0; i < n; ++i) tail |= quint64(uchar(p[i])) << (8 * i);
        mix(tail);
        length_ += quint64(bytes.size());
    }
    // A number (such as how many padding spaces were left out) as one word of its own.
    void addCount(quint64 n) {
        mix(n ^ 0x5bd1e9955bd1e995ull);
        length_ += 1;
    }
    QByteArray hex() const {
        const quint64 a = finish(a_ ^ length_), b = finish(b_ + length_);
        return QByteArray::number(a, 16).rightJustified(16, '0') + QByteArray::number(b, 16).rightJustified(16, '0');
    }

private:
    void mix(quint64 w) {
        a_ = std::rotl((a_ ^ w) * 0x9E3779B97F4A7C15ull, 31);
        b_ = std::rotl((b_ + w) * 0xC2B2AE3D27D4EB4Full, 29) ^ a_;
    }
    static quint64 finish(quint64 x) {  // the finaliser of splitmix64
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    quint64 a_ = 0x243F6A8885A308D3ull, b_ = 0x13198A2E03707344ull, length_ = 0;
};

}  // namespace

// What the record holds: its text fields as stored (up to their first NUL, which is what a reader shows). A
// field's trailing spaces (the padding: most of a 32,000-byte body) are counted, not hashed byte by byte; such
// checks start with "s". Checks of 32 hex digits alone, as earlier versions wrote them, hashed every byte and
// are still understood.
QByteArray UidJournal::checkOf(const store::Record& r, bool padCounted) {
    Check check;
    for (const store::FieldName name :
         {store::fields::Subject, store::fields::From, store::fields::Date, store::fields::Body}) {
        const store::Field* field = r.layout().field(name);
        if (!field) continue;
        QByteArrayView bytes = QByteArrayView(r.bytes()).sliced(field->offset, field->width);
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0) bytes = bytes.first(nul);
        if (!padCounted) {
            check.add(bytes);
            continue;
        }
        // The padding is found eight bytes at a time: a byte at a time it took as long as hashing it.
        qsizetype end = bytes.size();
        constexpr quint64 kSpaces = 0x2020202020202020ull;
        for (quint64 w; end >= 8 && (std::memcpy(&w, bytes.data() + end - 8, 8), w == kSpaces);) end -= 8;
        while (end > 0 && bytes[end - 1] == ' ') --end;
        check.add(bytes.first(end));
        check.addCount(quint64(bytes.size() - end));
    }
    return padCounted ? kPadCounted + check.hex() : check.hex();
}

QByteArray UidJournal::checkOf(int box, int record, bool padCounted) const {
    const auto read = folder_.mailbox(box).read(record);
    if (!read.ok() || !read->has_value()) return {};
    if ((*read)->flag() != 1) return {};
    return checkOf(**read, padCounted);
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
    const QByteArray now = checkOf(it->box, it->record, it->check.startsWith(kPadCounted));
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
    const QByteArray check = checkOf(r, true);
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
