#include "receive/StoreMessage.h"

#include "maillib/MimeDecoder.h"
#include "store/Cp932.h"

#include <QFileInfo>

namespace receive {

namespace {

const QString kCannotOpenAttachment = QStringLiteral("添付ファイルをオープンできません");
const QString kSplitIncomplete = QStringLiteral("分割されたメールが全て揃っていません");
const QString kWholeSaved = QStringLiteral("このメールは本文が長く記録に収まらないため、メール全体を添付フォルダの「%1」に保存しました。");

// True when the header block names message/partial (a piece of a split mail).
bool mentionsPartial(const store::Blob& raw) { return raw.headerBlock().toLower().contains("message/partial"); }

// The notice line, followed by the names of the files this mail saved.
QString attachmentNotice(const QStringList& savedFiles) {
    QString line = kAttachmentNotice;
    if (!savedFiles.isEmpty()) {
        line += QStringLiteral("　");
        for (const QString& path : savedFiles) line += u'「' + QFileInfo(path).fileName() + u'」';
    }
    return line;
}

// True when the text, as the record stores it, fills more than `width` bytes.
bool exceeds(const QString& text, int width) {
    // Every character takes at least one byte and at most two: a short text needs no encoding to know.
    if (text.size() * 2 <= width) return false;
    if (text.size() > width) return true;
    return store::Cp932::encode(text).size() > width;
}

int fieldWidth(store::FieldName name) { return store::kMailRecord.field(name)->width; }

}  // namespace

bool mentionsAttachment(const QString& rawBody) {
    return store::CutAtNul(rawBody).contains(QStringLiteral("attachment"));
}

QString attachmentStatusText(int status) {
    switch (qint16(status)) {
    case maillib::AttachmentExtractor::Undecodable: return kCannotOpenAttachment;
    case maillib::AttachmentExtractor::Incomplete: return kSplitIncomplete;
    default: return QString();
    }
}

QString fitSender(const QString& from) {
    const int width = fieldWidth(store::fields::From);
    if (!exceeds(from, width)) return from;
    const qsizetype open = from.lastIndexOf(u'<');
    const qsizetype close = from.lastIndexOf(u'>');
    // Only "name <address>" has a name to give up; anything else is cut like every other field.
    if (open <= 0 || close < open || !store::trimSpaces(from.mid(close + 1)).isEmpty()) return from;
    const QString address = from.mid(open, close - open + 1);
    const int addressBytes = int(store::Cp932::encode(address).size());
    if (addressBytes > width) return from;
    QString name = store::trimSpaces(from.left(open));
    const bool quoted = name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"');
    if (quoted) name = name.mid(1, name.size() - 2);
    const int room = width - addressBytes - 1 - (quoted ? 2 : 0);
    // Cut the encoded name at a character boundary within the room left beside the address.
    const QByteArray bytes = store::Cp932::encode(name);
    qsizetype cut = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype next = i + (store::Cp932::isLeadByte(uchar(bytes[i])) && i + 1 < bytes.size() ? 2 : 1);
        if (next > room) break;
        cut = i = next;
    }
    name = store::trimSpaces(store::Cp932::decode(bytes.left(cut)));
    if (name.isEmpty()) return address;
    return (quoted ? u'"' + name + u'"' : name) + u' ' + address;
}

namespace {

// `bytes` without the spaces (0x20) at either end: the encoding of the text trimmed the same way, since a space
// is one byte of its own and never the second byte of a character.
QByteArrayView trimmedBytes(QByteArrayView bytes) {
    qsizetype begin = 0, end = bytes.size();
    while (begin < end && bytes[begin] == ' ') ++begin;
    while (end > begin && bytes[end - 1] == ' ') --end;
    return bytes.sliced(begin, end - begin);
}

}  // namespace

