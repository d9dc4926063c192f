// The mailbox-file format on its own: which lines separate messages, what makes a file malformed, and the
// quoting of "From " lines both ways.
#include "tools/Mbox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

using namespace tools;

namespace {

mbox::Scan scanOf(const QByteArray& bytes, qint64 max = 1 << 20) {
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    return mbox::scan(b, max);
}

QByteArray messageAt(const QByteArray& file, const mbox::Span& s) { return file.mid(s.begin, s.end - s.begin); }

}  // namespace

TEST(Mbox, SplitsAtSeparatorLinesOnlyAfterAnEmptyLineAndDropsTheEmptyLineThatEndsAMessage) {
    const QByteArray file =
        "From a@example.jp Sun Dec 13 20:45:26 2026\n"
        "Subject: one\n"
        "\n"
        "hello\n"
        "From me, see you at 10:00 in 2026\n"  // no empty line before: body text
        "\n"
        "From the team\n"  // after an empty line, but no date: body text
        "\n"
        "From MAILER-DAEMON Mon Dec 14 01:02:03 2026\r\n"
        "Subject: two\r\n"
        "\r\n"
        "body\r\n"
        "\r\n"
        "\r\n"
        "From - Tue Dec 15 01:02:03 2026\n"
        "Subject: three\n";  // no body, no final empty line
    const mbox::Scan s = scanOf(file);
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    ASSERT_EQ(s.messages.size(), 3);
    EXPECT_EQ(messageAt(file, s.messages[0]),
              "Subject: one\n\nhello\nFrom me, see you at 10:00 in 2026\n\nFrom the team\n");
    EXPECT_EQ(messageAt(file, s.messages[1]), "Subject: two\r\n\r\nbody\r\n\r\n");
    EXPECT_EQ(messageAt(file, s.messages[2]), "Subject: three\n");
    EXPECT_EQ(s.messages[1].line, 9);
}

TEST(Mbox, RefusesMalformedFilesNamingTheMessageAndLine) {
    const QByteArray good = "From a@b Sun Dec 13 20:45:26 2026\nSubject: ok\n\nbody\n\n";
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"empty file", "", "holds no message"},
        {"a single mail, not a mailbox file", "From: a@b\nSubject: x\n\nbody\n", "line 1 is not a \"From \" line"},
        {"blank lines before the first separator", "\n" + good, "line 1 is not"},
        {"second message without a header", good + "From a@b Sun Dec 13 20:45:26 2026\n\nbody\n",
         "message 2 (line 6) has no header"},
        {"text where a header field belongs",
         good + "From a@b Sun Dec 13 20:45:26 2026\nSubject: x\nthis is no field\n\nbody\n" + good,
         "message 2 (line 8): \"this is no field\" is not a header field"},
        {"header starting with a continuation", good + "From a@b Sun Dec 13 20:45:26 2026\n folded\n\nx\n",
         "message 2 (line 7): the header starts with a continuation line"},
        {"separator at the very end", good + "From a@b Sun Dec 13 20:45:26 2026\n", "message 2 (line 6) has no header"},
        {"a message over the size limit",
         "From a@b Sun Dec 13 20:45:26 2026\nSubject: x\n\n" + QByteArray(300, 'x') + "\n",
         "message 1 (line 1) is larger than 200 bytes"},
    };
    for (const Case& c : cases) {
        const mbox::Scan s = scanOf(c.bytes, 200);
        EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.error))) << c.what << ": " << s.error.toStdString();
        EXPECT_TRUE(s.messages.isEmpty()) << c.what;
    }
    EXPECT_TRUE(scanOf(good + good).error.isEmpty());
}

TEST(Mbox, QuotingOfFromLinesRoundTripsAtEveryDepth) {
    const QString body = QStringLiteral("From the start\r\n>From once\r\n>>From twice\r\nFromage\r\n> From not\r\nend");
    const QByteArray quoted = mbox::quotedBody(body);
    EXPECT_EQ(quoted, ">From the start\n>>From once\n>>>From twice\nFromage\n> From not\nend\n");
    // Read back as a message: one ">" less on the quoted lines, CR LF line ends.
    EXPECT_EQ(mbox::unquotedMessage(quoted),
              "From the start\r\n>From once\r\n>>From twice\r\nFromage\r\n> From not\r\nend\r\n");
    EXPECT_EQ(mbox::quotedBody(QStringLiteral("a\rb\n")), "a\nb\n");
    EXPECT_EQ(mbox::unquotedMessage("no end"), "no end");
}

TEST(Mbox, SeparatorLineNamesTheSenderAndTheTimeInUtc) {
    const QDateTime jst = QDateTime::fromString(QStringLiteral("Mon, 14 Dec 2026 05:45:26 +0900"), Qt::RFC2822Date);
    EXPECT_EQ(mbox::separatorLine(QStringLiteral("taro@example.jp"), jst),
              "From taro@example.jp Sun Dec 13 20:45:26 2026\n");
    EXPECT_EQ(mbox::separatorLine(QString(), QDateTime()), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n");
    // Whatever it writes, its own scanner takes as a separator.
    const QByteArray file = mbox::separatorLine(QString(), QDateTime()) + "Subject: x\n\n";
    EXPECT_EQ(scanOf(file).messages.size(), 1);
}

// Read in pieces into a blob (the path of large messages), a message comes out byte for byte as it does
// whole: quoting undone only at line starts, CR LF and LF line ends, CRs that fall on a piece's end.
TEST(Mbox, UnquotingInPiecesGivesTheSameBytesAsWhole) {
    const QByteArray longLine(64 * 1024 - 1, 'a');  // its CR ends a piece of the reader
    const QList<QByteArray> messages = {
        "Subject: s\n\n>From here\n>>From there\nFrom not quoted\n  >From indented\nlast",
        "Subject: s\r\n\r\nCR LF lines\r\n>From x\r\nlone\rCR\r\n",
        "Subject: s\n\n" + longLine + "\r\n>From after a long line\n" + longLine + "\rX\n" + longLine + ">From\n",
        "Subject: s\n\n" + QByteArray(200 * 1024, 'b') + "\n>From y\n" + QByteArray(3 * 1024 * 1024, 'c') + "\r",
        "Subject: s\n\nends with a CR\r",
    };
    QTemporaryDir dir;
    for (const QByteArray& message : messages) {
        SCOPED_TRACE(message.left(40).toStdString());
        const QByteArray file = "junk before\n" + message + "\njunk after";
        QByteArray copy = file;
        QBuffer b(&copy);
        b.open(QIODevice::ReadOnly);
        const mbox::Span span{12, 12 + message.size(), 1};
        const QByteArray whole = mbox::unquotedMessage(message);
        store::Blob inMemory;
        EXPECT_EQ(mbox::unquoteInto(b, span, inMemory), QString());
        EXPECT_TRUE(inMemory.bytes() == whole);
        auto inFile = store::Blob::temporaryIn(dir.path());
        ASSERT_TRUE(inFile.ok());
        EXPECT_EQ(mbox::unquoteInto(b, span, *inFile), QString());
        EXPECT_TRUE(inFile->all().value() == whole);
    }
}
