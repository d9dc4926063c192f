/*
 * Runs MailLibrary's POP3 calls against a scripted FakePeer to check how it behaves when things go
 * wrong: dropped or silent connections, bad UIDL listings, oversized messages, unusable greetings,
 * unknown handles and overlong headers. Each test first scripts what the peer expects and answers,
 * then makes the calls in the order a receive run does: connect, authenticate, fetch, delete,
 * close. Each test that runs a full session ends by checking that the peer recorded no script
 * errors. Many tests also check that a DELE reaches the server only after the mail was taken whole
 * and that only a QUIT can commit it.
 */
#include "maillib/MailLibrary.h"
#include "support/FakePeer.h"
#include "support/QtApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using maillib::MailLibrary;

namespace {

// The size reported for each mail in the scripted LIST answers is kMail.size(), so the size checks
// compare against it.
const QByteArray kMail =
    "Subject: hello\r\nFrom: a@example.jp\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\n\r\nbody\r\n";

class MailLibraryFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        lib.NMailInitializeWinSock();
        lib.NMailSetOption(1, 8192);
        // Short timeouts let the stalled cases fail within the 5000 ms the silence test allows and
        // within the 2000–3000 ms the tests wait for the client to leave.
        lib.setPop3Timeouts({2000, 1000});
    }
    // The length argument is in and out: 8192 asks for the whole text, and the call writes back
    // the number of characters it gave, as the buffer test below shows with 6 giving 5.
    QString errorText() {
        QString text;
        int length = 8192;
        lib.NMailGetMessage(0, text, length);
        return text;
    }
    // Login plus STAT for count mails totalling 500 bytes, behind an APOP-style greeting; the
    // refused CAPA means the library must send one command and read its answer before the next.
    static void scriptLogin(FakePeer& peer, int count) {
        peer.scriptPop3LoginAndStat(count, 500, "+OK ready <1.2@host>\r\n");
        // A server from before CAPA: one request at a time.
        peer.expect("CAPA\r\n");
        peer.send("-ERR unknown command\r\n");
    }
    // gtest builds a new fixture for each test, so every test starts with an unused library and no
    // open handles.
    MailLibrary lib;
};

}  // namespace

// Without pipelining, the status call and the mail call share a single RETR, and a single LIST
// answers every size question.
TEST_F(MailLibraryFaults, OneRetrServesStatusAndMailAndOneListServesEverySize) {
    FakePeer peer;
    scriptLogin(peer, 2);
    // Only one RETR 1 is scripted, so if GetMail fetched again the peer would record a script
    // error.
    peer.expect("RETR 1\r\n");
    peer.send("+OK\r\n" + kMail + ".\r\n");
    // LIST comes after RETR because it is sent only when a size is first asked for; message 2's
    // size must come from this same answer.
    peer.expect("LIST\r\n");
    peer.send("+OK\r\n1 " + QByteArray::number(kMail.size()) + "\r\n2 77\r\n.\r\n");
    peer.expect("DELE 1\r\n");
    peer.send("+OK\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");

    const int h = lib.NMailPop3Connect(peer.server());
    ASSERT_GE(h, 0) << errorText().toStdString();
    // Authenticate returns the message count from the scripted STAT, here 2.
    ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 2) << errorText().toStdString();
    QString subject, date, from, header, body;
    ASSERT_EQ(lib.NMailPop3GetMailStatus(h, 1, subject, date, from, header, 0), 0) << errorText().toStdString();
    EXPECT_EQ(subject, QStringLiteral("hello"));
    EXPECT_EQ(lib.NMailPop3GetMailSize(h, 1), kMail.size());
    ASSERT_EQ(lib.NMailPop3GetMail(h, 1, subject, date, from, header, body, 0, 0), 0);
    EXPECT_EQ(body.trimmed(), QStringLiteral("body"));
    EXPECT_EQ(lib.NMailPop3GetMailSize(h, 2), 77);
    // Message 3 lies beyond the two that STAT announced, so its size is an error value.
    EXPECT_LT(lib.NMailPop3GetMailSize(h, 3), 0);
    EXPECT_EQ(lib.NMailPop3DeleteMail(h, 1), 0);
    EXPECT_EQ(lib.NMailPop3Close(h), 0) << errorText().toStdString();
    // The peer's script is checked only after the client has closed the connection, so every
    // command it sent has been seen.
    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
}

