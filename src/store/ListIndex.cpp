#include "store/ListIndex.h"

#include "store/Cp932.h"
#include "store/Fd.h"
#include "store/RecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace store {

namespace {

// The byte ranges of a record that a list shows, in row order.
struct Shape {
    const RecordLayout* layout;
    QList<ListFields::Span> spans;
    int width;
};

// Mail: Subject, Date and From lie together at the start. Sent: Subject and To at the start, Date far behind
// the body and Reserved (the send's outcome) right after it.
const QList<Shape>& shapes() {
    static const QList<Shape> all = {
        {&kMailRecord, {{0, 280, 0}}, 280},
        {&kSentRecord, {{0, 390, 0}, {32392, 180, 390}}, 570},
    };
    return all;
}

const Shape* shapeOf(const RecordLayout& layout) {
    for (const Shape& s : shapes())
        if (s.layout == &layout) return &s;
    return nullptr;
}

// The index file as it lies on disk: this header, then `records` rows of `width` bytes.
struct Header {
    char magic[8];
    quint32 byteOrder;
    quint32 recordLength;
    quint32 width;
    quint32 records;
    quint64 dev;
    quint64 ino;
    qint64 size;
    qint64 mtimeNs;
    qint64 ctimeNs;
    qint64 statAtNs;  // the clock just before the box's times were read
    quint64 rowSum;   // sum of every row's hash, so one row can be replaced or added without reading the rest
    quint64 headerHash;
};
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) == 88);

constexpr char kIndexMagic[8] = {'T', 'W', 'L', 'I', 'D', 'X', '0', '1'};
constexpr quint32 kByteOrder = 0x01020304;
// Records compared with the box on every use of the index: some spread evenly, some at random.
constexpr int kEvenSamples = 8;
constexpr int kRandomSamples = 8;
// On a file system whose times are coarse, a write in the same tick as a look at the times leaves them as
// they were: the times prove nothing until they are older than this when they are read.
constexpr qint64 kCoarseTickNs = 2'000'000'000;

std::function<void(struct stat&)>& boxStatHook() {
    static std::function<void(struct stat&)> hook;
    return hook;
}

std::atomic<bool>& enabledFlag() {
    static std::atomic<bool> on{true};
    return on;
}

QByteArray indexNativePath(const QString& path) { return QFile::encodeName(path); }
StoreError indexErrorAt(const QString& path, int err = errno) { return {path, systemReason(err)}; }

qint64 nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
qint64 ns(const timespec& ts) { return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

quint64 mix(quint64 h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The hash of row k0 (0-based): the position is part of it, so rows that swap places do not cancel out.
quint64 rowHash(qint64 k0, const char* row, int width) {
    quint64 h = mix(quint64(k0) + 0x9e3779b97f4a7c15ULL);
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        quint64 w;
        std::memcpy(&w, row + i, 8);
        h = mix(h ^ w) + 0x632be59bd9b4e019ULL;
    }
    if (i < width) {
        quint64 w = 0;
        std::memcpy(&w, row + i, size_t(width - i));
        h = mix(h ^ w ^ (quint64(width - i) << 56));
    }
    return h;
}

quint64 headerHash(const Header& h) {
    const char* p = reinterpret_cast<const char*>(&h);
    return rowHash(-1, p, int(offsetof(Header, headerHash)));
}

bool sameFile(const Header& h, const struct stat& st) {
    return h.dev == quint64(st.st_dev) && h.ino == quint64(st.st_ino) && h.size == qint64(st.st_size) &&
           h.mtimeNs == ns(st.st_mtim) && h.ctimeNs == ns(st.st_ctim);
}

void describe(Header& h, const struct stat& st, qint64 statAt, const Shape& shape, qint64 records, quint64 sum) {
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, kIndexMagic, sizeof kIndexMagic);
    h.byteOrder = kByteOrder;
    h.recordLength = quint32(shape.layout->length);
    h.width = quint32(shape.width);
    h.records = quint32(records);
    h.dev = quint64(st.st_dev);
    h.ino = quint64(st.st_ino);
    h.size = qint64(st.st_size);
    h.mtimeNs = ns(st.st_mtim);
    h.ctimeNs = ns(st.st_ctim);
    h.statAtNs = statAt;
    h.rowSum = sum;
    h.headerHash = headerHash(h);
}

