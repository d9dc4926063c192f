#include "maillib/Pop3Session.h"
#include "support/QtApp.h"
#include "support/TestServers.h"

#include <QMap>

#include <gtest/gtest.h>

using maillib::Pop3Session;

namespace {

QByteArray mail(const QByteArray& id, const QByteArray& body) {
    return "From: sender@example.com\r\nTo: tarnwick@localhost\r\nSubject: test " + id + "\r\nMessage-ID: <" + id +
           "@tarnwick.test>\r\n\r\n" + body;
}

class Pop3SessionServer : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
    }
    void TearDown() override {
        if (servers.ok()) servers.clearMailbox();
    }
    // Logs in with USER/PASS on the plain port.
    bool open(Pop3Session& s) {
        return s.connectToServer(servers.pop3Server()) && s.login(servers.user, servers.password, false);
    }
    // Message numbers by the local part of each Message-ID: the server numbers by file name, not delivery.
    QMap<QByteArray, int> numbersById(Pop3Session& s, int count) {
        QMap<QByteArray, int> ids;
        for (int n = 1; n <= count; ++n) {
            QByteArray head;
            EXPECT_TRUE(s.top(n, 0, &head)) << s.lastError().toStdString();
            const qsizetype at = head.indexOf("Message-ID: <");
            ids.insert(head.mid(at + 13, head.indexOf('@', at) - at - 13), n);
        }
        return ids;
    }
    TestServers servers;
};

}  // namespace

TEST_F(Pop3SessionServer, LogsInWithUserPassAndApopAndCountsWhatIsWaiting) {
    servers.deliver(mail("a", "one\r\n"));
    servers.deliver(mail("b", "two two\r\n"));
    for (bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        Pop3Session s;
        ASSERT_TRUE(s.connectToServer(servers.pop3Server())) << s.lastError().toStdString();
        ASSERT_FALSE(Pop3Session::apopTimestamp(s.greeting()).isEmpty()) << s.greeting().toStdString();
        ASSERT_TRUE(s.login(servers.user, servers.password, apop)) << s.lastError().toStdString();
        int count = -1;
        qint64 octets = -1;
        ASSERT_TRUE(s.stat(&count, &octets)) << s.lastError().toStdString();
        EXPECT_EQ(count, 2);
        EXPECT_EQ(octets, mail("a", "one\r\n").size() + mail("b", "two two\r\n").size());
        EXPECT_TRUE(s.quit()) << s.lastError().toStdString();
    }
}

TEST_F(Pop3SessionServer, AWrongPasswordGivesTheServersTextAndNeverThePassword) {
    for (bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        Pop3Session s;
        ASSERT_TRUE(s.connectToServer(servers.pop3Server())) << s.lastError().toStdString();
        const QString wrong = servers.password + QStringLiteral("-wrong");
        EXPECT_FALSE(s.login(servers.user, wrong, apop));
        EXPECT_TRUE(s.lastError().startsWith(QStringLiteral("-ERR"))) << s.lastError().toStdString();
        EXPECT_TRUE(s.lastError().contains(QStringLiteral("Authentication failed"))) << s.lastError().toStdString();
        EXPECT_FALSE(s.lastError().contains(wrong));
        EXPECT_FALSE(s.lastError().contains(servers.password));
    }
}

TEST_F(Pop3SessionServer, ListSizesAndRetrievedBytesMatchTheDeliveredFiles) {
    // Lines starting with dots are stuffed on the wire and must come back exactly as stored.
    const QByteArray tricky = mail("dots", ".\r\n..\r\n.leading\r\nend.\r\n \r\n.\r\n");
    const QByteArray plain = mail("plain", "hello\r\n");
    servers.deliver(tricky);
    servers.deliver(plain);
    Pop3Session s;
    ASSERT_TRUE(open(s)) << s.lastError().toStdString();
    QList<qint64> sizes;
    ASSERT_TRUE(s.list(&sizes)) << s.lastError().toStdString();
    ASSERT_EQ(sizes.size(), 2);
    const auto ids = numbersById(s, 2);
    ASSERT_TRUE(ids.contains("dots") && ids.contains("plain"));
    for (const auto& [id, raw] : {std::pair{QByteArray("dots"), tricky}, std::pair{QByteArray("plain"), plain}}) {
        const int n = ids.value(id);
        EXPECT_EQ(sizes[n - 1], raw.size());
        qint64 one = -1;
        ASSERT_TRUE(s.listOne(n, &one));
        EXPECT_EQ(one, raw.size());
        QByteArray got;
        ASSERT_TRUE(s.retrieve(n, &got, sizes[n - 1])) << s.lastError().toStdString();
        EXPECT_EQ(got, raw);
    }
    QByteArray nothing;
    EXPECT_FALSE(s.retrieve(3, &nothing));
    EXPECT_TRUE(s.lastError().startsWith(QStringLiteral("-ERR"))) << s.lastError().toStdString();
    EXPECT_TRUE(s.isUsable()) << "a -ERR reply leaves the session usable";
    EXPECT_TRUE(s.quit());
}

