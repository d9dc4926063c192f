#pragma once
#include "store/Blob.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>

// Mailbox files in the mboxrd flavour: each message starts with a "From " separator line and ends with an
// empty line; a body line that starts with "From ", after any number of ">", gets one more ">" in front.
namespace tools::mbox {

// "From SENDER Sun Dec 13 20:45:26 2026" and its line end; SENDER is "MAILER-DAEMON" when empty.
QByteArray separatorLine(const QString& sender, const QDateTime& when);

// Text as the lines of a message body: UTF-8, LF line ends (CR LF and lone CR become LF), quoted, ended by
// one LF.
QByteArray quotedBody(const QString& text);

// Where one message lies in a file: the bytes after its separator line, without the empty line that ends it.
struct Span {
    qint64 begin = 0;
    qint64 end = 0;
    int line = 0;  // of the separator, 1-based
};

struct Scan {
    QList<Span> messages;
    QString error;  // non-empty: the file is not a well-formed mailbox file (no message may be taken from it)
};

// Reads the whole file, line by line, and checks its shape: it starts with a separator line, every message
// has a header (fields and their continuation lines up to the first empty line) and none is larger than
// maxMessageBytes. A separator is a line "From SENDER DATE" (a time and a four-digit year in the date) at the
// start of the file or after an empty line; any other line stays in its message.
Scan scan(QIODevice& file, qint64 maxMessageBytes);

// One message's bytes as a server hands them over: quoting undone, every line ended by CR LF.
QByteArray unquotedMessage(const QByteArray& bytes);
// The same for the message at `span` of `file`, read in pieces and appended to `out` (a file-backed blob
// for a large message), so that the message is never whole in memory. Empty text on success, else why not.
QString unquoteInto(QIODevice& file, const Span& span, store::Blob& out);

}  // namespace tools::mbox