bool wellFormed(const Header& h, const Shape& shape) {
    return std::memcmp(h.magic, kIndexMagic, sizeof kIndexMagic) == 0 && h.byteOrder == kByteOrder &&
           h.recordLength == quint32(shape.layout->length) && h.width == quint32(shape.width) &&
           h.headerHash == headerHash(h) && h.records <= quint32(h.size / shape.layout->length) + 1;
}

// Whether the file system of `folder` gives a write after a look at a file's times a later time stamp
// (fine-grained time stamps). Probed once per device on an unnamed file in the folder.
bool fineTimestamps(const QString& folder, dev_t dev) {
    static QMutex mutex;
    static QHash<quint64, bool> known;
    QMutexLocker lock(&mutex);
    if (auto it = known.constFind(quint64(dev)); it != known.constEnd()) return it.value();
    // Four writes in a row, each after a look at the times: coarse times give them all (or nearly all) the
    // same stamp, fine ones a later stamp each time.
    bool fine = false;
    Fd probe(folder, O_TMPFILE | O_RDWR, 0600);
    struct stat st {};
    if (probe.ok() && ::fstat(probe.get(), &st) == 0 && st.st_dev == dev) {
        fine = true;
        qint64 last = ns(st.st_mtim);
        for (int i = 0; i < 4 && fine; ++i) {
            fine = probe.writeAll("x", 1, 0) && ::fstat(probe.get(), &st) == 0 && ns(st.st_mtim) > last;
            last = ns(st.st_mtim);
        }
    }
    known.insert(quint64(dev), fine);
    return fine;
}

// Whether the times recorded in the header prove that the box has not been written since.
bool settled(const Header& h, const QString& folder, dev_t dev) {
    if (fineTimestamps(folder, dev)) return true;
    return std::max(h.mtimeNs, h.ctimeNs) < h.statAtNs - kCoarseTickNs;
}

bool readHeader(const Fd& fd, Header& h, const Shape& shape) {
    return fd.readExact(reinterpret_cast<char*>(&h), sizeof h, 0) && wellFormed(h, shape);
}

quint64 sumOf(const ListFields& f) {
    quint64 sum = 0;
    for (int r = 0; r < f.rows; ++r) sum += rowHash(r, f.row(r), f.width);
    return sum;
}

QByteArray rowOf(const Shape& shape, const QByteArray& record) {
    QByteArray row(shape.width, Qt::Uninitialized);
    for (const auto& s : shape.spans)
        std::memcpy(row.data() + s.rowOffset, record.constData() + s.recordOffset, s.width);
    return row;
}

// Reads the spans of record k0 from the box into `row`; false at the end of the file or on an error (errno).
bool readRow(const Fd& box, const Shape& shape, qint64 k0, char* row) {
    const qint64 at = k0 * shape.layout->length;
    for (const auto& s : shape.spans)
        if (!box.readExact(row + s.rowOffset, s.width, at + s.recordOffset)) return false;
    return true;
}

ListFields emptyFields(const Shape& shape) {
    ListFields f;
    f.width = shape.width;
    f.spans = shape.spans;
    return f;
}

