// GLib names a struct member "signals", which Qt's QObject headers define as a macro: GMime goes first.
#include <gmime/gmime.h>

#include "maillib/MimeDecoder.h"

#include "maillib/MimeParts.h"
#include "store/Durable.h"
#include "store/Fd.h"
#include "store/RecordFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace maillib {
namespace {

constexpr int kMaxDepth = 64;  // nesting deeper than this is hostile, not mail
constexpr int kMaxPartNumber = 1000;
constexpr size_t kMaxPartialSets = 64;
constexpr qint64 kMaxPartialBytes = 256LL * 1024 * 1024;
constexpr int kMaxNameBytes = 200;  // leaves room for a "(n)" or "(random)" suffix within NAME_MAX
constexpr int kNumberedTries = 9;   // "name(2).ext" … "name(9).ext", then random suffixes
constexpr int kRandomTries = 64;

// Between two text parts joined into one body.
const QString kPartSeparator = QStringLiteral("------------------------------------------------------------");

// The leaves of a message sorted into the texts that make up its body, the parts to save, and the raw
// text of whatever lies deeper than the nesting limit.
struct Leaves {
    std::vector<GMimeObject*> texts;
    std::vector<GMimeObject*> attachments;
    QByteArray tooDeep;
};

bool isTextLeaf(GMimeObject* object) {
    if (!GMIME_IS_PART(object) || mimeparts::isAttachment(object)) return false;
    const QByteArray type = mimeparts::mediaType(object);
    return type == "text/plain" || type == "text/html";
}

// `textsWanted` is false inside an alternative that was not chosen: its text says what the chosen one
// says, but a file in it is still saved.
void collectLeaves(GMimeObject* object, int depth, bool textsWanted, Leaves& leaves) {
    if (!object) return;
    if (depth > kMaxDepth) {
        // Not unpacked further, but not dropped either: the rest goes out as one file of raw text.
        leaves.tooDeep += mimeparts::serializeObject(object);
        if (!leaves.tooDeep.endsWith("\r\n")) leaves.tooDeep += "\r\n";
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        int chosen = -1;  // for an alternative: the plain text one, else the first
        if (mimeparts::mediaType(object) == "multipart/alternative") {
            for (int i = 0; i < count && chosen < 0; ++i) {
                GMimeObject* child = g_mime_multipart_get_part(multipart, i);
                if (isTextLeaf(child) && mimeparts::mediaType(child) == "text/plain") chosen = i;
            }
            if (chosen < 0) chosen = 0;
        }
        for (int i = 0; i < count; ++i)
            collectLeaves(g_mime_multipart_get_part(multipart, i), depth + 1,
                          textsWanted && (chosen < 0 || i == chosen), leaves);
    } else if (GMIME_IS_PART(object) || GMIME_IS_MESSAGE_PART(object)) {
        if (isTextLeaf(object)) {
            if (textsWanted) leaves.texts.push_back(object);
        } else {
            leaves.attachments.push_back(object);
        }
    }
}

// Beyond this many characters the body holds more than a record can take: later text parts are not decoded.
constexpr qsizetype kBodyCharacters = 64000;

// The texts of the message, each decoded, joined by a separator line.
QString joinTexts(const std::vector<GMimeObject*>& texts) {
    if (texts.size() == 1) return mimeparts::text(GMIME_PART(texts.front()));
    QString body;
    for (GMimeObject* part : texts) {
        if (body.size() > kBodyCharacters) break;
        QString text = mimeparts::text(GMIME_PART(part));
        while (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
        if (!body.isEmpty()) body += QStringLiteral("\r\n") + kPartSeparator + QStringLiteral("\r\n");
        body += text;
    }
    return body.isEmpty() ? body : body + QStringLiteral("\r\n");
}

QString generatedName(const QByteArray& type) {
    static const std::pair<const char*, const char*> extensions[] = {
        {"image/jpeg", ".jpg"},      {"image/png", ".png"},       {"image/gif", ".gif"},  {"image/bmp", ".bmp"},
        {"application/pdf", ".pdf"}, {"application/zip", ".zip"}, {"text/plain", ".txt"}, {"text/html", ".html"},
        {"text/calendar", ".ics"},   {"message/rfc822", ".eml"},
    };
    for (const auto& [mime, ext] : extensions)
        if (type == mime) return QStringLiteral("attachment") + QLatin1String(ext);
    return QStringLiteral("attachment.dat");
}

QString systemReason(int err) { return QString::fromLocal8Bit(strerror(err)); }

QString randomSuffix() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < 8; ++i) out += QChar(alphabet[QRandomGenerator::global()->bounded(32)]);
    return out;
}

