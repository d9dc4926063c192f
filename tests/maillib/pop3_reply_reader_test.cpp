/*
 * These tests cover the POP3 reply reader, a push parser that takes bytes as they arrive and
 * answers NeedMore, Done or Failed. A reply is started with begin(multiLine) and fed with feed()
 * until it leaves NeedMore; its result is then read through ok(), statusLine(), statusText() and
 * takeBody(). The tests check that the results do not depend on where reads split the stream, that
 * dot-stuffing and the terminator line are undone, that bytes past one reply are kept for the next
 * begin(), and that oversize bodies and malformed status lines end in a lasting Failed.
 */
#include "maillib/Pop3ReplyReader.h"

#include <gtest/gtest.h>

using maillib::Pop3ReplyReader;
using State = Pop3ReplyReader::State;

namespace {

// This records the reader's results after the first reply, so a case can compare all four at once.
struct ParsedReply {
    State state;
    bool ok;
    QByteArray status;
    QByteArray body;
};

// Feeds the stream in pieces of `chunk` bytes (0 = all at once) and reports the first reply.
ParsedReply parse(const QByteArray& stream, bool multiLine, qsizetype chunk, qsizetype maxBody = 1 << 20) {
    Pop3ReplyReader reader(maxBody);
    reader.begin(multiLine);
    State state = State::NeedMore;
    // A chunk of 0 means a single piece holding the whole stream; qMax keeps the step from being
    // 0.
    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(stream.size(), 1);
    // Feeding stops once the reader leaves NeedMore, and the last piece is cut to what remains.
    // For example, 7-byte chunks of an 11-byte stream are fed as 7 bytes, then 4.
    for (qsizetype i = 0; i < stream.size() && state == State::NeedMore; i += step)
        state = reader.feed(QByteArrayView(stream.constData() + i, qMin(step, stream.size() - i)));
    return {state, reader.ok(), reader.statusLine(), reader.takeBody()};
}

}  // namespace

// Each case runs whole and in 1, 2, 3 and 7 byte pieces, so a CRLF, a stuffed dot or the
// terminator split across reads must still give the same result.
TEST(Pop3ReplyReader, ParsesRepliesTheSameWhateverTheReadBoundaries) {
    struct Case {
        const char* name;
        QByteArray stream;
        bool multiLine;
        State state;
        bool ok;
        QByteArray status;
        QByteArray body;
    } cases[] = {
        {"single ok", "+OK 2 320\r\n", false, State::Done, true, "+OK 2 320", ""},
        {"single err", "-ERR [AUTH] Authentication failed.\r\n", false, State::Done, false,
         "-ERR [AUTH] Authentication failed.", ""},
        {"err ends a multi-line reply at once", "-ERR no such message\r\n", true, State::Done, false,
         "-ERR no such message", ""},
        {"multi-line with stuffed dots", "+OK\r\nSubject: a\r\n\r\n..hidden\r\n.x\r\n...\r\nend\r\n.\r\n", true,
         State::Done, true, "+OK", "Subject: a\r\n\r\n.hidden\r\nx\r\n..\r\nend\r\n"},
        {"empty body", "+OK 0 messages\r\n.\r\n", true, State::Done, true, "+OK 0 messages", ""},
        {"bare LF line ends", "+OK\nline\n..dot\n.\n", true, State::Done, true, "+OK", "line\n.dot\n"},
        {"dot CR without LF is content", "+OK\r\n.\rX\r\n.\r\n", true, State::Done, true, "+OK", "\rX\r\n"},
        {"a terminator inside a line is content", "+OK\r\nab.\r\n.\r\n", true, State::Done, true, "+OK", "ab.\r\n"},
        {"unfinished body", "+OK\r\nSubject: half", true, State::NeedMore, true, "+OK", "Subject: half"},
        {"no status yet", "+OK rea", false, State::NeedMore, false, "", ""},
        {"garbage status", "HTTP/1.1 400 Bad Request\r\n", false, State::Failed, false, "", ""},
        {"binary status", QByteArray("\x00\xff\x10\r\n", 5), false, State::Failed, false, "", ""},
        {"status without line end past the limit", QByteArray(5000, 'A'), false, State::Failed, false, "", ""},
    };
    for (const Case& c : cases) {
        for (qsizetype chunk : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
            const ParsedReply p = parse(c.stream, c.multiLine, chunk);
            EXPECT_EQ(p.state, c.state);
            // After Failed nothing is promised about the status or body, so those checks are
            // skipped.
            if (c.state == State::Failed) continue;
            EXPECT_EQ(p.ok, c.ok);
            EXPECT_EQ(p.status, c.status);
            EXPECT_EQ(p.body, c.body);
        }
    }
}

