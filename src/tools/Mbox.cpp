/*
 * Reads and writes mbox files. scan walks a file line by line and returns the byte span of each
 * message, or the first reason the file is malformed. unquotedMessage and unquoteInto turn one
 * span back into a message with CRLF line ends and one '>' taken from each quoted "From " line.
 * separatorLine and quotedBody produce the export side, and quoteDepth is the one rule both sides
 * share for which lines the quoting touches.
 */
#include "tools/Mbox.h"

#include <QRegularExpression>

namespace tools::mbox {

namespace {

const QRegularExpression& separatorPattern() {
    // "From ", a token without spaces, then spaces; the lookaheads also require a time such as
    // 9:05 and a four-digit number later on the line, so "From a@b Sat Jan  1 09:05:00 2000"
    // matches and "From here on" does not.
    static const QRegularExpression re(QStringLiteral(R"(^From \S+ +(?=.*\b\d{1,2}:\d\d\b)(?=.*\b\d{4}\b))"));
    return re;
}

// Latin-1 maps each byte to one character, so a line of any bytes can be matched; the startsWith
// test spares the regex for most lines.
bool isSeparator(const QByteArray& line) {
    return line.startsWith("From ") && separatorPattern().match(QString::fromLatin1(line)).hasMatch();
}

// ">From ", ">>From " …: the lines the quoting touches.
qsizetype quoteDepth(QByteArrayView line) {
    // Returns the count of leading '>' before "From ", or -1: "From x" gives 0, ">>From x" gives
    // 2, ">x" gives -1.
    qsizetype i = 0;
    while (i < line.size() && line[i] == '>') ++i;
    return line.sliced(i).startsWith("From ") ? i : -1;
}

QByteArray withoutLineEnd(QByteArray line) {
    // One LF and then one CR are dropped, so "a\r\n", "a\n" and "a\r" all become "a".
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

// "Name: value": a field name of printable ASCII other than ":" and space, then ":".
bool isFieldLine(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    // A line without ':' and one that starts with it, such as ": x", are not fields.
    if (colon <= 0) return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const unsigned char c = uchar(line[i]);
        if (c < 33 || c > 126) return false;
    }
    return true;
}

}  // namespace

QByteArray separatorLine(const QString& sender, const QDateTime& when) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid time falls back to the epoch, giving "Thu Jan  1 00:00:00 1970"; the time is
    // always written in UTC.
    const QDateTime utc = (when.isValid() ? when : QDateTime::fromSecsSinceEpoch(0, Qt::UTC)).toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    QByteArray who = sender.toLatin1();
    // A space would split the separator into the wrong fields, so such a sender, like an empty
    // one, becomes MAILER-DAEMON.
    if (sender.isEmpty() || who.contains(' ')) who = "MAILER-DAEMON";
    // dayOfWeek counts Monday as 1, hence the -1; %2d pads the day with a space, as in "Jan  1".
    return "From " + who + ' ' +
           QString::asprintf("%s %s %2d %02d:%02d:%02d %04d", days[d.dayOfWeek() - 1], months[d.month() - 1], d.day(),
                             t.hour(), t.minute(), t.second(), d.year())
               .toLatin1() +
           '\n';
}

QByteArray quotedBody(const QString& text) {
    QString lf = text;
    // CRLF is replaced first so it becomes one LF; a lone CR left after that also ends a line.
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lf.replace(u'\r', u'\n');
    QByteArray out;
    out.reserve(lf.size() * 3 + 16);
    for (const QByteArray& line : lf.toUtf8().split('\n')) {
        // Each line quoteDepth accepts gets one more '>', ">From " included, so unquoting, which
        // removes exactly one, restores it.
        if (quoteDepth(line) >= 0) out += '>';
        out += line;
        out += '\n';
    }
    // split() gave one empty piece after a final line end: that line end is already written.
    if (lf.endsWith(u'\n')) out.chop(1);
    return out;
}

