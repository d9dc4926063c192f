#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace maillib {

// A fetched message as the client sees it: header fields decoded to text, and the body.
struct DecodedMail {
    QString subject, date, from;  // decoded from RFC 2047, no CR/LF (unfolded)
    QString header;               // the raw header block as text
    QString body;                 // single-part text mail: its decoded text; multipart: the raw MIME body as text
    bool multipart = false;
};

// Turns raw RFC 5322 bytes into text. GMime parses the structure; Japanese charsets and
// encoded words are decoded here, because GMime gets Windows-made Japanese mail wrong.
class MimeDecoder {
public:
    static DecodedMail decode(const QByteArray& raw);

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
    struct Result {
        int status = 0;  // 1 saved at least one file, -5 a file cannot be written, -6 partial set incomplete
        DecodedMail mail;
        QStringList savedFiles;  // absolute paths of the files written
        QString error;           // names the path and the reason when status is -5
    };

    // Saves every attachment of `raw` into `folder`. mail.body = the first text part
    // (text/plain preferred, else text/html reduced to plain text), decoded.
    Result extract(const QByteArray& raw, const QString& folder);

    // A safe base name for an attachment from a decoded, untrusted name: no path, no control
    // characters, no leading dot; empty when nothing usable is left.
    static QString safeFileName(const QString& name);

private:
    struct PartialSet {
        int total = 0;                      // 0 until the part that names the total arrives
        std::map<int, QByteArray> parts;    // number -> the raw message of that part
        quint64 lastSeen = 0;               // for dropping the stalest set when memory runs short
    };
    Result extractPartial(const QByteArray& raw, const QString& folder, const QByteArray& id, int number, int total);
    void forgetStaleSets();

    std::map<QByteArray, PartialSet> partials_;  // by the id of the set
    quint64 clock_ = 0;
};

}  // namespace maillib
