/*
 * Runs a Pop3Session against test servers that the fixture finds already running, and checks what
 * the session reports against the exact bytes delivered into the shared mailbox. The fixture
 * trusts the test CA and empties the mailbox before each test, then empties it again afterwards,
 * so counts start from zero. `open` connects and then logs in with USER/PASS, because login only
 * makes sense on a connected session. The server numbers messages by file name rather than by
 * delivery order, so tests map Message-IDs to numbers through TOP headers. Deletions are checked
 * to commit only on QUIT.
 */
#include "maillib/Pop3Session.h"
#include "support/QtApp.h"
#include "support/TestServers.h"

#include <QMap>

#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using maillib::Pop3Session;

namespace {

// The error text of a failed result, for failure messages.
template <class T>
std::string why(const store::Result<T>& r) {
    // Gives an empty string on success, so a passing assertion streams nothing and a failing one
    // shows the session's own error text.
    return r.ok() ? std::string() : r.error().message().toStdString();
}
// Same as `why` but keeps a QString, so tests can call contains() on the message.
template <class T>
QString text(const store::Result<T>& r) {
    return r.ok() ? QString() : r.error().message();
}

QByteArray mail(const QByteArray& id, const QByteArray& body) {
    return "From: sender@example.com\r\nTo: tarnwick@localhost\r\nSubject: test " + id + "\r\nMessage-ID: <" + id +
           "@tarnwick.test>\r\n\r\n" + body;
}

class Pop3SessionServer : public ::testing::Test {
protected:
    // The ASSERT aborts setup with the reason the servers did not start, so no test runs against a
    // missing server; the CA is trusted before any TLS connect, and the mailbox is cleared so
    // nothing from an earlier test is counted.
    void SetUp() override {
        ensureQtApplication();
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
    }
    void TearDown() override {
        // Skipped when the servers never started, since there is then no mailbox to clear.
        if (servers.ok()) servers.clearMailbox();
    }
    // Logs in with USER/PASS on the plain port.
    store::Result<void> open(Pop3Session& s) {
        // A failed connect is returned as it is, so login is never sent on a session that has no
        // connection.
        if (auto connected = s.connectToServer(servers.pop3Server()); !connected) return connected;
        return s.login(servers.user, servers.password, false);
    }
    // Message numbers by the local part of each Message-ID: the server numbers by file name, not delivery.
    QMap<QByteArray, int> numbersById(Pop3Session& s, int count) {
        // When two messages share an id, the later number overwrites the earlier one.
        QMap<QByteArray, int> ids;
        for (int n = 1; n <= count; ++n) {
            // TOP with zero body lines returns only the headers, which is all the Message-ID
            // search needs.
            const auto top = s.top(n, 0);
            EXPECT_TRUE(top.ok()) << why(top);
            const QByteArray head = top.ok() ? *top : QByteArray();
            const qsizetype at = head.indexOf("Message-ID: <");
            ids.insert(head.mid(at + 13, head.indexOf('@', at) - at - 13), n);
        }
        return ids;
    }
    TestServers servers;
};

}  // namespace

// Both login methods must see the same two waiting mails. Each method runs in a fresh session
// because a session can log in only once.
TEST_F(Pop3SessionServer, LogsInWithUserPassAndApopAndCountsWhatIsWaiting) {
    servers.deliver(mail("a", "one\r\n"));
    servers.deliver(mail("b", "two two\r\n"));
    for (bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        Pop3Session s;
        const auto connected = s.connectToServer(servers.pop3Server());
        ASSERT_TRUE(connected.ok()) << why(connected);
        // The greeting must carry an APOP timestamp; without one the APOP pass could not test
        // anything.
        ASSERT_FALSE(Pop3Session::apopTimestamp(s.greeting()).isEmpty()) << s.greeting().toStdString();
        const auto in = s.login(servers.user, servers.password, apop);
        ASSERT_TRUE(in.ok()) << why(in);
        const auto status = s.stat();
        ASSERT_TRUE(status.ok()) << why(status);
        EXPECT_EQ(status->count, 2);
        // The octet total equals the sum of the raw message sizes, so STAT counts stored bytes and
        // not dot-stuffed wire bytes.
        EXPECT_EQ(status->octets, mail("a", "one\r\n").size() + mail("b", "two two\r\n").size());
        const auto quit = s.quit();
        EXPECT_TRUE(quit.ok()) << why(quit);
    }
}