Scan scan(QIODevice& file, qint64 maxMessageBytes) {
    Scan result;
    const auto fail = [&result](const QString& text) {
        result.messages.clear();
        result.error = text;
        return result;
    };
    // pos is the offset after the current line, lineStart the offset of its start, previousStart
    // that of the line before; spans are built from these.
    qint64 pos = 0, lineStart = 0, previousStart = 0;
    bool previousEmpty = true;  // the start of the file counts as one
    bool inHeader = false;
    int headerLines = 0, lineNo = 0;
    Span current;
    bool open = false;
    QByteArray lastRaw;             // the file's last line as read
    bool emptyBeforeLast = false;   // the line before it was empty (or it is the first)
    // Ends the open message at `end` and refuses it if it has no header field or is longer than
    // maxMessageBytes; with nothing open it succeeds.
    const auto close = [&](qint64 end) -> bool {
        if (!open) return true;
        current.end = end;
        const int n = int(result.messages.size()) + 1;
        if (headerLines == 0) {
            result.error = QStringLiteral("message %1 (line %2) has no header").arg(n).arg(current.line);
            return false;
        }
        if (current.end - current.begin > maxMessageBytes) {
            result.error = QStringLiteral("message %1 (line %2) is larger than %3 bytes")
                               .arg(n)
                               .arg(current.line)
                               .arg(maxMessageBytes);
            return false;
        }
        result.messages << current;
        return true;
    };
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        // An empty result before the end is a read error, since even an empty line reads as its
        // line end.
        if (raw.isEmpty()) {
            if (file.atEnd()) break;
            return fail(QStringLiteral("cannot read line %1: %2").arg(lineNo + 1).arg(file.errorString()));
        }
        ++lineNo;
        lastRaw = raw;
        emptyBeforeLast = previousEmpty;
        lineStart = pos;
        pos += raw.size();
        const QByteArray line = withoutLineEnd(raw);
        // A separator counts only after an empty line or as the first line; a "From " line
        // anywhere else stays in the body.
        if (previousEmpty && isSeparator(line)) {
            // The empty line before a separator ends the message before it.
            if (!close(lineNo > 1 ? previousStart : lineStart)) return fail(result.error);
            // The span starts after the separator line, which is not part of the message; line
            // keeps its number for error texts.
            current = Span{pos, pos, lineNo};
            open = true;
            inHeader = true;
            headerLines = 0;
        } else if (!open) {
            // Any line before the first separator, an empty first line included, means the file
            // does not start with a message.
            return fail(QStringLiteral("not a mailbox file: line 1 is not a \"From \" line starting a message"));
        } else if (inHeader) {
            // The first empty line ends the header; body lines are not checked.
            if (line.isEmpty()) {
                inHeader = false;
            } else if (line[0] == ' ' || line[0] == '\t') {
                // A folded line continues the field before it and adds no header line.
                if (headerLines == 0)
                    return fail(QStringLiteral("message %1 (line %2): the header starts with a continuation line")
                                    .arg(result.messages.size() + 1)
                                    .arg(lineNo));
            } else if (isFieldLine(line)) {
                ++headerLines;
            } else {
                return fail(QStringLiteral("message %1 (line %2): \"%3\" is not a header field")
                                .arg(result.messages.size() + 1)
                                .arg(lineNo)
                                .arg(QString::fromUtf8(line.left(60))));
            }
        }
        previousEmpty = line.isEmpty();
        previousStart = lineStart;
    }
    if (!open) return fail(QStringLiteral("not a mailbox file: it holds no message"));
    // A file cut off inside the separator line of a next message: the fragment would end up in the body of
    // the message before it.
    const QByteArray last = withoutLineEnd(lastRaw);
    // cutLine catches a last line without LF that is a prefix of "From ", such as "Fr".
    const bool cutLine = !lastRaw.endsWith('\n') && !last.isEmpty() && QByteArray("From ").startsWith(last);
    if (emptyBeforeLast && !isSeparator(last) && (last.startsWith("From ") || cutLine))
        return fail(QStringLiteral("line %1: the file ends inside a \"From \" line (\"%2\"); it looks cut off")
                        .arg(lineNo)
                        .arg(QString::fromUtf8(last.left(60))));
    // The empty line ending the last message is left out of its span, as for messages ended by a
    // separator.
    if (!close(previousEmpty ? previousStart : pos)) return fail(result.error);
    return result;
}

