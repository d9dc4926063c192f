#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "maillib/SmtpSender.h"

class QFile;

namespace maillib {

// Turns an OutgoingMail into the bytes of an Internet message (CR LF line ends) and the list
// of envelope recipients. Text goes out as ISO-2022-JP when every character fits the Windows
// flavour of it (CP932, NEC row 13 included), otherwise as UTF-8. No network needed.
// Attachments need not sit in memory: buildStreamed() leaves each file's base64 body to be made while
// the message is read (MessageReader), so a send holds the headers and text, never the files.
class MessageBuilder {
public:
    // One stretch of the message: bytes held here, or a file whose base64 goes out in lines of 76
    // characters, read from the file when the message is read.
    struct Piece {
        QByteArray bytes;
        QString file;         // non-empty: the base64 of this file's first fileSize bytes
        qint64 fileSize = 0;  // the file's size when the message was built
    };

    struct Built {
        QByteArray bytes;        // the whole message (build() only)
        QList<Piece> pieces;     // the message in order, files by reference
        qint64 size = 0;         // bytes of the whole message
        QStringList recipients;  // bare addresses for RCPT TO
        QString sender;          // bare address for MAIL FROM
        QString messageId;       // without angle brackets
        QString error;           // non-empty: nothing to send
    };

    // Fixed values instead of the clock and random ones, so tests can compare bytes.
    struct Overrides {
        QDateTime date;
        QString messageId;
        QByteArray boundary;
    };

    // The whole message in `bytes`.
    static Built build(const OutgoingMail& mail);
    static Built build(const OutgoingMail& mail, const Overrides& overrides);
    // The same message as pieces, the attachments left in their files (checked readable here).
    static Built buildStreamed(const OutgoingMail& mail);
    static Built buildStreamed(const OutgoingMail& mail, const Overrides& overrides);
};

// Reads a built message from its start, making each file's base64 as it goes, a block at a time.
class MessageReader {
public:
    explicit MessageReader(const MessageBuilder::Built& built);
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    // Up to `max` bytes into `to`; 0 at the end; -1 when an attachment could not be read whole (error()).
    qint64 read(char* to, qint64 max);
    QString error() const { return error_; }

private:
    bool fillEncoded(const MessageBuilder::Piece& piece);

    QList<MessageBuilder::Piece> pieces_;
    qsizetype piece_ = 0;
    qint64 offset_ = 0;  // in the piece's bytes, or in encoded_ for a file
    std::unique_ptr<QFile> file_;
    qint64 fileRead_ = 0;
    QByteArray encoded_;  // the current block of the file as base64 lines
    QString error_;
};

}  // namespace maillib