TEST_F(Pop3SessionServer, AWrongPasswordGivesTheServersTextAndNeverThePassword) {
    for (bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        Pop3Session s;
        ASSERT_TRUE(s.connectToServer(servers.pop3Server()).ok());
        // The wrong password contains the real one as a prefix, so the two "contains" checks below
        // test both strings separately.
        const QString wrong = servers.password + QStringLiteral("-wrong");
        const auto in = s.login(servers.user, wrong, apop);
        ASSERT_FALSE(in.ok());
        // The reason is expected to begin with the server's own -ERR line, and the path should
        // name the port that was dialled.
        EXPECT_TRUE(in.error().reason.startsWith(QStringLiteral("-ERR"))) << why(in);
        EXPECT_TRUE(in.error().path.contains(QString::number(servers.pop3Port))) << why(in);
        EXPECT_TRUE(text(in).contains(QStringLiteral("Authentication failed"))) << why(in);
        EXPECT_FALSE(text(in).contains(wrong));
        EXPECT_FALSE(text(in).contains(servers.password));
    }
}

// Three views of size (full LIST, single LIST, and RETR length) must all agree with the stored
// file, and the body must survive dot-stuffing and unstuffing unchanged.
TEST_F(Pop3SessionServer, ListSizesAndRetrievedBytesMatchTheDeliveredFiles) {
    // Lines starting with dots are stuffed on the wire and must come back exactly as stored.
    const QByteArray tricky = mail("dots", ".\r\n..\r\n.leading\r\nend.\r\n \r\n.\r\n");
    const QByteArray plain = mail("plain", "hello\r\n");
    servers.deliver(tricky);
    servers.deliver(plain);
    Pop3Session s;
    ASSERT_TRUE(open(s).ok());
    const auto listed = s.list();
    ASSERT_TRUE(listed.ok()) << why(listed);
    const QList<qint64> sizes = *listed;
    ASSERT_EQ(sizes.size(), 2);
    const auto ids = numbersById(s, 2);
    ASSERT_TRUE(ids.contains("dots") && ids.contains("plain"));
    for (const auto& [id, raw] : {std::pair{QByteArray("dots"), tricky}, std::pair{QByteArray("plain"), plain}}) {
        const int n = ids.value(id);
        // LIST results are zero-based, while message numbers start at 1.
        EXPECT_EQ(sizes[n - 1], raw.size());
        const auto one = s.listOne(n);
        ASSERT_TRUE(one.ok()) << why(one);
        EXPECT_EQ(*one, raw.size());
        // The listed size is passed along with the message number, and the bytes that come back
        // must still equal the stored file exactly.
        const auto got = s.retrieve(n, sizes[n - 1]);
        ASSERT_TRUE(got.ok()) << why(got);
        EXPECT_EQ(got->bytes(), raw);
    }
    // Only two messages exist, so RETR 3 draws an -ERR that is reported as a failure while the
    // session stays open.
    const auto nothing = s.retrieve(3);
    ASSERT_FALSE(nothing.ok());
    EXPECT_TRUE(nothing.error().reason.startsWith(QStringLiteral("-ERR"))) << why(nothing);
    EXPECT_TRUE(s.isUsable()) << "a -ERR reply leaves the session usable";
    EXPECT_TRUE(s.quit().ok());
}

TEST_F(Pop3SessionServer, DeletionsTakeEffectOnlyAtQuit) {
    servers.deliver(mail("keep", "k\r\n"));
    servers.deliver(mail("gone", "g\r\n"));
    // A failed STAT yields -1, so the ASSERT_EQ that follows fails with a value no real count can
    // have.
    auto count = [&](Pop3Session& s) {
        const auto status = s.stat();
        EXPECT_TRUE(status.ok()) << why(status);
        return status.ok() ? status->count : -1;
    };
    {
        Pop3Session dropped;
        ASSERT_TRUE(open(dropped).ok());
        // Both messages are marked deleted and the connection is then cut without QUIT, so the
        // next session must still see two messages.
        ASSERT_TRUE(dropped.deleteMessage(1).ok());
        ASSERT_TRUE(dropped.deleteMessage(2).ok());
        dropped.abort();  // no QUIT: the server must forget both deletions
    }
    Pop3Session s;
    ASSERT_TRUE(open(s).ok());
    ASSERT_EQ(count(s), 2);
    // The number is looked up because "gone" need not be message 2.
    const int gone = numbersById(s, 2).value("gone");
    ASSERT_TRUE(s.deleteMessage(gone).ok());
    ASSERT_TRUE(s.quit().ok());

    // A third session confirms that QUIT committed the deletion and kept the other mail.
    Pop3Session after;
    ASSERT_TRUE(open(after).ok());
    ASSERT_EQ(count(after), 1);
    EXPECT_EQ(numbersById(after, 1).keys(), QList<QByteArray>{"keep"});
    (void)after.quit();
}