QByteArray unquotedMessage(const QByteArray& bytes) {
    QByteArray out;
    // The extra thirty-second leaves room for LF ends growing into CRLF.
    out.reserve(bytes.size() + bytes.size() / 32 + 2);
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        const bool ended = nl >= 0;
        if (!ended) nl = bytes.size();
        qsizetype len = nl - start;
        if (len > 0 && bytes[start + len - 1] == '\r') --len;
        const QByteArray line = QByteArray::fromRawData(bytes.constData() + start, len);
        // A quoted line loses one '>'; only a line that had a LF gets CRLF back, so a last line
        // without one is copied bare.
        out += quoteDepth(line) > 0 ? line.mid(1) : line;
        if (ended) out += "\r\n";
        start = nl + 1;
    }
    return out;
}

QString unquoteInto(QIODevice& file, const Span& span, store::Blob& out) {
    constexpr qint64 kPiece = 64 * 1024;       // what one read takes at most
    constexpr qsizetype kBuffer = 1024 * 1024;  // what is gathered before it goes to `out`
    // Gives the same bytes as unquotedMessage but reads the span in pieces of at most 64 KiB and
    // appends to out about every 1 MiB, so a large message is never whole in memory.
    if (!file.seek(span.begin)) return file.errorString();
    QByteArray buffer;
    buffer.reserve(kBuffer + kPiece + 2);
    const auto flush = [&]() -> QString {
        if (auto added = out.append(buffer); !added) return added.error().message();
        buffer.clear();
        return QString();
    };
    // One line buffer for the whole span: readLine(qint64) would allocate a piece's size for every line.
    QByteArray line(kPiece + 2, Qt::Uninitialized);
    bool atLineStart = true;
    bool heldCr = false;  // a CR that ended a piece: a line end if a LF follows, else a byte of the line
    for (qint64 left = span.end - span.begin; left > 0;) {
        // readLine stops at a LF or after max-1 bytes, so it never reads past span.end; a line
        // longer than kPiece arrives in several pieces.
        const qint64 read = file.readLine(line.data(), std::min(kPiece, left) + 1);
        if (read <= 0) return file.errorString().isEmpty() ? QStringLiteral("short read") : file.errorString();
        QByteArrayView piece(line.constData(), read);
        left -= piece.size();
        const bool ended = piece.endsWith('\n');
        if (heldCr) {
            // The held CR is written back unless this piece is only the LF that completes a CRLF
            // split between pieces.
            if (!(ended && piece.size() == 1)) buffer += '\r';
            heldCr = false;
        }
        if (ended) {
            piece.chop(1);
            if (piece.endsWith('\r')) piece.chop(1);
        } else if (piece.endsWith('\r')) {
            piece.chop(1);
            heldCr = true;
        }
        // Only a piece that begins a line is unquoted; a later piece of a long line starting with
        // ">From " stays as it is.
        buffer += atLineStart && quoteDepth(piece) > 0 ? piece.sliced(1) : piece;
        if (ended) buffer += "\r\n";
        atLineStart = ended;
        if (buffer.size() >= kBuffer)
            if (const QString failed = flush(); !failed.isEmpty()) return failed;
    }
    // An empty string means success; on a failed append out may already hold part of the message.
    return flush();  // a CR that ends the message is dropped, as unquotedMessage drops it
}

}  // namespace tools::mbox