TEST_F(MailLibraryFaults, ALostConnectionFailsTheRestOfTheRunAndDeletesNothing) {
    FakePeer peer;
    scriptLogin(peer, 2);
    peer.expect("RETR 1\r\n");
    // The mail breaks off inside its header and the connection is dropped, so the fetch can never
    // finish.
    peer.send("+OK\r\nSubject: half");
    peer.drop();

    const int h = lib.NMailPop3Connect(peer.server());
    ASSERT_GE(h, 0);
    ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 2);
    // subject starts filled so the check below can see whether the failed call wrote to it.
    QString subject = QStringLiteral("kept"), date, from, header, body;
    EXPECT_LT(lib.NMailPop3GetMailStatus(h, 1, subject, date, from, header, 0), 0);
    EXPECT_TRUE(errorText().contains(QStringLiteral("接続が切れました"))) << errorText().toStdString();
    EXPECT_EQ(subject, QStringLiteral("kept")) << "a failed fetch leaves the buffers alone";
    // Once the connection is lost, every later call on the handle fails instead of reconnecting.
    for (int n : {1, 2}) {
        EXPECT_LT(lib.NMailPop3GetMail(h, n, subject, date, from, header, body, 0, 0), 0);
        EXPECT_LT(lib.NMailPop3DeleteMail(h, n), 0);
    }
    EXPECT_LT(lib.NMailPop3Close(h), 0);
    EXPECT_LT(lib.NMailPop3DeleteMail(h, 1), 0) << "a closed handle stays closed";

    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
    EXPECT_FALSE(peer.received().contains("DELE"));
    EXPECT_EQ(peer.connectionCount(), 1) << "no new session was opened behind the caller's back";
}

// Login to a server that announces PIPELINING, with `count` mails of kMail's size.
void scriptPipelinedLogin(FakePeer& peer, int count) {
    // The CAPA answer announces PIPELINING, after which the library asks for all sizes with one
    // LIST; for three mails the peer answers three lines of "n size".
    peer.scriptPop3LoginAndStat(count, 500);
    peer.expect("CAPA\r\n");
    peer.send("+OK\r\nTOP\r\nPIPELINING\r\n.\r\n");
    peer.expect("LIST\r\n");
    QByteArray list = "+OK\r\n";
    for (int n = 1; n <= count; ++n) list += QByteArray::number(n) + ' ' + QByteArray::number(kMail.size()) + "\r\n";
    peer.send(list + ".\r\n");
}

// Gives mail n the subject "mail n", so a test can tell which fetched mail came back.
QByteArray numberedMail(int n) { return QByteArray(kMail).replace("hello", "mail " + QByteArray::number(n)); }

TEST_F(MailLibraryFaults, WithPipeliningTheRetrsGoOutTogetherAndEachDeleFollowsItsMail) {
    FakePeer peer;
    scriptPipelinedLogin(peer, 3);
    // All three requests arrive before the server has answered any of them.
    peer.expect("RETR 1\r\nRETR 2\r\nRETR 3\r\n");
    for (int n = 1; n <= 3; ++n) peer.send("+OK\r\n" + numberedMail(n) + ".\r\n");
    peer.expect("DELE 1\r\nDELE 2\r\nDELE 3\r\n");
    // The third DELE is refused; the close below must still succeed.
    peer.send("+OK\r\n+OK\r\n-ERR no such message\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");

    const int h = lib.NMailPop3Connect(peer.server());
    ASSERT_GE(h, 0) << errorText().toStdString();
    ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 3) << errorText().toStdString();
    QString subject, date, from, header, body;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(lib.NMailPop3GetMailStatus(h, n, subject, date, from, header, 0), 0) << errorText().toStdString();
        EXPECT_EQ(lib.NMailPop3GetMailSize(h, n), kMail.size());
        ASSERT_EQ(lib.NMailPop3GetMail(h, n, subject, date, from, header, body, 0, 0), 0);
        EXPECT_EQ(subject, QStringLiteral("mail %1").arg(n));
        // Nothing of mail n is deleted before the caller asks, after it has stored the mail.
        EXPECT_FALSE(peer.received().contains("DELE " + QByteArray::number(n)));
        EXPECT_EQ(lib.NMailPop3DeleteMail(h, n), 0);
    }
    // Every answer owed is read before QUIT; a refused DELE is no reason to keep the others.
    EXPECT_EQ(lib.NMailPop3Close(h), 0) << errorText().toStdString();
    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
}

