#pragma once
#include "maillib/MimeDecoder.h"

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct _GMimeObject GMimeObject;
typedef struct _GMimeMessage GMimeMessage;
typedef struct _GMimePart GMimePart;

// The GMime side of decoding: parsing, walking parts, transfer decoding, part names.
namespace maillib::mimeparts {

struct Unref {
    void operator()(void* object) const;
};
using MessagePtr = std::unique_ptr<GMimeMessage, Unref>;

// Parses a whole message; null only when GMime finds no message at all.
MessagePtr parse(const QByteArray& raw);

// MimeDecoder::decode for a message already parsed from `raw` (`message` may be null).
DecodedMail decodeParsed(const QByteArray& raw, GMimeMessage* message);

// The raw message split at the first empty line: the header keeps its last line end.
struct RawSplit {
    QByteArray header;
    QByteArray body;
};
RawSplit splitRaw(const QByteArray& raw);

// The raw value of the first header field `name` in a raw header block, folded as it came.
QByteArray rawField(const QByteArray& header, const QByteArray& name);

// The raw value of the first header `name` of a part, as it came (not decoded).
QByteArray rawHeader(GMimeObject* object, const char* name);

QByteArray mediaType(GMimeObject* object);  // "type/subtype" in lower case; "text/plain" when absent

// The part's content with the transfer encoding undone.
QByteArray content(GMimePart* part);

// A text part's transfer-decoded bytes and what decoding them needs; decoding may then happen after
// the parsed message is gone.
struct TextContent {
    QByteArray bytes;
    QByteArray charset;
    bool html = false;
};
TextContent textContent(GMimePart* part);
QString decodeTextContent(TextContent content);

// A text part decoded to text with CR LF line ends; HTML is reduced to plain text.
QString text(GMimePart* part);

// Whether a leaf is an attachment to save rather than the mail's text.
bool isAttachment(GMimeObject* object);

// The decoded file name the sender gave the part (Content-Disposition, else Content-Type name).
QString fileName(GMimeObject* object);

// The whole message a message/rfc822 part carries, as bytes.
QByteArray embeddedMessage(GMimeObject* object);

QByteArray serialize(GMimeMessage* message);
// Any part (with its headers and sub-parts) as bytes, CR LF line ends.
QByteArray serializeObject(GMimeObject* object);

}  // namespace maillib::mimeparts
