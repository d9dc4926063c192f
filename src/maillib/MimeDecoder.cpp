// GLib names a struct member "signals", which Qt headers define as a macro: GMime goes first.
#include <gmime/gmime.h>

#include "maillib/MimeDecoder.h"

#include "maillib/Charset.h"
#include "maillib/MimeParts.h"
#include "maillib/Rfc2047.h"

namespace maillib {

namespace {

// Where the header ends (its last line end included) and the body starts; the body is not copied.
struct HeaderEnd {
    qsizetype headerLength;
    qsizetype bodyStart;  // -1: no body
};

HeaderEnd findHeaderEnd(const QByteArray& raw) {
    qsizetype pos = 0;
    while (pos < raw.size()) {
        const qsizetype nl = raw.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? raw.size() : nl;
        qsizetype len = end - pos;
        if (len > 0 && raw[end - 1] == '\r') --len;
        if (len == 0 && nl >= 0) return {pos, nl + 1};
        if (nl < 0) break;
        pos = nl + 1;
    }
    return {raw.size(), -1};
}

// Everything of the mail but its body text; `single` tells whether the body is one text part.
DecodedMail decodeHead(const QByteArray& raw, GMimeMessage* message, GMimePart** single) {
    const HeaderEnd at = findHeaderEnd(raw);
    const QByteArray header = raw.left(at.headerLength);
    DecodedMail mail;
    mail.header = MimeDecoder::rawToText(header);
    mail.subject = MimeDecoder::decodeHeaderText(mimeparts::rawField(header, "Subject"));
    mail.from = MimeDecoder::decodeHeaderText(mimeparts::rawField(header, "From"));
    mail.date = MimeDecoder::decodeHeaderText(mimeparts::rawField(header, "Date"));

    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (top) {
        mail.multipart = GMIME_IS_MULTIPART(top);
    } else {
        mail.multipart = mimeparts::rawField(header, "Content-Type").trimmed().toLower().startsWith("multipart/");
    }
    // A single text part is the mail's text; anything else is shown as it came.
    const bool singleText =
        top && GMIME_IS_PART(top) && !GMIME_IS_MESSAGE_PARTIAL(top) && mimeparts::mediaType(top).startsWith("text/");
    *single = singleText ? GMIME_PART(top) : nullptr;
    if (!singleText) mail.body = MimeDecoder::rawToText(at.bodyStart < 0 ? QByteArray() : raw.mid(at.bodyStart));
    return mail;
}

}  // namespace

DecodedMail MimeDecoder::decode(const QByteArray& raw) {
    mimeparts::MessagePtr message = mimeparts::parse(raw);
    GMimePart* single = nullptr;
    DecodedMail mail = decodeHead(raw, message.get(), &single);
    if (single) {
        mimeparts::TextContent content = mimeparts::textContent(single);
        message.reset();  // the parser's copy of the mail goes before the text is decoded
        mail.body = mimeparts::decodeTextContent(std::move(content));
    }
    return mail;
}

DecodedMail mimeparts::decodeParsed(const QByteArray& raw, GMimeMessage* message) {
    GMimePart* single = nullptr;
    DecodedMail mail = decodeHead(raw, message, &single);
    if (single) mail.body = mimeparts::text(single);
    return mail;
}

QString MimeDecoder::decodeHeaderText(const QByteArray& value) { return rfc2047::decode(value); }

QString MimeDecoder::decodeText(const QByteArray& bytes, const QByteArray& charset) {
    return charset::withoutNul(charset::decode(bytes, charset));
}

QString MimeDecoder::rawToText(const QByteArray& bytes) { return charset::withoutNul(charset::guessByLine(bytes)); }

}  // namespace maillib
