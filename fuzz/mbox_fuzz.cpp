// Feeds arbitrary bytes to the mailbox-file reader of the import command, as a hostile or damaged mbox file,
// and the same bytes as the text of one message through the writer of the export command and back.
#include "tools/Mbox.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition) abort();
}

// Every line of a message as handed on ends in CR LF, and no other LF remains.
bool endsEveryLineWithCrLf(const QByteArray& bytes) {
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1))
        if (i == 0 || bytes[i - 1] != '\r') return false;
    return true;
}

void checkScan(const QByteArray& input, qint64 maxMessageBytes) {
    QBuffer file;
    file.setData(input);
    require(file.open(QIODevice::ReadOnly));
    const tools::mbox::Scan scan = tools::mbox::scan(file, maxMessageBytes);
    if (!scan.error.isEmpty()) {
        require(scan.messages.isEmpty());  // a refused file gives no message at all
        return;
    }
    require(!scan.messages.isEmpty());
    qint64 previousEnd = 0;
    int previousLine = 0;
    for (const tools::mbox::Span& span : scan.messages) {
        require(span.begin >= previousEnd && span.begin <= span.end && span.end <= input.size());
        require(span.line > previousLine);
        require(span.end - span.begin <= maxMessageBytes);
        previousEnd = span.end;
        previousLine = span.line;
        // The message read in pieces from the file is the message unquoted in memory.
        const QByteArray inMemory = tools::mbox::unquotedMessage(input.mid(span.begin, span.end - span.begin));
        require(endsEveryLineWithCrLf(inMemory));
        store::Blob streamed;
        require(tools::mbox::unquoteInto(file, span, streamed).isEmpty());
        require(streamed.bytes() == inMemory);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    checkScan(input, qint64(1) << 24);
    checkScan(input, 64);  // the size limit on every message

    // The input as the body text of one exported message reads back as exactly one message with that text.
    const QString text = QString::fromUtf8(input);
    const QByteArray file = tools::mbox::separatorLine(QStringLiteral("taro@example.jp"),
                                                       QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)) +
                            "Subject: x\n\n" + tools::mbox::quotedBody(text) + '\n';
    QBuffer buffer;
    buffer.setData(file);
    require(buffer.open(QIODevice::ReadOnly));
    const tools::mbox::Scan scan = tools::mbox::scan(buffer, qint64(1) << 26);
    require(scan.error.isEmpty() && scan.messages.size() == 1);
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lf.replace(u'\r', u'\n');
    if (!lf.endsWith(u'\n')) lf += u'\n';
    const QByteArray expected = "Subject: x\r\n\r\n" + lf.toUtf8().replace("\n", "\r\n");
    const tools::mbox::Span& span = scan.messages.first();
    require(tools::mbox::unquotedMessage(file.mid(span.begin, span.end - span.begin)) == expected);
    return 0;
}
