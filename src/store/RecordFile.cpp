#include "store/RecordFile.h"

#include "store/Fd.h"
#include "store/BoxWrites.h"
#include "store/ListIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

namespace store {

namespace {

std::function<void(int)>& compactHook() {
    static std::function<void(int)> hook;
    return hook;
}

void step(int s) {
    if (compactHook()) compactHook()(s);
}

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

StoreError errorAt(const QString& path, int err = errno) { return {path, systemReason(err)}; }

}  // namespace

namespace {

// Whether the entry `entry` (bytes as the folder holds them) names `name` when case is ignored, as QString
// compares them; ASCII names, the usual case, are compared as bytes.
bool sameIgnoringCase(const char* entry, const QByteArray& asciiName, const QString& name) {
    if (!asciiName.isEmpty()) {
        bool ascii = true;
        size_t n = 0;
        for (; entry[n]; ++n) ascii = ascii && uchar(entry[n]) < 0x80;
        if (ascii) return n == size_t(asciiName.size()) && ::strncasecmp(entry, asciiName.constData(), n) == 0;
    }
    return QFile::decodeName(entry).compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString existingSpelling(const QString& folder, const QString& name) {
    const QString exact = folder + u'/' + name;
    struct stat st {};
    if (::lstat(nativePath(exact).constData(), &st) == 0) return exact;
    // One pass over the folder's entries as the system lists them (every entry, hidden ones included); of
    // several spellings the first in name order wins. Asked on every note of a write, so no QDir listing.
    bool asciiOnly = true;
    for (const QChar c : name) asciiOnly = asciiOnly && c.unicode() < 0x80;
    const QByteArray asciiName = asciiOnly ? name.toLatin1() : QByteArray();
    QString found;
    if (DIR* d = ::opendir(nativePath(folder).constData())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (!sameIgnoringCase(e->d_name, asciiName, name)) continue;
            const QString spelt = QFile::decodeName(e->d_name);
            if (found.isEmpty() || spelt < found) found = spelt;
        }
        ::closedir(d);
    }
    return found.isEmpty() ? exact : folder + u'/' + found;
}

namespace {
std::function<void(const QString&)>& syncFolderHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
}  // namespace

void setSyncFolderHook(std::function<void(const QString&)> hook) { syncFolderHook() = std::move(hook); }

Result<void> syncFolder(const QString& folder) {
    Fd d(folder, O_RDONLY | O_DIRECTORY);
    if (!d.ok() || ::fsync(d.get()) != 0) return errorAt(folder);
    if (syncFolderHook()) syncFolderHook()(folder);
    return {};
}

RecordFile::RecordFile(QString path, const RecordLayout& layout) : path_(std::move(path)), layout_(&layout) {}

void RecordFile::setCompactStepHook(std::function<void(int)> hook) { compactHook() = std::move(hook); }

qint64 RecordFile::fileSize() const {
    struct stat st {};
    if (::stat(nativePath(path_).constData(), &st) != 0) return 0;
    return st.st_size;
}

double RecordFile::count() const { return double(fileSize()) / layout_->length; }
int RecordFile::wholeCount() const { return int(fileSize() / layout_->length); }
bool RecordFile::hasTornTail() const { return fileSize() % layout_->length != 0; }

int RecordFile::nextRecordNumber() const { return int(std::nearbyint(count() + 1.0)); }  // FE_TONEAREST: halves to even

Result<std::optional<Record>> RecordFile::read(int k) const {
    if (k < 1) return std::optional<Record>();
    Fd f(path_, O_RDONLY);
    if (!f.ok()) {
        if (errno == ENOENT) return std::optional<Record>();
        return errorAt(path_);
    }
    QByteArray bytes(layout_->length, Qt::Uninitialized);
    if (!f.readExact(bytes.data(), layout_->length, qint64(k - 1) * layout_->length)) {
        if (errno != 0) return errorAt(path_);
        return std::optional<Record>();
    }
    return std::optional<Record>(Record(*layout_, std::move(bytes)));
}

namespace {
// Tells the box write listener, if there is one, of a record written through `fd`.
void tellRecordWritten(const RecordFile& box, int fd, const struct stat& before, qint64 k0, const QByteArray& bytes) {
    BoxWriteListener* l = boxWriteListener();
    struct stat after {};
    if (l && ::fstat(fd, &after) == 0) l->recordWritten(box, before, after, k0, bytes);
}
}  // namespace

Result<void> RecordFile::write(int k, const Record& record) const {
    if (k < 1) return StoreError{path_, QStringLiteral("record number %1 is out of range").arg(k)};
    Fd f(path_, O_WRONLY | O_CREAT);
    if (!f.ok()) return errorAt(path_);
    struct stat before {};
    const bool indexed = ListIndex::covers(*layout_) && ::fstat(f.get(), &before) == 0;
    if (!f.writeAll(record.bytes().constData(), layout_->length, qint64(k - 1) * layout_->length))
        return errorAt(path_);
    if (indexed) ListIndex::recordWritten(*this, f.get(), before, k - 1, record.bytes());
    if (indexed) tellRecordWritten(*this, f.get(), before, k - 1, record.bytes());
    if (f.close() != 0) return errorAt(path_);
    return {};
}

Result<QByteArray> RecordFile::readWholeRecords() const {
    Fd f(path_, O_RDONLY | O_CREAT);
    if (!f.ok()) return errorAt(path_);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return errorAt(path_);
    QByteArray all(st.st_size - st.st_size % layout_->length, Qt::Uninitialized);
    if (!all.isEmpty() && !f.readExact(all.data(), all.size(), 0)) {
        if (errno != 0) return errorAt(path_);
        all.clear();  // shrank meanwhile: nothing whole to hand out this time
    }
    return all;
}

Result<QList<Record>> RecordFile::readAll() const {
    auto all = readWholeRecords();
    if (!all) return all.error();
    QList<Record> records;
    records.reserve(all->size() / layout_->length);
    for (qsizetype at = 0; at < all->size(); at += layout_->length)
        records.append(Record(*layout_, all->mid(at, layout_->length)));
    return records;
}

Result<QList<QByteArray>> RecordFile::readSlices(int offset, int width) const {
    const int len = layout_->length;
    QList<QByteArray> slices;
    // Files of small records (registries, keywords) are read in one go; mailboxes slice by slice.
    if (qint64(wholeCount()) * len <= (qint64(4) << 20)) {
        auto all = readWholeRecords();
        if (!all) return all.error();
        slices.reserve(all->size() / len);
        for (qsizetype at = 0; at < all->size(); at += len) slices.append(all->mid(at + offset, width));
        return slices;
    }
    Fd f(path_, O_RDONLY);
    if (!f.ok()) return errorAt(path_);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return errorAt(path_);
    const qint64 n = st.st_size / len;
    slices.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        QByteArray b(width, Qt::Uninitialized);
        if (!f.readExact(b.data(), width, i * len + offset)) {
            if (errno != 0) return errorAt(path_);
            break;
        }
        slices.append(std::move(b));
    }
    return slices;
}

Result<void> RecordFile::cutTornTail() const {
    const qint64 size = fileSize();
    const qint64 whole = size - size % layout_->length;
    if (whole == size) return {};
    if (::truncate(nativePath(path_).constData(), whole) != 0) return errorAt(path_);
    return {};
}

namespace {

// Appends `record` at the end of the box open as `f` (whose status is `st`): writes over the partial bytes of an
// interrupted append, cuts whatever is left behind the new record, and tells the list index (unless `toIndex` is
// false) and the listener.
Result<int> appendAt(const RecordFile& box, const Fd& f, const struct stat& st, const Record& record,
                     const std::function<void(int)>& beforeWrite, bool toIndex = true) {
    const RecordLayout& layout = box.layout();
    const qint64 whole = st.st_size / layout.length;
    if (whole >= RecordFile::kMaxRecords)
        return StoreError{box.path(),
                          QStringLiteral("このファイルには %1 件を超えて保存できません").arg(RecordFile::kMaxRecords)};
    if (beforeWrite) beforeWrite(int(whole + 1));
    // The partial bytes of an interrupted append were never a record: write over them and cut the rest.
    const qint64 offset = whole * layout.length;
    if (!f.writeAll(record.bytes().constData(), layout.length, offset)) {
        const int err = errno;
        if (::ftruncate(f.get(), st.st_size) != 0) { /* the file keeps its old length where it can */
        }
        return errorAt(box.path(), err);
    }
    if (st.st_size > offset + layout.length && ::ftruncate(f.get(), offset + layout.length) != 0)
        return errorAt(box.path());
    if (toIndex) ListIndex::recordWritten(box, f.get(), st, whole, record.bytes());
    if (ListIndex::covers(layout)) tellRecordWritten(box, f.get(), st, whole, record.bytes());
    return int(whole + 1);
}

}  // namespace

Result<int> RecordFile::append(const Record& record) const {
    Fd f(path_, O_RDWR | O_CREAT);
    if (!f.ok()) return errorAt(path_);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return errorAt(path_);
    auto n = appendAt(*this, f, st, record, {});
    if (!n) return n;
    if (f.close() != 0) return errorAt(path_);
    return n;
}

QString HeldBox::replacedReason() { return QStringLiteral("受信中にファイルが移動されたか置き換えられました"); }

Result<void> HeldBox::open() {
    const QByteArray path = nativePath(box_.path());
    struct stat st {};
    created_ = ::lstat(path.constData(), &st) != 0;
    fd_ = Fd(box_.path(), O_RDWR | O_CREAT);
    if (!fd_.ok()) return errorAt(box_.path());
    if (::fstat(fd_.get(), &st) != 0) return errorAt(box_.path());
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    // An index that does not describe the box now will not after the run's appends either: it is not looked
    // for again at every append.
    indexFollowed_ = ListIndex::describes(box_, st);
    return {};
}

bool HeldBox::stillAtPath() const {
    struct stat named {};
    if (!fd_.ok() || ::stat(nativePath(box_.path()).constData(), &named) != 0) return false;
    return named.st_dev == dev_ && named.st_ino == ino_;
}

Result<int> HeldBox::append(const Record& record, const std::function<void(int)>& beforeWrite) {
    if (!fd_.ok()) return StoreError{box_.path(), systemReason(EBADF)};
    // A box no longer at its path gets no record, and one replaced while the record was written is caught after.
    if (!stillAtPath()) return StoreError{box_.path(), replacedReason()};
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return errorAt(box_.path());
    auto n = appendAt(box_, fd_, st, record, beforeWrite, indexFollowed_);
    if (!n) return n;
    // Written into the file held: if another file now has the box's name, this record is not in the box.
    if (!stillAtPath()) return StoreError{box_.path(), replacedReason()};
    return n;
}

Result<void> HeldBox::sync() const {
    if (!fd_.ok()) return StoreError{box_.path(), systemReason(EBADF)};
    if (::fdatasync(fd_.get()) != 0) return errorAt(box_.path());
    if (!stillAtPath()) return StoreError{box_.path(), replacedReason()};
    return {};
}

Result<void> RecordFile::sync() const {
    Fd f(path_, O_RDONLY);
    if (!f.ok() || ::fdatasync(f.get()) != 0) return errorAt(path_);
    return {};
}

Result<void> RecordFile::markDeleted(int k) const {
    const Field* flag = layout_->field(store::fields::Flag);
    if (k < 1 || k > wholeCount()) return StoreError{path_, QStringLiteral("record %1 does not exist").arg(k)};
    Fd f(path_, O_WRONLY);
    if (!f.ok()) return errorAt(path_);
    struct stat before {};
    const bool indexed = ListIndex::covers(*layout_) && ::fstat(f.get(), &before) == 0;
    const char zero[2] = {0, 0};
    if (!f.writeAll(zero, 2, qint64(k - 1) * layout_->length + flag->offset)) return errorAt(path_);
    if (indexed) ListIndex::unlistedBytesWritten(*this, f.get(), before);
    if (auto* l = boxWriteListener(); l && indexed) {
        struct stat after {};
        if (::fstat(f.get(), &after) == 0) l->flagCleared(*this, before, after, k - 1);
    }
    if (f.close() != 0) return errorAt(path_);
    return {};
}

QString RecordFile::companionName(const QString& fileName) {
    static const QRegularExpression numbered(QStringLiteral("^vbmdata(\\d+)\\.data$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto m = numbered.match(fileName);
    if (m.hasMatch()) return QStringLiteral("VBMDATA%1.TMP").arg(m.captured(1));
    return QFileInfo(fileName).completeBaseName().toUpper() + QStringLiteral(".TMP");
}

QString RecordFile::companionPath() const {
    const QFileInfo fi(path_);
    return existingSpelling(fi.absolutePath(), companionName(fi.fileName()));
}

QString CompanionOutcome::text() const {
    switch (action) {
    case None: return QString();
    case CompanionRemoved:
        return QStringLiteral(
                   "%1: 中断された整理の一時ファイル %2 (%3 件) を削除しました。%1 (%4 件) をそのまま使います。")
            .arg(file, companion)
            .arg(companionRecords)
            .arg(fileRecords);
    case CompanionKept:
        return QStringLiteral(
                   "%1: 中断された整理の一時ファイル %2 に全件 (%3 件) が残っていたため、%1 (%4 件) "
                   "の代わりに使います。")
                   .arg(file, companion)
                   .arg(companionRecords)
                   .arg(fileRecords) +
               (dropped > 0 ? QStringLiteral("削除の途中だった %1 件を削除しました。").arg(dropped) : QString());
    case CompanionRestored:
        return QStringLiteral("%1: 中断された整理の一時ファイル %2 (%3 件) から %1 を戻しました。")
                   .arg(file, companion)
                   .arg(companionRecords) +
               (dropped > 0 ? QStringLiteral("削除の途中だった %1 件を削除しました。").arg(dropped) : QString());
    }
    return QString();
}

Result<CompanionOutcome> RecordFile::resolveCompanion() const {
    CompanionOutcome outcome;
    const QString tmp = companionPath();
    const QByteArray tmpPath = nativePath(tmp);
    const QByteArray dataPath = nativePath(path_);
    struct stat tmpStat {};
    if (::lstat(tmpPath.constData(), &tmpStat) != 0) return outcome;
    outcome.file = QFileInfo(path_).fileName();
    outcome.companion = QFileInfo(tmp).fileName();
    if (!S_ISREG(tmpStat.st_mode)) return StoreError{tmp, QStringLiteral("通常のファイルではありません")};
    outcome.companionRecords = int(qMin<qint64>(tmpStat.st_size / layout_->length, INT_MAX));
    struct stat dataStat {};
    const bool haveData = ::stat(dataPath.constData(), &dataStat) == 0;
    if (haveData) outcome.fileRecords = int(qMin<qint64>(dataStat.st_size / layout_->length, INT_MAX));
    if (!haveData || outcome.companionRecords > outcome.fileRecords) {
        // The companion is the fuller copy: it takes the data file's place in one rename.
        outcome.action = haveData ? CompanionOutcome::CompanionKept : CompanionOutcome::CompanionRestored;
        if (::rename(tmpPath.constData(), dataPath.constData()) != 0) return errorAt(tmp);
    } else {
        outcome.action = CompanionOutcome::CompanionRemoved;
        if (::unlink(tmpPath.constData()) != 0) return errorAt(tmp);
    }
    if (auto synced = syncFolder(QFileInfo(path_).absolutePath()); !synced) return synced.error();
    if (outcome.action != CompanionOutcome::CompanionRemoved && layout_->field(store::fields::Flag)) {
        // The records marked for deletion there were being deleted when the compaction stopped.
        const auto flags = readSlices(layout_->field(store::fields::Flag)->offset, 2);
        if (!flags) return flags.error();
        const int marked = int(std::count(flags->begin(), flags->end(), QByteArray(2, '\0')));
        if (marked > 0) {
            if (auto compacted = CompactFile(); !compacted) return compacted.error();
            outcome.dropped = marked;
        }
    }
    return outcome;
}

Result<void> RecordFile::CompactFile() const {
    if (auto r = resolveCompanion(); !r) return r.error();
    const QString tmp = companionPath();
    const QString folder = QFileInfo(path_).absolutePath();
    const Field* flag = layout_->field(store::fields::Flag);
    const int len = layout_->length;
    // Held open past the rename: freeing a large old file's blocks then happens off this call, when it closes.
    auto in = std::make_unique<Fd>(path_, O_RDONLY | O_CREAT);
    if (!in->ok()) return errorAt(path_);
    struct stat st {};
    QList<qint64> kept;  // old record numbers (0-based) in their new order, for the list index
    ino_t companionIno = 0;
    {
        Fd out(tmp, O_WRONLY | O_CREAT | O_TRUNC);
        if (!out.ok()) return errorAt(tmp);
        step(1);
        if (::fstat(in->get(), &st) != 0) return errorAt(path_);
        const qint64 records = st.st_size / len;  // a torn tail is not a record and is left behind
        // Only the flags are read here; runs of kept records are then copied by the kernel.
        QList<QPair<qint64, qint64>> runs;  // (first record, count), 0-based
        char flagBytes[2];
        for (qint64 i = 0; i < records; ++i) {
            if (!in->readExact(flagBytes, 2, i * len + flag->offset)) return errorAt(path_, errno ? errno : EIO);
            if (flagBytes[0] == 0 && flagBytes[1] == 0) continue;
            kept.append(i);
            if (!runs.isEmpty() && runs.last().first + runs.last().second == i)
                ++runs.last().second;
            else
                runs.append({i, 1});
        }
        qint64 writePos = 0;
        for (const auto& [first, count] : runs) {
            loff_t from = first * len, to = writePos;
            qint64 left = count * len;
            while (left > 0) {
                const ssize_t n = ::copy_file_range(in->get(), &from, out.get(), &to, size_t(left), 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {  // no kernel copy here (or a short file): copy through memory
                    QByteArray buf(qMin<qint64>(left, 1 << 20), Qt::Uninitialized);
                    if (!in->readExact(buf.data(), buf.size(), from)) return errorAt(path_, errno ? errno : EIO);
                    if (!out.writeAll(buf.constData(), buf.size(), to)) return errorAt(tmp);
                    from += buf.size();
                    to += buf.size();
                    left -= buf.size();
                    continue;
                }
                left -= n;
            }
            writePos += count * len;
            step(2);
        }
        if (::fdatasync(out.get()) != 0) return errorAt(tmp);
        step(3);
        struct stat written {};
        if (::fstat(out.get(), &written) == 0) companionIno = written.st_ino;
        if (out.close() != 0) return errorAt(tmp);
    }
    if (::rename(nativePath(tmp).constData(), nativePath(path_).constData()) != 0) return errorAt(path_);
    step(4);
    if (auto r = syncFolder(folder); !r) return r;
    step(5);
    if (companionIno != 0) ListIndex::compacted(*this, st, kept, companionIno);
    if (auto* l = boxWriteListener(); l && companionIno != 0 && ListIndex::covers(*layout_)) {
        struct stat after {};
        if (::stat(nativePath(path_).constData(), &after) == 0 && after.st_ino == companionIno)
            l->compacted(*this, st, after, kept);
    }
    step(6);
    std::thread([old = std::move(in)]() mutable { old.reset(); }).detach();
    return {};
}

}  // namespace store