store::Result<store::Record> buildRecord(const ExpandedMail& mail, const store::Blob* whole,
                                         const QString& attachmentFolder, QStringList* saved,
                                         QString* shownBody) {
    const QString subject = store::trimSpaces(store::CutAtNul(mail.subject));
    QString body = store::CutAtNul(mail.body);
    // The body's bytes follow each change of its text when they were at hand (text and bytes then agree).
    QByteArray bytes = body.isEmpty() ? QByteArray() : mail.encodedBody;
    const bool haveBytes = !bytes.isEmpty();
    if (mail.mentionsAttachment) {
        const QString notice = QStringLiteral("\r\n") + attachmentNotice(mail.savedFiles);
        body += notice;
        if (haveBytes) bytes += store::Cp932::encode(notice);
    }
    body = store::trimSpaces(body);
    // A text longer than the record holds is kept whole beside it, and the record says where.
    if (whole && exceeds(body, fieldWidth(store::fields::Body))) {
        QString error;
        const QString path = maillib::AttachmentExtractor::saveWhole(*whole, attachmentFolder, subject, &error);
        if (path.isEmpty()) return store::StoreError{attachmentFolder, error};
        if (saved) *saved << path;
        const QString head = kWholeSaved.arg(QFileInfo(path).fileName()) + QStringLiteral("\r\n");
        body = head + body;
        if (haveBytes) bytes = store::Cp932::encode(head) + trimmedBytes(bytes).toByteArray();
    }
    store::Record record(store::kMailRecord);
    record.setText(store::fields::Subject, subject);
    record.setText(store::fields::Date, store::trimSpaces(store::CutAtNul(mail.date)));
    record.setText(store::fields::From, fitSender(store::trimSpaces(store::CutAtNul(mail.from))));
    if (haveBytes)
        record.setEncodedText(store::fields::Body, trimmedBytes(bytes));
    else
        record.setText(store::fields::Body, body);
    record.setFlag(1);
    if (shownBody) *shownBody = std::move(body);
    return record;
}

namespace {

DecodedMessage finish(const ExpandedMail& mail, const store::Blob& raw, const QString& attachmentFolder,
                      QString error) {
    DecodedMessage out;
    out.status = mail.status;
    out.statusText = attachmentStatusText(mail.status);
    out.savedFiles = mail.savedFiles;
    out.error = std::move(error);
    if (mail.status == maillib::AttachmentExtractor::NotWritten) return out;
    auto record = buildRecord(mail, &raw, attachmentFolder, &out.savedFiles);
    if (!record) {
        out.status = maillib::AttachmentExtractor::NotWritten;
        out.error = record.error().message();
        return out;
    }
    out.record = std::move(*record);
    return out;
}

}  // namespace

DecodedMessage decodeAsReceived(const store::Blob& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder) {
    maillib::DecodedMail decoded = maillib::MimeDecoder::decode(raw);
    ExpandedMail mail;
    // The raw body as fetched decides the notice, whatever the attachment step makes of the mail.
    mail.mentionsAttachment = mentionsAttachment(decoded.body);
    QString error;
    // Only a multipart mail or a piece of a split one can hold something to save.
    if (decoded.multipart || mentionsPartial(raw)) {
        maillib::AttachmentExtractor::Result r = extractor.extract(raw, attachmentFolder);
        mail.status = r.status;
        mail.savedFiles = r.savedFiles;
        error = r.error;
        decoded = std::move(r.mail);
    }
    mail.subject = decoded.subject;
    mail.date = decoded.date;
    mail.from = decoded.from;
    mail.body = decoded.body;
    return finish(mail, raw, attachmentFolder, error);
}

DecodedMessage decodeAsReceived(const QByteArray& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder) {
    return decodeAsReceived(store::Blob(raw), extractor, attachmentFolder);
}

DecodedMessage decodeKept(const QByteArray& raw, const QString& attachmentFolder) {
    const store::Blob blob(raw);
    ExpandedMail mail;
    mail.mentionsAttachment = mentionsAttachment(maillib::MimeDecoder::decode(blob).body);
    const maillib::DecodedMail decoded = maillib::AttachmentExtractor::textOnly(blob);
    mail.subject = decoded.subject;
    mail.date = decoded.date;
    mail.from = decoded.from;
    mail.body = decoded.body;
    return finish(mail, blob, attachmentFolder, QString());
}

}  // namespace receive