// Writes a whole new index beside the box and puts it in place in one rename. False when it could not.
bool writeIndex(const QString& path, const Shape& shape, const ListFields& rows, const struct stat& st, qint64 statAt) {
    static std::atomic<int> serial{0};
    const QString tmp = path + QStringLiteral(".%1-%2.new").arg(::getpid()).arg(serial++);
    Header h;
    describe(h, st, statAt, shape, rows.rows, sumOf(rows));
    Fd out(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out.ok() && out.writeAll(reinterpret_cast<const char*>(&h), sizeof h, 0) &&
              out.writeAll(rows.bytes.constData(), qint64(rows.rows) * rows.width, sizeof h);
    ok = out.ok() && out.close() == 0 && ok;
    ok = ok && ::rename(indexNativePath(tmp).constData(), indexNativePath(path).constData()) == 0;
    if (!ok) ::unlink(indexNativePath(tmp).constData());
    return ok;
}

// The index open for a change, locked against other changes of it, and its header, when it described
// the box exactly as `before` shows it and its times prove that. Nothing otherwise: a stale index is left
// for the next load to rebuild.
struct OpenIndex {
    Fd fd;
    Header header{};
};
bool openForChange(const QString& path, const Shape& shape, const struct stat& before, const QString& folder,
                   OpenIndex& out) {
    out.fd = Fd(path, O_RDWR);
    if (!out.fd.ok() || ::flock(out.fd.get(), LOCK_EX) != 0) return false;
    // A rebuild may have put a new index in place meanwhile: this file would then be no longer the index.
    struct stat mine {
    }, named{};
    if (::fstat(out.fd.get(), &mine) != 0 || ::stat(indexNativePath(path).constData(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
        return false;
    if (!readHeader(out.fd, out.header, shape)) return false;
    if (!sameFile(out.header, before) || out.header.records != quint32(before.st_size / shape.layout->length))
        return false;
    if (mine.st_size < qint64(sizeof(Header)) + qint64(out.header.records) * shape.width) return false;
    return settled(out.header, folder, before.st_dev);
}

}  // namespace

int ListFields::offsetOf(const Field& field) const {
    for (const Span& s : spans)
        if (field.offset >= s.recordOffset && field.offset + field.width <= s.recordOffset + s.width)
            return s.rowOffset + field.offset - s.recordOffset;
    return -1;
}

QString ListFields::text(int r, const Field& field) const {
    const int at = offsetOf(field);
    if (at < 0 || r < 0 || r >= rows) return QString();
    return Cp932::decode(row(r) + at, field.width);
}

ListIndex::ListIndex(const RecordFile& box) : box_(&box), path_(pathFor(box.path())) {}

bool ListIndex::covers(const RecordLayout& layout) { return shapeOf(layout) != nullptr; }

bool ListIndex::holds(const RecordLayout& layout, const QList<FieldName>& fields) {
    const Shape* shape = shapeOf(layout);
    if (!shape) return false;
    ListFields probe = emptyFields(*shape);
    for (FieldName name : fields) {
        const Field* f = layout.field(name);
        if (!f || probe.offsetOf(*f) < 0) return false;
    }
    return true;
}

QList<FieldName> ListIndex::listedFields(const RecordLayout& layout) {
    if (&layout == &kSentRecord) return {fields::Subject, fields::To, fields::Date};
    return {fields::Subject, fields::From, fields::Date};
}

QString ListIndex::pathFor(const QString& boxPath) {
    const QFileInfo fi(boxPath);
    return fi.absolutePath() + u'/' + fi.completeBaseName() + QStringLiteral(".idx");
}

bool ListIndex::finelyTimed(const QString& folder) {
    struct stat st {};
    return ::stat(indexNativePath(folder).constData(), &st) == 0 && fineTimestamps(folder, st.st_dev);
}

void ListIndex::setBoxStatHook(std::function<void(struct stat&)> hook) { boxStatHook() = std::move(hook); }

void ListIndex::setEnabled(bool on) { enabledFlag() = on; }
bool ListIndex::enabled() { return enabledFlag(); }

Result<ListFields> ListIndex::load(Outcome* outcome) const {
    const Shape* shape = shapeOf(box_->layout());
    if (!shape) return StoreError{box_->path(), QStringLiteral("this file has no list index")};
    Outcome done;
    const qint64 len = shape->layout->length;
    Fd box(box_->path(), O_RDONLY | O_CREAT);
    if (!box.ok()) return indexErrorAt(box_->path());
    const qint64 statAt = nowNs();
    struct stat st {};
    if (::fstat(box.get(), &st) != 0) return indexErrorAt(box_->path());
    if (boxStatHook()) boxStatHook()(st);
    const qint64 n = st.st_size / len;
    const QString folder = QFileInfo(box_->path()).absolutePath();
    ListFields rows = emptyFields(*shape);

    done.reason = enabled() ? Reason::Missing : Reason::Disabled;
    if (enabled()) {
        Fd idx(path_, O_RDONLY);
        Header h{};
        struct stat is {};
        if (!idx.ok()) {
            done.reason = Reason::Missing;
        } else if (::fstat(idx.get(), &is) != 0 || is.st_size < qint64(sizeof h) || !readHeader(idx, h, *shape) ||
                   is.st_size < qint64(sizeof h) + qint64(h.records) * shape->width) {
            done.reason = Reason::Damaged;
        } else if (!sameFile(h, st) || qint64(h.records) != n) {
            done.reason = Reason::Changed;
        } else if (!settled(h, folder, st.st_dev)) {
            done.reason = Reason::Unsettled;
        } else {
            rows.rows = int(n);
            rows.bytes.resize(qsizetype(n) * shape->width);
            if (n > 0 && !idx.readExact(rows.bytes.data(), rows.bytes.size(), sizeof h)) {
                done.reason = Reason::Damaged;
            } else if (sumOf(rows) != h.rowSum) {
                done.reason = Reason::Damaged;
            } else {
                // A sample of records must read in the box exactly as their rows do.
                QList<qint64> sample;
                if (n <= kEvenSamples + kRandomSamples) {
                    for (qint64 k = 0; k < n; ++k) sample.append(k);
                } else {
                    for (int i = 0; i < kEvenSamples; ++i) sample.append(i * (n - 1) / (kEvenSamples - 1));
                    for (int i = 0; i < kRandomSamples; ++i)
                        sample.append(qint64(QRandomGenerator::global()->bounded(quint64(n))));
                }
                QByteArray fromBox(shape->width, Qt::Uninitialized);
                done.reason = Reason::None;
                for (qint64 k : sample) {
                    if (!readRow(box, *shape, k, fromBox.data()) ||
                        std::memcmp(fromBox.constData(), rows.row(int(k)), size_t(shape->width)) != 0) {
                        done.reason = Reason::Sample;
                        break;
                    }
                }
            }
        }
        if (done.reason == Reason::None) {
            done.source = Source::Index;
            if (outcome) *outcome = done;
            return rows;
        }
    }

    // From the box itself, record by record: only the listed spans are read.
    rows = emptyFields(*shape);
    rows.bytes.resize(qsizetype(n) * shape->width);
    qint64 got = 0;
    for (; got < n; ++got) {
        if (!readRow(box, *shape, got, rows.bytes.data() + got * shape->width)) {
            if (errno != 0) return indexErrorAt(box_->path());
            break;  // the box shrank meanwhile: list what was there
        }
    }
    rows.rows = int(got);
    rows.bytes.truncate(qsizetype(got) * shape->width);
    done.source = Source::Box;
    if (enabled() && got == n && writeIndex(path_, *shape, rows, st, statAt)) done.source = Source::Rebuilt;
    if (outcome) *outcome = done;
    return rows;
}

bool ListIndex::describes(const RecordFile& box, const struct stat& boxNow) {
    const Shape* shape = shapeOf(box.layout());
    if (!shape || !enabled()) return false;
    const QString path = pathFor(box.path());
    Fd idx(path, O_RDONLY);
    Header h{};
    struct stat is {};
    if (!idx.ok() || ::fstat(idx.get(), &is) != 0 || !readHeader(idx, h, *shape)) return false;
    if (!sameFile(h, boxNow) || h.records != quint32(boxNow.st_size / shape->layout->length)) return false;
    if (is.st_size < qint64(sizeof(Header)) + qint64(h.records) * shape->width) return false;
    return settled(h, QFileInfo(box.path()).absolutePath(), boxNow.st_dev);
}

void ListIndex::recordWritten(const RecordFile& box, int boxFd, const struct stat& before, qint64 k0,
                              const QByteArray& record) {
    const Shape* shape = shapeOf(box.layout());
    if (!shape || !enabled() || record.size() != shape->layout->length) return;
    const QString path = pathFor(box.path());
    OpenIndex idx;
    if (!openForChange(path, *shape, before, QFileInfo(box.path()).absolutePath(), idx)) return;
    Header& h = idx.header;
    if (k0 > qint64(h.records)) return;  // a gap: the box's new length no longer matches, so it is rebuilt
    const QByteArray row = rowOf(*shape, record);
    const qint64 at = qint64(sizeof(Header)) + k0 * shape->width;
    quint64 sum = h.rowSum;
    if (k0 < qint64(h.records)) {
        QByteArray old(shape->width, Qt::Uninitialized);
        if (!idx.fd.readExact(old.data(), shape->width, at)) return;
        sum -= rowHash(k0, old.constData(), shape->width);
    }
    sum += rowHash(k0, row.constData(), shape->width);
    const qint64 records = std::max<qint64>(h.records, k0 + 1);
    // The row first, then the header: until the header is written, the old one no longer matches the box.
    if (!idx.fd.writeAll(row.constData(), shape->width, at)) return;
    const qint64 statAt = nowNs();
    struct stat after {};
    if (::fstat(boxFd, &after) != 0 || after.st_size / shape->layout->length != records) return;
    describe(h, after, statAt, *shape, records, sum);
    (void)idx.fd.writeAll(reinterpret_cast<const char*>(&h), sizeof h, 0);
}

void ListIndex::unlistedBytesWritten(const RecordFile& box, int boxFd, const struct stat& before) {
    const Shape* shape = shapeOf(box.layout());
    if (!shape || !enabled()) return;
    OpenIndex idx;
    if (!openForChange(pathFor(box.path()), *shape, before, QFileInfo(box.path()).absolutePath(), idx)) return;
    Header& h = idx.header;
    const qint64 statAt = nowNs();
    struct stat after {};
    if (::fstat(boxFd, &after) != 0 || after.st_size / shape->layout->length != qint64(h.records)) return;
    describe(h, after, statAt, *shape, h.records, h.rowSum);
    (void)idx.fd.writeAll(reinterpret_cast<const char*>(&h), sizeof h, 0);
}

void ListIndex::compacted(const RecordFile& box, const struct stat& before, const QList<qint64>& kept,
                          ino_t companionIno) {
    const Shape* shape = shapeOf(box.layout());
    if (!shape || !enabled()) return;
    const QString path = pathFor(box.path());
    OpenIndex idx;
    if (!openForChange(path, *shape, before, QFileInfo(box.path()).absolutePath(), idx)) return;
    ListFields old = emptyFields(*shape);
    old.rows = int(idx.header.records);
    old.bytes.resize(qsizetype(old.rows) * shape->width);
    if (old.rows > 0 && !idx.fd.readExact(old.bytes.data(), old.bytes.size(), sizeof(Header))) return;
    if (sumOf(old) != idx.header.rowSum) return;
    ListFields rows = emptyFields(*shape);
    rows.rows = int(kept.size());
    rows.bytes.reserve(qsizetype(rows.rows) * shape->width);
    for (qint64 k0 : kept) {
        if (k0 < 0 || k0 >= old.rows) return;
        rows.bytes.append(old.row(int(k0)), shape->width);
    }
    const qint64 statAt = nowNs();
    struct stat after {};
    if (::stat(indexNativePath(box.path()).constData(), &after) != 0 || after.st_ino != companionIno ||
        after.st_size / shape->layout->length != rows.rows)
        return;
    (void)writeIndex(path, *shape, rows, after, statAt);
}

}  // namespace store