TEST(Pop3ReplyReader, StatusTextAndErrorsAreReadable) {
    Pop3ReplyReader reader;
    reader.begin(false);
    ASSERT_EQ(reader.feed("+OK 3 1200\r\n"), State::Done);
    EXPECT_EQ(reader.statusText(), "3 1200");

    reader.begin(false);
    // statusText drops the +OK or -ERR marker and the surrounding spaces, so "-ERR  nope " gives
    // "nope".
    ASSERT_EQ(reader.feed("-ERR  nope \r\n"), State::Done);
    EXPECT_EQ(reader.statusText(), "nope");

    Pop3ReplyReader garbage;
    garbage.begin(false);
    ASSERT_EQ(garbage.feed(QByteArray("<html>\x01\x02\r\n", 10)), State::Failed);
    // The error text quotes the start of the bad line with its control bytes shown as '?'.
    EXPECT_TRUE(garbage.error().contains(QStringLiteral("<html>??"))) << garbage.error().toStdString();
    // A failed reader stays failed: the session behind it is out of step with the server.
    EXPECT_EQ(garbage.feed("+OK\r\n"), State::Failed);
}

TEST(Pop3ReplyReader, KeepsBytesOfTheNextReplyForTheNextCommand) {
    Pop3ReplyReader reader;
    reader.begin(true);
    // One feed holds a whole multi-line reply, the next status line and part of a third reply;
    // Done refers to the first.
    ASSERT_EQ(reader.feed("+OK\r\nbody\r\n.\r\n+OK deleted\r\n-ERR second"), State::Done);
    EXPECT_EQ(reader.takeBody(), "body\r\n");
    reader.begin(false);
    // An empty feed finishes the second reply from bytes kept over from the earlier feed.
    ASSERT_EQ(reader.feed({}), State::Done);
    EXPECT_EQ(reader.statusLine(), "+OK deleted");
    reader.begin(false);
    // The kept "-ERR second" has no line end yet, so the third reply waits until CRLF arrives.
    EXPECT_EQ(reader.feed({}), State::NeedMore);
    EXPECT_EQ(reader.feed("\r\n"), State::Done);
    EXPECT_FALSE(reader.ok());
}

TEST(Pop3ReplyReader, RefusesABodyOverItsLimitAndAcceptsOneAtIt) {
    // 100 lines of 99 bytes plus CRLF make 10100 body bytes. A limit of 10100 therefore accepts
    // the body and 10099 refuses it, whether the stream is fed at once or in 4096-byte reads.
    const QByteArray line(99, 'x');
    QByteArray stream = "+OK\r\n";
    for (int i = 0; i < 100; ++i) stream += line + "\r\n";  // 10100 bytes of body
    stream += ".\r\n";
    EXPECT_EQ(parse(stream, true, 0, 10100).state, State::Done);
    EXPECT_EQ(parse(stream, true, 0, 10099).state, State::Failed);
    EXPECT_EQ(parse(stream, true, 4096, 10099).state, State::Failed);
}

TEST(Pop3ReplyReader, ALongLineWithoutLineEndsInABodyIsFine) {
    // One 3 MB line fed in 64 KB reads: no quadratic rescans, no spurious failure.
    QByteArray stream = "+OK\r\n" + QByteArray(3 << 20, 'y') + "\r\n.\r\n";
    const ParsedReply p = parse(stream, true, 65536, 8 << 20);
    ASSERT_EQ(p.state, State::Done);
    // The body keeps the line's own CRLF, hence 3 MiB + 2.
    EXPECT_EQ(p.body.size(), (3 << 20) + 2);
}
