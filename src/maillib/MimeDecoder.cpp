// GLib names a struct member "signals", which Qt headers define as a macro: GMime goes first.
#include <gmime/gmime.h>

#include "maillib/MimeDecoder.h"

#include "maillib/Charset.h"
#include "maillib/MimeParts.h"
#include "maillib/Rfc2047.h"


namespace maillib {

DecodedMail MimeDecoder::decode(const QByteArray& raw)
{
    return mimeparts::decodeParsed(raw, mimeparts::parse(raw).get());
}

DecodedMail mimeparts::decodeParsed(const QByteArray& raw, GMimeMessage* message)
{
    const mimeparts::RawSplit split = mimeparts::splitRaw(raw);
    DecodedMail mail;
    mail.header = MimeDecoder::rawToText(split.header);
    mail.subject = MimeDecoder::decodeHeaderText(mimeparts::rawField(split.header, "Subject"));
    mail.from = MimeDecoder::decodeHeaderText(mimeparts::rawField(split.header, "From"));
    mail.date = MimeDecoder::decodeHeaderText(mimeparts::rawField(split.header, "Date"));

    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (top) {
        mail.multipart = GMIME_IS_MULTIPART(top);
    } else {
        mail.multipart = mimeparts::rawField(split.header, "Content-Type").trimmed().toLower().startsWith("multipart/");
    }
    // A single text part is the mail's text; anything else is shown as it came.
    const bool singleText = top && GMIME_IS_PART(top) && !GMIME_IS_MESSAGE_PARTIAL(top)
        && mimeparts::mediaType(top).startsWith("text/");
    mail.body = singleText ? mimeparts::text(GMIME_PART(top)) : MimeDecoder::rawToText(split.body);
    return mail;
}

QString MimeDecoder::decodeHeaderText(const QByteArray& value)
{
    return rfc2047::decode(value);
}

QString MimeDecoder::decodeText(const QByteArray& bytes, const QByteArray& charset)
{
    return charset::withoutNul(charset::decode(bytes, charset));
}

QString MimeDecoder::rawToText(const QByteArray& bytes)
{
    return charset::withoutNul(charset::guessByLine(bytes));
}

}  // namespace maillib
