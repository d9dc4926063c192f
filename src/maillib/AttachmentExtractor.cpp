// GLib names a struct member "signals", which Qt's QObject headers define as a macro: GMime goes first.
#include <gmime/gmime.h>

#include "maillib/MimeDecoder.h"

#include "maillib/MimeParts.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace maillib {
namespace {

constexpr int kMaxDepth = 64;             // nesting deeper than this is hostile, not mail
constexpr int kMaxPartNumber = 1000;
constexpr size_t kMaxPartialSets = 64;
constexpr qint64 kMaxPartialBytes = 256LL * 1024 * 1024;
constexpr int kMaxNameBytes = 200;        // leaves room for a "(n)" suffix within NAME_MAX

void collectLeaves(GMimeObject* object, int depth, std::vector<GMimeObject*>& leaves)
{
    if (!object || depth > kMaxDepth)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collectLeaves(g_mime_multipart_get_part(multipart, i), depth + 1, leaves);
    } else if (GMIME_IS_PART(object) || GMIME_IS_MESSAGE_PART(object)) {
        leaves.push_back(object);
    }
}

QString generatedName(const QByteArray& type)
{
    static const std::pair<const char*, const char*> extensions[] = {
        {"image/jpeg", ".jpg"}, {"image/png", ".png"}, {"image/gif", ".gif"}, {"image/bmp", ".bmp"},
        {"application/pdf", ".pdf"}, {"application/zip", ".zip"}, {"text/plain", ".txt"},
        {"text/html", ".html"}, {"text/calendar", ".ics"}, {"message/rfc822", ".eml"},
    };
    for (const auto& [mime, ext] : extensions)
        if (type == mime)
            return QStringLiteral("attachment") + QLatin1String(ext);
    return QStringLiteral("attachment.dat");
}

QString systemReason(int err) { return QString::fromLocal8Bit(strerror(err)); }

// Creates a new file in the folder, never replacing or following anything already there:
// "name.ext" is taken, so try "name(2).ext", "name(3).ext", ...
bool writeNewFile(int dirFd, const QString& folder, const QString& name, const QByteArray& bytes, QString& path, QString& error)
{
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int k = 1; k <= 9999; ++k) {
        const QString candidate = k == 1 ? name : QStringLiteral("%1(%2)%3").arg(base).arg(k).arg(ext);
        const QByteArray encoded = QFile::encodeName(candidate);
        int fd = openat(dirFd, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        path = QDir(folder).filePath(candidate);
        if (fd < 0) {
            error = QStringLiteral("%1: %2").arg(path, systemReason(errno));
            return false;
        }
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        int err = 0;
        while (left > 0) {
            ssize_t n = ::write(fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : EIO;
                break;
            }
            p += n;
            left -= n;
        }
        if (::close(fd) != 0 && err == 0)
            err = errno;
        if (err != 0) {
            unlinkat(dirFd, encoded.constData(), 0);  // no half-written attachment stays behind
            error = QStringLiteral("%1: %2").arg(path, systemReason(err));
            return false;
        }
        return true;
    }
    error = QStringLiteral("%1: too many files named %2").arg(folder, name);
    return false;
}

using Result = AttachmentExtractor::Result;

// Saves the attachments of a whole (not split) message parsed from `raw`.
Result extractMessage(const QByteArray& raw, GMimeMessage* message, const QString& folder)
{
    Result result;
    result.mail = mimeparts::decodeParsed(raw, message);
    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    std::vector<GMimeObject*> leaves;
    collectLeaves(top, 0, leaves);

    std::vector<GMimeObject*> attachments;
    GMimeObject* plain = nullptr;
    GMimeObject* html = nullptr;
    for (GMimeObject* leaf : leaves) {
        if (mimeparts::isAttachment(leaf)) {
            attachments.push_back(leaf);
            continue;
        }
        const QByteArray type = mimeparts::mediaType(leaf);
        if (!plain && type == "text/plain")
            plain = leaf;
        else if (!html && type == "text/html")
            html = leaf;
    }
    GMimeObject* textPart = plain ? plain : html;
    result.mail.body = textPart ? mimeparts::text(GMIME_PART(textPart)) : QString();

    if (attachments.empty())
        return result;

    const QByteArray folderName = QFile::encodeName(folder);
    const int dirFd = open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        result.status = -5;
        result.error = QStringLiteral("%1: %2").arg(folder, systemReason(errno));
        return result;
    }
    for (GMimeObject* leaf : attachments) {
        const bool isMessage = GMIME_IS_MESSAGE_PART(leaf);
        const QByteArray bytes = isMessage ? mimeparts::embeddedMessage(leaf) : mimeparts::content(GMIME_PART(leaf));
        QString name = AttachmentExtractor::safeFileName(mimeparts::fileName(leaf));
        if (name.isEmpty() && isMessage) {
            const QString subject = MimeDecoder::decodeHeaderText(mimeparts::rawField(mimeparts::splitRaw(bytes).header, "Subject"));
            if (!subject.isEmpty())
                name = AttachmentExtractor::safeFileName(subject + QStringLiteral(".eml"));
        }
        if (name.isEmpty())
            name = generatedName(mimeparts::mediaType(leaf));
        QString path;
        if (!writeNewFile(dirFd, folder, name, bytes, path, result.error)) {
            result.status = -5;
            break;
        }
        result.savedFiles << path;
    }
    ::close(dirFd);
    if (result.status == 0 && !result.savedFiles.isEmpty())
        result.status = 1;
    return result;
}

}  // namespace

