#include "receive/StoreMessage.h"

#include "maillib/MimeDecoder.h"
#include "receive/MailSorter.h"
#include "store/Blob.h"
#include "store/Cp932.h"

namespace receive {

namespace {

// True when the header block names message/partial (a piece of a split mail).
bool mentionsPartial(const QByteArray& raw) {
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) end = raw.indexOf("\n\n");
    const QByteArray head = end < 0 ? raw : raw.left(end);
    return head.toLower().contains("message/partial");
}

bool mentionsPartial(const store::Blob& raw) { return raw.headerBlock().toLower().contains("message/partial"); }

template <typename Raw>
DecodedMessage decode(const Raw& raw, maillib::AttachmentExtractor& extractor, const QString& attachmentFolder) {
    DecodedMessage out;
    maillib::DecodedMail mail = maillib::MimeDecoder::decode(raw);
    // The raw body as fetched decides the notice, whatever the attachment step makes of the mail.
    const bool mentionsAttachment = store::CutAtNul(mail.body).contains(QStringLiteral("attachment"));
    // Only a multipart mail or a piece of a split one can hold something to save.
    if (mail.multipart || mentionsPartial(raw)) {
        maillib::AttachmentExtractor::Result r = extractor.extract(raw, attachmentFolder);
        out.status = r.status;
        out.savedFiles = r.savedFiles;
        out.error = r.error;
        mail = std::move(r.mail);
    }
    QString body = store::CutAtNul(mail.body);
    if (mentionsAttachment) body += QStringLiteral("\r\n") + kAttachmentNotice;
    out.record.setText(store::fields::Subject, store::trimSpaces(store::CutAtNul(mail.subject)));
    out.record.setText(store::fields::Date, store::trimSpaces(store::CutAtNul(mail.date)));
    out.record.setText(store::fields::From, store::trimSpaces(store::CutAtNul(mail.from)));
    out.record.setText(store::fields::Body, store::trimSpaces(body));
    out.record.setFlag(1);
    return out;
}

}  // namespace

DecodedMessage decodeAsReceived(const QByteArray& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder) {
    return decode(raw, extractor, attachmentFolder);
}

DecodedMessage decodeAsReceived(const store::Blob& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder) {
    return decode(raw, extractor, attachmentFolder);
}

}  // namespace receive