// The candidate names for a file: "name.ext", "name(2).ext" … "name(9).ext", then "name(xxxxxxxx).ext"
// with random letters. The time does not grow with the files already there, and a sender cannot use
// up the names.
QString candidateName(const QString& name, int attempt) {
    if (attempt == 0) return name;
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString tag = attempt < kNumberedTries ? QString::number(attempt + 1) : randomSuffix();
    return QStringLiteral("%1(%2)%3").arg(base, tag, ext);
}

// Creates a new file in the folder, never replacing or following anything already there, has `write` fill
// it (false with errno set when it could not) and flushes its bytes to disk. The caller flushes the folder
// once its files are all written (syncNewNames), so that their names survive a power cut as well.
template <class Write>
bool writeNewFile(int dirFd, const QString& folder, const QString& name, const Write& write, QString& path,
                  QString& error) {
    for (int attempt = 0; attempt < kNumberedTries + kRandomTries; ++attempt) {
        const QString candidate = candidateName(name, attempt);
        const QByteArray encoded = QFile::encodeName(candidate);
        store::Fd fd(dirFd, encoded, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (!fd.ok() && errno == EEXIST) continue;
        path = QDir(folder).filePath(candidate);
        if (!fd.ok()) {
            error = QStringLiteral("%1: %2").arg(path, systemReason(errno));
            return false;
        }
        int err = write(fd) ? 0 : (errno ? errno : EIO);
        if (err == 0 && !store::syncData(fd)) err = errno;
        if (fd.close() != 0 && err == 0) err = errno;
        if (err != 0) {
            unlinkat(dirFd, encoded.constData(), 0);  // no half-written attachment stays behind
            error = QStringLiteral("%1: %2").arg(path, systemReason(err));
            return false;
        }
        return true;
    }
    error = QStringLiteral("%1: no free name for %2").arg(folder, name);
    return false;
}

// Flushes the folder open as `dirFd`, so that the names of the files just written there are on disk.
bool syncNewNames(int dirFd, const QString& folder, QString& error) {
    if (::fsync(dirFd) == 0) return true;
    error = QStringLiteral("%1: %2").arg(folder, systemReason(errno));
    return false;
}

using Result = AttachmentExtractor::Result;

// Saves the attachments of a whole (not split) message parsed from `raw`. Each file is written straight from
// the parsed message: a large attachment is never held in memory.
Result extractMessage(const store::Blob& raw, GMimeMessage* message, const QString& folder) {
    Result result;
    result.mail = mimeparts::decodeParsed(raw, message);
    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    Leaves leaves;
    collectLeaves(top, 0, true, leaves);
    result.mail.body = joinTexts(leaves.texts);

    struct File {
        QString name;
        GMimeObject* leaf = nullptr;  // else: `bytes`
        QByteArray bytes;
    };
    std::vector<File> files;
    QStringList undecodable;
    for (GMimeObject* leaf : leaves.attachments) {
        const bool isMessage = GMIME_IS_MESSAGE_PART(leaf);
        QString name = AttachmentExtractor::safeFileName(mimeparts::fileName(leaf));
        GMimeMessage* inner = isMessage ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf)) : nullptr;
        const bool hasContent = isMessage ? inner != nullptr : g_mime_part_get_content(GMIME_PART(leaf)) != nullptr;
        if (!hasContent) {
            undecodable << (name.isEmpty() ? QString::fromLatin1(mimeparts::mediaType(leaf)) : name);
            continue;
        }
        if (name.isEmpty() && isMessage) {
            const QString subject = MimeDecoder::decodeHeaderText(mimeparts::rawHeader(GMIME_OBJECT(inner), "Subject"));
            if (!subject.isEmpty()) name = AttachmentExtractor::safeFileName(subject + QStringLiteral(".eml"));
        }
        if (name.isEmpty()) name = generatedName(mimeparts::mediaType(leaf));
        files.push_back({name, leaf, {}});
    }
    if (!leaves.tooDeep.isEmpty()) files.push_back({QStringLiteral("nested-parts.eml"), nullptr, leaves.tooDeep});

    if (!files.empty()) {
        const QByteArray folderName = QFile::encodeName(folder);
        const int dirFd = open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            result.status = AttachmentExtractor::NotWritten;
            result.error = QStringLiteral("%1: %2").arg(folder, systemReason(errno));
            return result;
        }
        // All or nothing: the mail stays on the server and comes again with all its files.
        const auto dropSaved = [&] {
            for (const QString& saved : std::as_const(result.savedFiles))
                unlinkat(dirFd, QFile::encodeName(QFileInfo(saved).fileName()).constData(), 0);
            result.savedFiles.clear();
            result.status = AttachmentExtractor::NotWritten;
        };
        for (const File& file : files) {
            QString path;
            const auto write = [&file](const store::Fd& fd) {
                return file.leaf ? mimeparts::writeLeaf(file.leaf, fd.get())
                                 : fd.writeAll(file.bytes.constData(), file.bytes.size());
            };
            if (!writeNewFile(dirFd, folder, file.name, write, path, result.error)) {
                dropSaved();
                break;
            }
            result.savedFiles << path;
        }
        // The files are the only copy once the server deletes the mail: their names too must be on disk.
        if (!result.savedFiles.isEmpty() && !syncNewNames(dirFd, folder, result.error)) dropSaved();
        ::close(dirFd);
    }
    if (result.status == 0 && !undecodable.isEmpty()) {
        result.status = AttachmentExtractor::Undecodable;
        result.error = QStringLiteral("cannot decode: %1").arg(undecodable.join(QStringLiteral(", ")));
    } else if (result.status == 0 && !result.savedFiles.isEmpty()) {
        result.status = AttachmentExtractor::Saved;
    }
    return result;
}

}  // namespace