QString AttachmentExtractor::safeFileName(const QString& name)
{
    QString s = name;
    const qsizetype sep = std::max(s.lastIndexOf(QChar('/')), s.lastIndexOf(QChar('\\')));
    s = s.mid(sep + 1);

    QString out;
    for (char32_t cp : s.toUcs4()) {
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || QChar::category(cp) == QChar::Other_Format
            || (cp >= 0xD800 && cp <= 0xDFFF))
            continue;
        if (cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' || cp == '>' || cp == '|')
            cp = '_';
        out += QString::fromUcs4(&cp, 1);
    }
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("."));

    auto strip = [](QString& t) {
        t = t.trimmed();
        while (!t.isEmpty() && (t.front() == '.' || t.front().isSpace()))
            t.remove(0, 1);
        while (!t.isEmpty() && (t.back() == '.' || t.back().isSpace()))
            t.chop(1);
    };
    strip(out);

    if (out.toUtf8().size() > kMaxNameBytes) {
        const qsizetype dot = out.lastIndexOf(QChar('.'));
        QString ext = (dot > 0 && out.size() - dot <= 16) ? out.mid(dot) : QString();
        QList<uint> base = out.left(out.size() - ext.size()).toUcs4();
        const qsizetype room = kMaxNameBytes - ext.toUtf8().size();
        while (!base.isEmpty() && QString::fromUcs4(reinterpret_cast<const char32_t*>(base.constData()), base.size()).toUtf8().size() > room)
            base.removeLast();
        out = QString::fromUcs4(reinterpret_cast<const char32_t*>(base.constData()), base.size()) + ext;
        strip(out);
    }
    return out;
}

AttachmentExtractor::Result AttachmentExtractor::extract(const QByteArray& raw, const QString& folder)
{
    mimeparts::MessagePtr message = mimeparts::parse(raw);
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (top && GMIME_IS_MESSAGE_PARTIAL(top)) {
        GMimeMessagePartial* partial = GMIME_MESSAGE_PARTIAL(top);
        const char* id = g_mime_message_partial_get_id(partial);
        return extractPartial(raw, folder, id ? QByteArray(id) : QByteArray(),
                              g_mime_message_partial_get_number(partial), g_mime_message_partial_get_total(partial));
    }
    return extractMessage(raw, message.get(), folder);
}

AttachmentExtractor::Result AttachmentExtractor::extractPartial(const QByteArray& raw, const QString& folder,
                                                                const QByteArray& id, int number, int total)
{
    Result incomplete;
    incomplete.mail = MimeDecoder::decode(raw);
    incomplete.status = -6;
    if (id.isEmpty() || number < 1 || number > kMaxPartNumber || total > kMaxPartNumber)
        return incomplete;  // cannot belong to any set we could complete

    PartialSet& set = partials_[id];
    set.parts[number] = raw;
    set.lastSeen = ++clock_;
    if (total > 0)
        set.total = total;
    bool complete = set.total > 0;
    for (int k = 1; complete && k <= set.total; ++k)
        complete = set.parts.count(k) != 0;
    if (!complete) {
        forgetStaleSets();
        return incomplete;
    }

    std::vector<mimeparts::MessagePtr> messages;
    std::vector<GMimeMessagePartial*> pieces;
    for (int k = 1; k <= set.total; ++k) {
        messages.push_back(mimeparts::parse(set.parts[k]));
        GMimeObject* part = messages.back() ? g_mime_message_get_mime_part(messages.back().get()) : nullptr;
        if (part && GMIME_IS_MESSAGE_PARTIAL(part))
            pieces.push_back(GMIME_MESSAGE_PARTIAL(part));
    }
    partials_.erase(id);
    GMimeMessage* whole = pieces.size() == messages.size()
        ? g_mime_message_partial_reconstruct_message(pieces.data(), pieces.size()) : nullptr;
    if (!whole) {
        incomplete.status = 0;
        incomplete.error = QStringLiteral("the parts of split message %1 do not fit together").arg(QString::fromLatin1(id));
        return incomplete;
    }
    const QByteArray bytes = mimeparts::serialize(whole);
    g_object_unref(whole);
    mimeparts::MessagePtr reparsed = mimeparts::parse(bytes);
    return extractMessage(bytes, reparsed.get(), folder);
}

void AttachmentExtractor::forgetStaleSets()
{
    // Parts of sets that never complete must not pile up for the life of the program.
    auto stored = [this] {
        qint64 bytes = 0;
        for (const auto& [id, set] : partials_)
            for (const auto& [k, raw] : set.parts)
                bytes += raw.size();
        return bytes;
    };
    while (partials_.size() > kMaxPartialSets || (partials_.size() > 1 && stored() > kMaxPartialBytes)) {
        auto stalest = partials_.begin();
        for (auto it = partials_.begin(); it != partials_.end(); ++it)
            if (it->second.lastSeen < stalest->second.lastSeen)
                stalest = it;
        partials_.erase(stalest);
    }
}

}  // namespace maillib