TEST_F(Pop3SessionServer, TlsVerifiesTheCertificateAndTheHostName) {
    servers.deliver(mail("tls", "secret stuff\r\n"));
    const QString wrongName = QStringLiteral("mail.wrong-name.test");
    struct Case {
        const char* name;
        QString server;
        QStringList overrides;
        bool accepted;
    } cases[] = {
        {"pop3s by IP", servers.pop3sServer(), {}, true},
        {"pop3s by name", servers.pop3sServer(QStringLiteral("localhost")), {}, true},
        {"STLS by IP", servers.pop3StartTlsServer(), {}, true},
        {"STLS by name", servers.pop3StartTlsServer(QStringLiteral("localhost")), {}, true},
        {"pop3s, name not in the certificate",
         servers.pop3sServer(wrongName),
         {QStringLiteral("%1:%2:127.0.0.1").arg(wrongName).arg(servers.pop3sPort)},
         false},
        {"STLS, name not in the certificate",
         servers.pop3StartTlsServer(wrongName),
         {QStringLiteral("%1:%2:127.0.0.1").arg(wrongName).arg(servers.pop3Port)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Session s;
        // An empty list leaves normal resolution in place for the accepted cases.
        s.setResolveOverrides(c.overrides);
        const auto connected = s.connectToServer(c.server);
        EXPECT_EQ(connected.ok(), c.accepted) << why(connected);
        if (c.accepted) {
            const auto in = s.login(servers.user, servers.password, false);
            ASSERT_TRUE(in.ok()) << why(in);
            const auto status = s.stat();
            ASSERT_TRUE(status.ok()) << why(status);
            EXPECT_EQ(status->count, 1);
            (void)s.quit();
        } else {
            // A refused handshake must say that it failed in TLS and on the host name. A login
            // afterwards must also fail, because the connection was never established.
            EXPECT_TRUE(text(connected).contains(QStringLiteral("TLS"))) << why(connected);
            EXPECT_TRUE(text(connected).contains(QStringLiteral("host name"), Qt::CaseInsensitive)) << why(connected);
            EXPECT_FALSE(s.login(servers.user, servers.password, false).ok());
        }
    }
}

TEST_F(Pop3SessionServer, WithoutTheTestCaTheSelfSignedServerIsRefused) {
    // Removing the CA-file variable leaves the self-signed test certificate unverifiable, so
    // implicit TLS must fail.
    qunsetenv("TARNWICK_CA_FILE");
    Pop3Session s;
    const auto connected = s.connectToServer(servers.pop3sServer());
    EXPECT_FALSE(connected.ok());
    EXPECT_TRUE(text(connected).contains(QStringLiteral("TLS"))) << why(connected);
    // Trust is restored so that anything that runs later in this process can still verify the test
    // servers.
    servers.trustTestCa();
}

TEST_F(Pop3SessionServer, AnUnreachableServerFailsWithAReason) {
    Pop3Session s;
    // Port 1 on loopback: nothing listens there, so the connection is refused at once.
    const auto connected = s.connectToServer(QStringLiteral("127.0.0.1:1"));
    ASSERT_FALSE(connected.ok());
    // The error path holds the server label followed by host:port exactly as typed, while the
    // reason carries the system's "refused" text.
    EXPECT_EQ(connected.error().path, QStringLiteral("POP3サーバー 127.0.0.1:1"));
    EXPECT_TRUE(connected.error().reason.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << why(connected);
    EXPECT_FALSE(s.login(servers.user, servers.password, false).ok());

    Pop3Session unknown;
    // The .invalid top-level domain is reserved and never resolves, so this exercises the
    // lookup-failure path.
    const auto lookup = unknown.connectToServer(QStringLiteral("no-such-host.invalid"));
    ASSERT_FALSE(lookup.ok());
    EXPECT_FALSE(lookup.error().reason.isEmpty());
}

TEST_F(Pop3SessionServer, ATwentyMegabyteMailComesBackExactly) {
    QByteArray body;
    body.reserve(21 << 20);
    QByteArray line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n";
    for (int i = 0; body.size() < (20 << 20); ++i) body += (i % 1000 == 0) ? "." + line : line;
    const QByteArray raw = mail("big", body);
    ASSERT_FALSE(servers.deliver(raw).isEmpty());
    // Held in memory, and spooled to a file once past 1 MB: the same bytes either way (dot-stuffed lines
    // fall on every boundary of the pieces written to the file). A spool folder that cannot take a file
    // leaves the mail in memory.
    QTemporaryDir spool;
    // Three passes are made: no spool (kept in memory), an existing folder with a 1 MB threshold
    // (spooled to a file), and a folder that does not exist (falls back to memory). Only the
    // second pass expects inFile().
    for (const QString& folder : {QString(), spool.path(), spool.filePath(QStringLiteral("missing"))}) {
        const bool spooled = folder == spool.path();
        Pop3Session s;
        if (!folder.isEmpty()) s.setSpool(folder, 1 << 20);
        ASSERT_TRUE(open(s).ok());
        const auto size = s.listOne(1);
        ASSERT_TRUE(size.ok()) << why(size);
        const auto got = s.retrieve(1, *size);
        ASSERT_TRUE(got.ok()) << why(got);
        EXPECT_EQ(got->inFile(), spooled);
        EXPECT_EQ(got->size(), raw.size());
        const auto bytes = got->all();
        ASSERT_TRUE(bytes.ok());
        EXPECT_TRUE(*bytes == raw);
        (void)s.quit();
    }
    // The folder must be empty afterwards even though a spool file was used.
    EXPECT_TRUE(QDir(spool.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "the spool file has no name in the folder";
}

// Requests are queued with post() before any reply is read, and nextReply() then hands the replies
// back in the order the requests were sent.
TEST_F(Pop3SessionServer, PipelinedRequestsAreAnsweredInOrder) {
    for (int i = 1; i <= 3; ++i) ASSERT_FALSE(servers.deliver(mail("p" + QByteArray::number(i), "x\r\n")).isEmpty());
    Pop3Session s;
    ASSERT_TRUE(open(s).ok());
    const auto caps = s.capabilities();
    ASSERT_TRUE(caps.ok()) << why(caps);
    EXPECT_TRUE(caps->contains(QStringLiteral("PIPELINING"))) << caps->join(u'|').toStdString();
    // Three RETRs, a DELE, a RETR of a message that does not exist and a STAT, all before any reply is read.
    for (const QByteArray line : {"RETR 1", "RETR 2", "RETR 3", "DELE 2", "RETR 9"})
        ASSERT_TRUE(s.post(line, line.startsWith("RETR")).ok());
    ASSERT_TRUE(s.post("STAT", false).ok());
    EXPECT_EQ(s.inFlight(), 6);
    // A one-at-a-time call is refused while replies are owed.
    EXPECT_FALSE(s.stat().ok());
    QList<QByteArray> ids;
    for (int i = 0; i < 3; ++i) {
        const auto reply = s.nextReply();
        ASSERT_TRUE(reply.ok()) << why(reply);
        EXPECT_TRUE(reply->ok);
        EXPECT_EQ(reply->request, "RETR " + QByteArray::number(i + 1));
        const qsizetype at = reply->body.indexOf("Message-ID: <");
        // Ids here are exactly two bytes long ("p1" to "p3"), so two bytes after the 13-byte
        // "Message-ID: <" prefix recover them. They are sorted because message numbers follow file
        // names, not delivery order.
        ids << reply->body.mid(at + 13, 2);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<QByteArray>{"p1", "p2", "p3"}));
    const auto dele = s.nextReply();
    ASSERT_TRUE(dele.ok() && dele->ok);
    const auto missing = s.nextReply();
    ASSERT_TRUE(missing.ok()) << "a -ERR is a reply, not a broken session";
    EXPECT_FALSE(missing->ok);
    EXPECT_TRUE(missing->text.startsWith(QStringLiteral("-ERR")));
    const auto stat = s.nextReply();
    ASSERT_TRUE(stat.ok() && stat->ok);
    // The STAT was queued after DELE 2, so it already reports two messages.
    EXPECT_TRUE(stat->text.startsWith(QStringLiteral("+OK 2 "))) << stat->text.toStdString();
    EXPECT_EQ(s.inFlight(), 0);
    EXPECT_TRUE(s.quit().ok());
    // After QUIT the deletion is committed and two message files remain.
    EXPECT_EQ(servers.messageFiles().size(), 2);
}