TEST_F(Pop3SessionServer, DeletionsTakeEffectOnlyAtQuit) {
    servers.deliver(mail("keep", "k\r\n"));
    servers.deliver(mail("gone", "g\r\n"));
    auto count = [&](Pop3Session& s) {
        int n = -1;
        EXPECT_TRUE(s.stat(&n, nullptr)) << s.lastError().toStdString();
        return n;
    };
    {
        Pop3Session dropped;
        ASSERT_TRUE(open(dropped)) << dropped.lastError().toStdString();
        ASSERT_TRUE(dropped.deleteMessage(1));
        ASSERT_TRUE(dropped.deleteMessage(2));
        dropped.abort();  // no QUIT: the server must forget both deletions
    }
    Pop3Session s;
    ASSERT_TRUE(open(s)) << s.lastError().toStdString();
    ASSERT_EQ(count(s), 2);
    const int gone = numbersById(s, 2).value("gone");
    ASSERT_TRUE(s.deleteMessage(gone));
    ASSERT_TRUE(s.quit()) << s.lastError().toStdString();

    Pop3Session after;
    ASSERT_TRUE(open(after)) << after.lastError().toStdString();
    ASSERT_EQ(count(after), 1);
    EXPECT_EQ(numbersById(after, 1).keys(), QList<QByteArray>{"keep"});
    after.quit();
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
        s.setResolveOverrides(c.overrides);
        const bool connected = s.connectToServer(c.server);
        EXPECT_EQ(connected, c.accepted) << s.lastError().toStdString();
        if (c.accepted) {
            ASSERT_TRUE(s.login(servers.user, servers.password, false)) << s.lastError().toStdString();
            int count = 0;
            EXPECT_TRUE(s.stat(&count, nullptr));
            EXPECT_EQ(count, 1);
            s.quit();
        } else {
            EXPECT_TRUE(s.lastError().contains(QStringLiteral("TLS"))) << s.lastError().toStdString();
            EXPECT_TRUE(s.lastError().contains(QStringLiteral("host name"), Qt::CaseInsensitive))
                << s.lastError().toStdString();
            EXPECT_FALSE(s.login(servers.user, servers.password, false));
        }
    }
}

TEST_F(Pop3SessionServer, WithoutTheTestCaTheSelfSignedServerIsRefused) {
    qunsetenv("TARNWICK_CA_FILE");
    Pop3Session s;
    EXPECT_FALSE(s.connectToServer(servers.pop3sServer()));
    EXPECT_TRUE(s.lastError().contains(QStringLiteral("TLS"))) << s.lastError().toStdString();
    servers.trustTestCa();
}

TEST_F(Pop3SessionServer, AnUnreachableServerFailsWithAReason) {
    Pop3Session s;
    // Port 1 on loopback: nothing listens there, so the connection is refused at once.
    EXPECT_FALSE(s.connectToServer(QStringLiteral("127.0.0.1:1")));
    EXPECT_TRUE(s.lastError().contains(QStringLiteral("127.0.0.1:1"))) << s.lastError().toStdString();
    EXPECT_TRUE(s.lastError().contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << s.lastError().toStdString();
    EXPECT_FALSE(s.login(servers.user, servers.password, false));

    Pop3Session unknown;
    EXPECT_FALSE(unknown.connectToServer(QStringLiteral("no-such-host.invalid")));
    EXPECT_FALSE(unknown.lastError().isEmpty());
}

TEST_F(Pop3SessionServer, ATwentyMegabyteMailComesBackExactly) {
    QByteArray body;
    body.reserve(21 << 20);
    QByteArray line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n";
    for (int i = 0; body.size() < (20 << 20); ++i) body += (i % 1000 == 0) ? "." + line : line;
    const QByteArray raw = mail("big", body);
    ASSERT_FALSE(servers.deliver(raw).isEmpty());
    Pop3Session s;
    ASSERT_TRUE(open(s)) << s.lastError().toStdString();
    qint64 size = 0;
    ASSERT_TRUE(s.listOne(1, &size));
    QByteArray got;
    ASSERT_TRUE(s.retrieve(1, &got, size)) << s.lastError().toStdString();
    EXPECT_EQ(got.size(), raw.size());
    EXPECT_TRUE(got == raw);
    s.quit();
}