// Each pass runs once with the peer dropping the connection and once with it going silent while
// mail 2 is being sent.
TEST_F(MailLibraryFaults, AConnectionDroppedOrStalledMidPipelineCommitsNoDele) {
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "dropped" : "stalled");
        FakePeer peer;
        scriptPipelinedLogin(peer, 3);
        peer.expect("RETR 1\r\nRETR 2\r\nRETR 3\r\n");
        // The fault comes in the middle of mail 2, which the client reads ahead while mail 1 is handled.
        peer.send("+OK\r\n" + numberedMail(1) + ".\r\n+OK\r\nSubject: half");
        if (drop)
            peer.drop();
        else
            peer.silence();

        const int h = lib.NMailPop3Connect(peer.server());
        ASSERT_GE(h, 0);
        ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 3);
        QString subject, date, from, header, body;
        ASSERT_EQ(lib.NMailPop3GetMail(h, 1, subject, date, from, header, body, 0, 0), 0) << errorText().toStdString();
        // Whether the DELE is refused at once or only its QUIT never comes, nothing is committed.
        lib.NMailPop3DeleteMail(h, 1);
        EXPECT_LT(lib.NMailPop3GetMail(h, 2, subject, date, from, header, body, 0, 0), 0);
        const QString why = drop ? QStringLiteral("接続が切れました") : QStringLiteral("応答がありません");
        EXPECT_TRUE(errorText().contains(why)) << errorText().toStdString();
        EXPECT_LT(lib.NMailPop3GetMail(h, 3, subject, date, from, header, body, 0, 0), 0);
        // The close fails because no QUIT could be sent, so the server never commits the DELE for
        // mail 1.
        EXPECT_LT(lib.NMailPop3Close(h), 0) << "no QUIT can commit the DELE sent before the fault";
        peer.waitForClientGone(3000);
        EXPECT_EQ(peer.scriptErrors(), QStringList());
        EXPECT_FALSE(peer.received().contains("QUIT"));
        EXPECT_EQ(peer.connectionCount(), 1);
    }
}

// One bad line makes the library drop the whole listing, so both messages get empty ids even where
// only one line is faulty. The 71-character id is one past the 70 characters RFC 1939 allows for a
// unique-id.
TEST_F(MailLibraryFaults, UidlIdsAreTakenOnlyWhenEveryLineIsSound) {
    struct Case {
        const char* name;
        QByteArray listing;
        QByteArray first, second;  // the ids the library gives messages 1 and 2
    } cases[] = {
        {"sound", "1 id-one\r\n2 id-two\r\n", "id-one", "id-two"},
        {"a control byte", QByteArray("1 id\x01one\r\n2 id-two\r\n"), "", ""},
        {"an id of 71 characters", "1 " + QByteArray(71, 'x') + "\r\n2 id-two\r\n", "", ""},
        {"a number that is no number", "x id-one\r\n2 id-two\r\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer;
        peer.scriptPop3LoginAndStat(2, 500);
        peer.expect("CAPA\r\n");
        // CAPA names UIDL but not PIPELINING, so the listing is asked for right after login and
        // the RETR stays a single request.
        peer.send("+OK\r\nUIDL\r\n.\r\n");
        peer.expect("UIDL\r\n");
        peer.send("+OK\r\n" + c.listing + ".\r\n");
        peer.expect("RETR 1\r\n");
        peer.send("+OK\r\n" + numberedMail(1) + ".\r\n");
        peer.expect("QUIT\r\n");
        peer.send("+OK bye\r\n");

        const int h = lib.NMailPop3Connect(peer.server());
        ASSERT_GE(h, 0);
        ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 2) << errorText().toStdString();
        EXPECT_EQ(lib.messageUid(h, 1), c.first);
        EXPECT_EQ(lib.messageUid(h, 2), c.second);
        // A listing that is refused leaves the session usable.
        QString subject, date, from, header, body;
        // The refused listing must not have broken the session: RETR and QUIT still go through.
        EXPECT_EQ(lib.NMailPop3GetMail(h, 1, subject, date, from, header, body, 0, 0), 0) << errorText().toStdString();
        EXPECT_EQ(lib.NMailPop3Close(h), 0) << errorText().toStdString();
        peer.waitForClientGone(2000);
        EXPECT_EQ(peer.scriptErrors(), QStringList());
    }
}