QString AttachmentExtractor::safeFileName(const QString& name) {
    QString s = name;
    const qsizetype sep = std::max(s.lastIndexOf(QChar('/')), s.lastIndexOf(QChar('\\')));
    s = s.mid(sep + 1);

    QString out;
    for (char32_t cp : s.toUcs4()) {
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || QChar::category(cp) == QChar::Other_Format ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            continue;
        if (cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' || cp == '>' || cp == '|') cp = '_';
        out += QString::fromUcs4(&cp, 1);
    }
    while (out.contains(QLatin1String(".."))) out.replace(QLatin1String(".."), QLatin1String("."));

    auto strip = [](QString& t) {
        t = t.trimmed();
        while (!t.isEmpty() && (t.front() == '.' || t.front().isSpace())) t.remove(0, 1);
        while (!t.isEmpty() && (t.back() == '.' || t.back().isSpace())) t.chop(1);
    };
    strip(out);

    if (out.toUtf8().size() > kMaxNameBytes) {
        const qsizetype dot = out.lastIndexOf(QChar('.'));
        QString ext = (dot > 0 && out.size() - dot <= 16) ? out.mid(dot) : QString();
        QList<uint> base = out.left(out.size() - ext.size()).toUcs4();
        const qsizetype room = kMaxNameBytes - ext.toUtf8().size();
        while (!base.isEmpty() &&
               QString::fromUcs4(reinterpret_cast<const char32_t*>(base.constData()), base.size()).toUtf8().size() >
                   room)
            base.removeLast();
        out = QString::fromUcs4(reinterpret_cast<const char32_t*>(base.constData()), base.size()) + ext;
        strip(out);
    }
    return out;
}

DecodedMail AttachmentExtractor::textOnly(const QByteArray& raw) { return textOnly(store::Blob(raw)); }

DecodedMail AttachmentExtractor::textOnly(const store::Blob& raw) {
    mimeparts::MessagePtr message = mimeparts::parse(raw);
    DecodedMail mail = mimeparts::decodeParsed(raw, message.get());
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (top && !GMIME_IS_MESSAGE_PARTIAL(top)) {
        Leaves leaves;
        collectLeaves(top, 0, true, leaves);
        mail.body = joinTexts(leaves.texts);
    }
    return mail;
}

QString AttachmentExtractor::saveWhole(const store::Blob& raw, const QString& folder, const QString& subject,
                                       QString* error) {
    QString name = safeFileName(subject + QStringLiteral(".eml"));
    if (name.isEmpty() || name == QStringLiteral(".eml") || name == QStringLiteral("eml"))
        name = QStringLiteral("message.eml");
    const store::Fd dir(folder, O_RDONLY | O_DIRECTORY);
    if (!dir.ok()) {
        *error = QStringLiteral("%1: %2").arg(folder, systemReason(errno));
        return {};
    }
    const auto write = [&raw](const store::Fd& fd) { return bool(raw.writeTo(fd)); };
    QString path;
    if (!writeNewFile(dir.get(), folder, name, write, path, *error)) return {};
    // The only copy once the server deletes the mail.
    if (!syncNewNames(dir.get(), folder, *error)) {
        unlinkat(dir.get(), QFile::encodeName(QFileInfo(path).fileName()).constData(), 0);
        return {};
    }
    return path;
}

AttachmentExtractor::Result AttachmentExtractor::extract(const QByteArray& raw, const QString& folder) {
    return extract(store::Blob(raw), folder);
}

AttachmentExtractor::Result AttachmentExtractor::extract(const store::Blob& raw, const QString& folder) {
    mimeparts::MessagePtr message = mimeparts::parse(raw);
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (top && GMIME_IS_MESSAGE_PARTIAL(top)) {
        // Pieces of split messages are kept whole until their set is complete.
        GMimeMessagePartial* partial = GMIME_MESSAGE_PARTIAL(top);
        const char* id = g_mime_message_partial_get_id(partial);
        const QByteArray setId = id ? QByteArray(id) : QByteArray();
        const int number = g_mime_message_partial_get_number(partial);
        const int total = g_mime_message_partial_get_total(partial);
        message.reset();
        const auto bytes = raw.all();
        if (!bytes) {
            Result failed;
            failed.status = NotWritten;
            failed.error = bytes.error().message();
            return failed;
        }
        return extractPartial(*bytes, folder, setId, number, total);
    }
    return extractMessage(raw, message.get(), folder);
}

namespace {

constexpr qint64 kMaxStoredPartialBytes = 64LL * 1024 * 1024;  // parts kept on disk between runs
constexpr int kMaxStoredPartialFiles = 1000;
constexpr qint64 kMaxStoredPartialAgeDays = 30;

// Parts kept between runs are files "<set>-<number>-<total>.part" (the set as a hash of its id).
QString setKey(const QByteArray& id) {
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(32));
}

// Writes a new file under a temporary name and links it into place: a file that is there already
// (the first copy of that part) is never replaced, and a crash leaves no half-written part. The part
// is on disk, name and all, before its piece may be deleted on the server.
bool storeNew(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString temp = QDir(folder).filePath(QStringLiteral(".%1.%2.tmp").arg(name, randomSuffix()));
    const QByteArray tempName = QFile::encodeName(temp);
    store::Fd fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd.ok()) return false;
    bool ok = fd.writeAll(bytes.constData(), bytes.size());
    ok = store::syncData(fd) && ok;
    ok = fd.close() == 0 && ok;
    ok = ok && ::link(tempName.constData(), QFile::encodeName(QDir(folder).filePath(name)).constData()) == 0;
    ::unlink(tempName.constData());
    return store::syncFolder(folder) && ok;
}

}  // namespace

