#pragma once
#include "maillib/MimeDecoder.h"
#include "store/Blob.h"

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
// The same for a message in memory or in a file; one in a file is parsed where it lies: the contents of
// its parts stay in the file and are read when they are wanted.
MessagePtr parse(const store::Blob& raw);

// Whether a message has a Subject field (its own or a message's inside) so long and so full of encoded words
// that GMime would take time growing with its square to decode it; such a message is parsed in memory with
// the field renamed.
bool hasHostileSubject(const store::Blob& raw);

// MimeDecoder::decode for a message already parsed from `raw` (`message` may be null).
DecodedMail decodeParsed(const store::Blob& raw, GMimeMessage* message);

// How much of a text part is decoded: more than a record can hold of its text, however it is spelt
// (HTML is reduced to far less text than it takes).
constexpr qint64 kTextBytes = qint64(1) * 1024 * 1024;
constexpr qint64 kHtmlBytes = qint64(4) * 1024 * 1024;
// How much of the raw body of a message in a file is shown as its text when it is no single text part.
constexpr qint64 kRawBodyTextBytes = qint64(1) * 1024 * 1024;

// The raw message split at the first empty line: the header keeps its last line end.
struct RawSplit {
    QByteArray header;
    QByteArray body;
};
RawSplit splitRaw(const QByteArray& raw);
// Where the body starts after a header block of `headerSize` bytes (store::Blob::headerBlock): past the empty
// line that ends it; -1 when there is none (no body).
qint64 bodyStart(const store::Blob& raw, qint64 headerSize);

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
// Only the start of a long text is decoded (kTextBytes, kHtmlBytes); `cut` tells whether there was more.
TextContent textContent(GMimePart* part, bool* cut = nullptr);
QString decodeTextContent(TextContent content);

// A text part decoded to text with CR LF line ends; HTML is reduced to plain text. Only its start when long.
QString text(GMimePart* part);

// Writes a leaf to `fd` as the file it stands for: a part's content with the transfer encoding undone,
// a message part's whole message. False with errno set when the file could not be written.
bool writeLeaf(GMimeObject* leaf, int fd);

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