// With a 1000-byte limit, mail 2 (5000 bytes) is taken by TOP instead of RETR, and the read-ahead
// does not run past it: each RETR is scripted on its own, after the previous mail's DELE.
TEST_F(MailLibraryFaults, ReadAheadStopsAtAMailTooLargeToFetchWhole) {
    lib.setMaxMailSize(1000);
    FakePeer peer;
    // 5200 is the sum of the listed sizes, 100 + 5000 + 100.
    peer.scriptPop3LoginAndStat(3, 5200);
    peer.expect("CAPA\r\n");
    peer.send("+OK\r\nPIPELINING\r\n.\r\n");
    peer.expect("LIST\r\n");
    peer.send("+OK\r\n1 100\r\n2 5000\r\n3 100\r\n.\r\n");
    peer.expect("RETR 1\r\n");
    peer.send("+OK\r\n" + numberedMail(1) + ".\r\n");
    peer.expect("DELE 1\r\n");
    peer.send("+OK\r\n");
    // TOP 2 400 asks for the header and 400 body lines of the oversized mail.
    peer.expect("TOP 2 400\r\n");
    peer.send("+OK\r\nSubject: big one\r\n\r\nthe start\r\n.\r\n");
    peer.expect("RETR 3\r\n");
    peer.send("+OK\r\n" + numberedMail(3) + ".\r\n");
    peer.expect("DELE 3\r\n");
    peer.send("+OK\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");

    const int h = lib.NMailPop3Connect(peer.server());
    ASSERT_GE(h, 0);
    ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 3);
    QString subject, date, from, header, body;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(lib.NMailPop3GetMail(h, n, subject, date, from, header, body, 0, 0), 0) << errorText().toStdString();
        EXPECT_EQ(lib.NMailPop3DeleteMail(h, n), 0);
    }
    EXPECT_EQ(subject, QStringLiteral("mail 3"));
    EXPECT_EQ(lib.NMailPop3Close(h), 0) << errorText().toStdString();
    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
    // Mail 2 was deleted by the caller, but the library never sends its DELE.
    EXPECT_FALSE(peer.received().contains("DELE 2")) << "a mail taken in part stays on the server";
}