void AttachmentExtractor::setPartialFolder(const QString& folder) { partialFolder_ = folder; }

// Keeps the folder of stored parts within its bounds: old parts go, then the oldest until it fits.
void AttachmentExtractor::pruneStoredParts() const {
    struct Entry {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    std::vector<Entry> entries;
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-kMaxStoredPartialAgeDays);
    const QFileInfoList infos = QDir(partialFolder_)
                                    .entryInfoList({QStringLiteral("*.part"), QStringLiteral(".*.tmp")},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : infos) {
        if (info.lastModified().toUTC() < oldest)
            QFile::remove(info.filePath());
        else if (info.fileName().endsWith(QLatin1String(".part")))
            entries.push_back({info.filePath(), info.size(), info.lastModified()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    qint64 bytes = 0;
    for (const Entry& e : entries) bytes += e.size;
    size_t files = entries.size();
    for (const Entry& e : entries) {
        if (bytes <= kMaxStoredPartialBytes && files <= size_t(kMaxStoredPartialFiles)) break;
        QFile::remove(e.path);
        bytes -= e.size;
        --files;
    }
}

// Adds the parts of the set that earlier runs kept on disk (those seen in this run stay as they are).
void AttachmentExtractor::loadStoredParts(const QByteArray& id, PartialSet& set) const {
    const QString key = setKey(id);
    const QStringList names = QDir(partialFolder_).entryList({key + QStringLiteral("-*.part")}, QDir::Files);
    for (const QString& name : names) {
        const QStringList fields = name.chopped(5).split(QChar('-'));
        if (fields.size() != 3) continue;
        bool okNumber = false, okTotal = false;
        const int number = fields[1].toInt(&okNumber);
        const int total = fields[2].toInt(&okTotal);
        if (!okNumber || !okTotal || number < 1 || number > kMaxPartNumber || set.parts.count(number)) continue;
        QFile f(QDir(partialFolder_).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        set.parts.emplace(number, f.readAll());
        if (set.total == 0 && total > 0) set.total = total;
    }
}

void AttachmentExtractor::storePart(const QByteArray& id, int number, int total, const QByteArray& raw) const {
    if (raw.size() > kMaxStoredPartialBytes || !store::makeFolders(partialFolder_))
        return;  // kept in memory only: it can still be completed within this run
    storeNew(partialFolder_, QStringLiteral("%1-%2-%3.part").arg(setKey(id)).arg(number).arg(qMax(total, 0)), raw);
    pruneStoredParts();
}

void AttachmentExtractor::forgetStoredSet(const QByteArray& id) const {
    const QString key = setKey(id);
    for (const QString& name : QDir(partialFolder_).entryList({key + QStringLiteral("-*.part")}, QDir::Files))
        QFile::remove(QDir(partialFolder_).filePath(name));
}

AttachmentExtractor::Result AttachmentExtractor::extractPartial(const QByteArray& raw, const QString& folder,
                                                                const QByteArray& id, int number, int total) {
    Result incomplete;
    incomplete.mail = MimeDecoder::decode(raw);
    incomplete.status = Incomplete;
    if (id.isEmpty() || number < 1 || number > kMaxPartNumber || total > kMaxPartNumber)
        return incomplete;  // cannot belong to any set we could complete

    PartialSet& set = partials_[id];
    const bool persistent = !partialFolder_.isEmpty();
    if (persistent) loadStoredParts(id, set);
    // The first copy of a part wins: a later one with the same number cannot replace what arrived.
    if (set.parts.emplace(number, raw).second && persistent) storePart(id, number, total, raw);
    set.lastSeen = ++clock_;
    if (set.total == 0 && total > 0) set.total = total;
    bool complete = set.total > 0;
    for (int k = 1; complete && k <= set.total; ++k) complete = set.parts.count(k) != 0;
    if (!complete) {
        forgetStaleSets();
        return incomplete;
    }

    // The whole message is the bodies of the pieces in order (a piece carries no transfer encoding).
    // Joined here rather than by GMime, so that the result goes through the same parse as any mail.
    QByteArray bytes;
    for (int k = 1; k <= set.total; ++k) bytes += mimeparts::splitRaw(set.parts[k]).body;
    mimeparts::MessagePtr whole = mimeparts::parse(bytes);
    if (!whole) {
        partials_.erase(id);
        if (persistent) forgetStoredSet(id);
        incomplete.status = 0;
        incomplete.error =
            QStringLiteral("the parts of split message %1 do not fit together").arg(QString::fromLatin1(id));
        return incomplete;
    }
    Result result = extractMessage(store::Blob(bytes), whole.get(), folder);
    // The stored parts go only once the files made from them are on disk: until then they are the only copy
    // of the pieces deleted earlier.
    if (result.status != NotWritten) {
        partials_.erase(id);
        if (persistent) forgetStoredSet(id);
    }
    return result;
}

void AttachmentExtractor::forgetStaleSets() {
    // Parts of sets that never complete must not pile up for the life of the program.
    auto stored = [this] {
        qint64 bytes = 0;
        for (const auto& [id, set] : partials_)
            for (const auto& [k, raw] : set.parts) bytes += raw.size();
        return bytes;
    };
    while (partials_.size() > kMaxPartialSets || (partials_.size() > 1 && stored() > kMaxPartialBytes)) {
        auto stalest = partials_.begin();
        for (auto it = partials_.begin(); it != partials_.end(); ++it)
            if (it->second.lastSeen < stalest->second.lastSeen) stalest = it;
        partials_.erase(stalest);
    }
}

}  // namespace maillib
