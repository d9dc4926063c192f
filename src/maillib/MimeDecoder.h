#pragma once
#include "store/Blob.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace maillib {

// A fetched message as the client sees it: header fields decoded to text, and the body.
struct DecodedMail {
    QString subject, date, from;  // decoded from RFC 2047, no CR/LF (unfolded)
    QString header;               // the raw header block as text
    QString body;                 // single-part text mail: its decoded text; multipart: the raw MIME body as text
    bool multipart = false;
    // The body's code page 932 bytes (store::Cp932::encode of the body cut at a NUL), when they were made
    // beside the decoding (on the decode thread); empty otherwise.
    QByteArray bodyCp932;
};

// Turns raw RFC 5322 bytes into text. GMime parses the structure; Japanese charsets and
// encoded words are decoded here, because GMime gets Windows-made Japanese mail wrong.
class MimeDecoder {
public:
    static DecodedMail decode(const QByteArray& raw);
    // The same for a message in memory or in a file (one in a file is not read into memory whole). Only
    // the start of a long text is decoded: more than a record holds. A mail of one text/plain part with a
    // plain header is read without the MIME parser (decodePlainText); every other mail goes through it.
    static DecodedMail decode(const store::Blob& raw);
    // The plain road: the same decoding as decodeWithParser gives, for a mail in memory whose header lines are
    // all fields, whose Content-Type is text/plain (or absent) with plain parameters and whose transfer
    // encoding is 7bit, 8bit, binary, or base64 or quoted-printable written plainly; nullopt for any other mail.
    static std::optional<DecodedMail> decodePlainText(const store::Blob& raw);
    // The parser's road, which decode() takes for every mail the plain road does not read.
    static DecodedMail decodeWithParser(const store::Blob& raw);

    // An unstructured header value (folded or not) with RFC 2047 words, raw JIS or 8-bit bytes.
    static QString decodeHeaderText(const QByteArray& value);

    // Bytes in the named MIME charset to text; unknown or empty charsets are guessed
    // (UTF-8, else CP932). Undecodable bytes become U+FFFD, never nothing.
    static QString decodeText(const QByteArray& bytes, const QByteArray& charset);

    // Bytes that are mostly ASCII (a raw header or MIME body) to text without losing any:
    // valid UTF-8 as UTF-8, otherwise CP932, with ISO-2022-JP runs decoded.
    static QString rawToText(const QByteArray& bytes);
};

// Saves the attachments of messages into a folder. One instance per library instance: it keeps
// the message/partial parts seen so far, so that the last part of a set completes the message.
class AttachmentExtractor {
public:
    enum Status {
        Saved = 1,         // at least one file written
        Undecodable = -5,  // a part could not be decoded (the rest was saved)
        Incomplete = -6,   // a piece of a split message whose set is not complete yet
        NotWritten = -7,   // a file could not be written: nothing of this message was kept
    };
    struct Result {
        int status = 0;
        DecodedMail mail;
        QStringList savedFiles;  // absolute paths of the files written
        QString error;           // names the path and the reason when status is negative
    };

    // Saves every attachment of `raw` into `folder`. mail.body = every text part of the message
    // (for an alternative, the plain text one; HTML reduced to plain text), decoded and joined by a
    // separator line. Whatever lies deeper than the nesting limit is saved as one file of raw text.
    Result extract(const QByteArray& raw, const QString& folder);
    // The same for a message in memory or in a file; the files are written straight from the message.
    Result extract(const store::Blob& raw, const QString& folder);
    // The mail as extract() makes it (every text part in its body) without saving anything; for the
    // start of a message whose end is missing.
    static DecodedMail textOnly(const QByteArray& raw);
    static DecodedMail textOnly(const store::Blob& raw);
    // Saves a whole message as a file of its own in `folder` ("<subject>.eml", else "message.eml", never
    // replacing a file), flushed to disk. Returns its path, or an empty string with `error` set.
    static QString saveWhole(const store::Blob& raw, const QString& folder, const QString& subject, QString* error);

    // Where pieces of split messages are kept between runs, so that a later run can complete a set;
    // empty (the default): in memory only.
    void setPartialFolder(const QString& folder);

    // A safe base name for an attachment from a decoded, untrusted name: no path, no control
    // characters, no leading dot; empty when nothing usable is left.
    static QString safeFileName(const QString& name);

private:
    struct PartialSet {
        int total = 0;                    // 0 until the part that names the total arrives
        std::map<int, QByteArray> parts;  // number -> the raw message of that part (the first copy)
        quint64 lastSeen = 0;             // for dropping the stalest set when memory runs short
    };
    Result extractPartial(const QByteArray& raw, const QString& folder, const QByteArray& id, int number, int total);
    void forgetStaleSets();
    void loadStoredParts(const QByteArray& id, PartialSet& set) const;
    void storePart(const QByteArray& id, int number, int total, const QByteArray& raw) const;
    void forgetStoredSet(const QByteArray& id) const;
    void pruneStoredParts() const;

    std::map<QByteArray, PartialSet> partials_;  // by the id of the set
    quint64 clock_ = 0;
    QString partialFolder_;
};

}  // namespace maillib