// Every case must end in an error text within 5000 ms, with no credentials ever sent.
TEST_F(MailLibraryFaults, SilenceGarbageAndHostileApopEndInAnErrorText) {
    struct Case {
        const char* name;
        QByteArray greeting;
        int apop;
        QString expected;
    } cases[] = {
        {"silent after the greeting", "+OK ready <1.2@host>\r\n", 0, QStringLiteral("応答がありません")},
        {"garbage greeting", "SSH-2.0-OpenSSH_9.2\r\n", 0, QStringLiteral("POP3 の形式ではありません")},
        {"hostile APOP timestamp", "+OK ready <1.2 host>\r\n", -1, QStringLiteral("APOP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer;
        // Each peer sends only its greeting and then never answers again.
        peer.send(c.greeting);
        peer.silence();
        QElapsedTimer clock;
        clock.start();
        const int h = lib.NMailPop3Connect(peer.server());
        int count = -1;
        if (h >= 0) count = lib.NMailPop3Authenticate(h, "taro", "secret", c.apop);
        // As the receive run does: the text right after the failed call, then the close.
        const QString text = errorText();
        if (h >= 0) lib.NMailPop3Close(h);
        EXPECT_LT(count, 0);
        // The silent case proves that the timeout, not the test's own wait, ends the run.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
        // The password passed to Authenticate must never show up in the error text.
        EXPECT_FALSE(text.contains(QStringLiteral("secret")));
        peer.waitForClientGone(2000);
        EXPECT_FALSE(peer.received().contains("PASS"));
        EXPECT_FALSE(peer.received().contains("APOP"));
    }
}

// Handle 42 was never returned by Connect, so calls on it fail and the error text names the
// number.
TEST_F(MailLibraryFaults, HandlesInputsAndTheMessageBufferBehaveLikeTheCallsExpect) {
    QString subject, date, from, header, body;
    EXPECT_LT(lib.NMailPop3Authenticate(42, "taro", "secret", 0), 0);
    EXPECT_LT(lib.NMailPop3GetMail(42, 1, subject, date, from, header, body, 0, 0), 0);
    EXPECT_TRUE(errorText().contains(QStringLiteral("42")));

    QString shortBuffer;
    // A length of 6 leaves room for 5 characters plus the NUL; the call cuts the text to fit and
    // writes back 5.
    int length = 6;
    lib.NMailGetMessage(0, shortBuffer, length);
    EXPECT_EQ(shortBuffer, errorText().left(5)) << "the text fits the caller's buffer with its NUL";
    EXPECT_EQ(length, 5);

    // Callers end their texts with a NUL; what follows it is not part of the server name.
    FakePeer peer;
    peer.send("+OK ready\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK\r\n");
    // Everything after the first NUL is ignored, so the connect goes to the peer's real address.
    const int h = lib.NMailPop3Connect(peer.server() + QChar(u'\0') + QStringLiteral("junk"));
    ASSERT_GE(h, 0) << errorText().toStdString();
    EXPECT_EQ(lib.NMailPop3Close(h), 0);
    // A scheme with no host cannot be connected and leaves an error text behind.
    EXPECT_EQ(lib.NMailPop3Connect(QStringLiteral("pop3s://")), -1);
    EXPECT_FALSE(errorText().isEmpty());
}

// Handle 0 with a caller-given text: the attachment step parses mailText instead of a fetched mail
// and returns 1 after saving note.txt in the folder.
TEST_F(MailLibraryFaults, TheAttachmentStepUsesTheMailTextWhenItIsNotTheLastFetch) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString mailText =
        QStringLiteral(
            "Subject: from text\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"q\"\r\n\r\n"
            "--q\r\nContent-Type: text/plain\r\n\r\nhere\r\n"
            "--q\r\nContent-Type: text/plain; name=\"note.txt\"\r\nContent-Disposition: attachment; "
            "filename=\"note.txt\"\r\n\r\n"
            "noted\r\n--q--\r\n") +
        QChar(u'\0');
    QString subject, date, from, header, body;
    // The folder path needs its trailing slash, since the saved file name is added straight after
    // it.
    const int status = lib.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder.path() + u'/',
                                                    folder.filePath(QStringLiteral("0.txt")), mailText, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(subject, QStringLiteral("from text"));
    EXPECT_EQ(body.trimmed(), QStringLiteral("here"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("note.txt"))))
        << QDir(folder.path()).entryList().join(u' ').toStdString();
    EXPECT_EQ(lib.NMailAttachmentFileClose(0), 0);
}

TEST_F(MailLibraryFaults, AHeaderLongerThanItsBufferIsCutButTheAttachmentStepStillGetsTheMessage) {
    QByteArray longHeader = "X-Trace:";
    while (longHeader.size() < 12000) longHeader += " abcdefghij0123456789\r\n";
    const QByteArray raw = "Subject: long one\r\n" + longHeader +
                           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"z\"\r\n\r\n"
                           "--z\r\nContent-Type: text/plain\r\n\r\nshort text\r\n"
                           "--z\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--z--\r\n";
    FakePeer peer;
    scriptLogin(peer, 1);
    peer.expect("RETR 1\r\n");
    peer.send("+OK\r\n" + raw + ".\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK\r\n");

    const int h = lib.NMailPop3Connect(peer.server());
    ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 1) << errorText().toStdString();
    QString subject, date, from, header, body;
    ASSERT_EQ(lib.NMailPop3GetMail(h, 1, subject, date, from, header, body, 0, 0), 0) << errorText().toStdString();
    // The header given back is cut at 8191 characters, one short of the buffer because of its NUL.
    EXPECT_EQ(header.size(), 8191) << "the header buffer holds 8192 characters with its NUL";
    EXPECT_TRUE(body.contains(QStringLiteral("data.bin"))) << "a multipart body comes as its raw MIME text";

    // The rebuilt text carries only the cut header, so the raw bytes must come from the fetch.
    QTemporaryDir folder;
    // This text holds only the cut header, so the saved attachment can only have come from the raw
    // fetched bytes.
    const QString mailText = header + QStringLiteral("\r\n") + body + QStringLiteral("\r\n") + QChar(u'\0');
    EXPECT_EQ(lib.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder.path() + u'/',
                                           folder.filePath(QStringLiteral("0.txt")), mailText, 0),
              1);
    QFile saved(folder.filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << QDir(folder.path()).entryList().join(u' ').toStdString();
    // The base64 "AAEC" decodes to the three bytes 00 01 02.
    EXPECT_EQ(saved.readAll(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(subject, QStringLiteral("long one"));
    EXPECT_EQ(lib.NMailPop3Close(h), 0);
}

TEST_F(MailLibraryFaults, AMessageTooLargeToHoldIsTakenByTopAndNeverDeleted) {
    lib.setMaxMailSize(1000);
    FakePeer peer;
    peer.scriptPop3Login("+OK ready <1.2@host>\r\n");
    peer.expect("STAT\r\n");
    // STAT's total of 5100 exceeds the 1000-byte limit, so LIST is sent before any RETR to find
    // which message is too big.
    peer.send("+OK 2 5100\r\n");  // the mailbox could hold a message over the limit: sizes first
    peer.expect("CAPA\r\n");
    peer.send("-ERR unknown command\r\n");
    peer.expect("LIST\r\n");
    peer.send("+OK\r\n1 5000\r\n2 100\r\n.\r\n");
    // Message 1 is 5000 bytes, over the limit, so only its start is fetched with TOP.
    peer.expect("TOP 1 400\r\n");
    peer.send("+OK\r\nSubject: big one\r\nContent-Type: text/plain\r\n\r\nthe start\r\n.\r\n");
    peer.expect("RETR 2\r\n");
    peer.send("+OK\r\n" + kMail + ".\r\n");
    peer.expect("DELE 2\r\n");
    peer.send("+OK\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");

    const int h = lib.NMailPop3Connect(peer.server());
    ASSERT_EQ(lib.NMailPop3Authenticate(h, "taro", "secret", 0), 2) << errorText().toStdString();
    QString subject, date, from, header, body;
    ASSERT_EQ(lib.NMailPop3GetMail(h, 1, subject, date, from, header, body, 0, 0), 0) << errorText().toStdString();
    EXPECT_EQ(subject, QStringLiteral("big one"));
    // The body begins with a notice naming the message's real size of 5000 bytes, followed by the
    // part TOP fetched.
    EXPECT_TRUE(body.startsWith(QStringLiteral("このメールは大きすぎるため（5000 バイト）"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("the start")));
    QTemporaryDir folder;
    // With a text holding only a NUL, the attachment step finds nothing to save and returns 0,
    // leaving the body as it was.
    EXPECT_EQ(lib.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder.path() + u'/',
                                           folder.filePath(QStringLiteral("0.txt")), QString(QChar(u'\0')), 0),
              0);
    EXPECT_TRUE(body.contains(QStringLiteral("the start")));
    // Reported as deleted, yet DELE 1 is never sent, as the checks at the end confirm.
    EXPECT_EQ(lib.NMailPop3DeleteMail(h, 1), 0) << "reported done, but the whole message stays on the server";
    ASSERT_EQ(lib.NMailPop3GetMail(h, 2, subject, date, from, header, body, 0, 0), 0) << errorText().toStdString();
    EXPECT_EQ(lib.NMailPop3DeleteMail(h, 2), 0);
    EXPECT_EQ(lib.NMailPop3Close(h), 0) << errorText().toStdString();
    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
    EXPECT_FALSE(peer.received().contains("DELE 1"));
    EXPECT_FALSE(peer.received().contains("RETR 1"));
}
