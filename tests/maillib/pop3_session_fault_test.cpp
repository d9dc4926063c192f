/*
 * These tests drive Pop3Session against a scripted FakePeer and check how it behaves when the
 * server misbehaves: dropped connections, garbage or silent replies, unusable APOP timestamps,
 * failed TLS upgrades and user names with line breaks. Each test first scripts what the peer
 * expects and sends. It then calls connectToServer, login and the mail commands in order, and
 * checks both the returned Result and the bytes the peer received. A session that has failed
 * reports itself unusable and keeps reporting its first error. Short timeouts keep the
 * silent-server cases quick.
 */
#include "maillib/Pop3Session.h"
#include "support/FakePeer.h"
#include "support/QtApp.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using maillib::Pop3Session;

namespace {

// This is the reply wait every test uses, and the timing checks are measured against it.
constexpr int kShortReplyMs = 1000;

// Looks at a session call's result and keeps its error text for the checks that follow.
struct Checked {
    QString lastError;
    template <class T>
    bool operator()(const store::Result<T>& r) {
        // lastError changes only on failure, so after a successful call it still holds the earlier
        // error.
        if (!r.ok()) lastError = r.error().message();
        return r.ok();
    }
    std::string text() const { return lastError.toStdString(); }
};

// The second value is kShortReplyMs, the reply limit that the timing assertions measure against.
Pop3Session::Timeouts shortTimeouts() { return {2000, kShortReplyMs}; }

// The opening of every scripted conversation: greeting and a USER/PASS login for taro.
void scriptLogin(FakePeer& peer, const QByteArray& greeting = "+OK ready <1.2@host>\r\n") {
    peer.scriptPop3Login(greeting, "+OK logged in\r\n");
}

}  // namespace

class Pop3SessionFaults : public ::testing::Test {
protected:
    // Sockets and timers need a Qt application object, so each test makes sure one exists first.
    void SetUp() override { ensureQtApplication(); }
};

TEST_F(Pop3SessionFaults, AConnectionDroppedInRetrFailsEverythingAfterAndNeverReconnects) {
    FakePeer peer;
    scriptLogin(peer);
    peer.expect("RETR 1\r\n");
    // The peer answers RETR with an unfinished reply and then closes, so the session sees the drop
    // in the middle of a body.
    peer.send("+OK\r\nSubject: half");
    peer.drop();

    Pop3Session s;
    Checked check;
    s.setTimeouts(shortTimeouts());
    ASSERT_TRUE(check(s.connectToServer(peer.server()))) << check.text();
    ASSERT_TRUE(check(s.login("taro", "secret", false))) << check.text();
    EXPECT_FALSE(check(s.retrieve(1)));
    EXPECT_TRUE(check.lastError.contains(QStringLiteral("接続が切れました"))) << check.text();
    EXPECT_FALSE(s.isUsable());
    const QString dropError = check.lastError;
    // After the drop, DELE and QUIT fail without being sent, as the peer checks at the end.
    EXPECT_FALSE(check(s.deleteMessage(1)));
    EXPECT_FALSE(check(s.quit()));
    EXPECT_EQ(check.lastError, dropError) << "the first reason stays the one reported";

    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
    EXPECT_FALSE(peer.received().contains("DELE"));
    EXPECT_FALSE(peer.received().contains("QUIT"));
    // A single connection shows that no reconnect was tried to carry out the later commands.
    EXPECT_EQ(peer.connectionCount(), 1);
}

TEST_F(Pop3SessionFaults, GarbageRepliesFailWithoutCrashOrHang) {
    struct Case {
        const char* name;
        QByteArray reply;  // the answer to USER
        bool thenDrop;
    } cases[] = {
        {"an HTTP server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", false},
        {"binary noise", QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n", 13), false},
        {"an endless line", QByteArray(1 << 20, 'A'), false},
        {"half a status line", "+O", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer;
        peer.send("+OK ready\r\n");
        peer.expect("CAPA\r\n");  // asked before login: this server predates CAPA
        peer.send("-ERR unknown command\r\n");
        peer.expect("USER taro\r\n");
        peer.send(c.reply);
        // Only the half status line is followed by a drop; the other cases leave the peer silent,
        // so the call can end early only if the session recognises the garbage itself.
        if (c.thenDrop)
            peer.drop();
        else
            peer.silence();

        Pop3Session s;
        Checked check;
        s.setTimeouts(shortTimeouts());
        ASSERT_TRUE(check(s.connectToServer(peer.server()))) << check.text();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(check(s.login("taro", "secret", false)));
        // With the 1000 ms limit, the failure must come in under 900 ms.
        EXPECT_LT(clock.elapsed(), kShortReplyMs - 100) << "garbage is recognised without waiting for a timeout";
        EXPECT_FALSE(check.lastError.isEmpty());
        EXPECT_FALSE(s.isUsable());
        peer.waitForClientGone(2000);
        EXPECT_FALSE(peer.received().contains("PASS")) << "nothing more is sent once the replies make no sense";
    }
}

TEST_F(Pop3SessionFaults, ASilentServerTimesOutAtTheConfiguredLimit) {
    struct Case {
        const char* name;
        bool silentGreeting;
    } cases[] = {{"silent greeting", true}, {"silent after login", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer;
        // In the second case the login is scripted and the silence starts after it, so it is STAT
        // that waits.
        if (!c.silentGreeting) scriptLogin(peer);
        peer.silence();

        Pop3Session s;
        Checked check;
        s.setTimeouts(shortTimeouts());
        QElapsedTimer clock;
        clock.start();
        bool ok = check(s.connectToServer(peer.server()));
        if (!c.silentGreeting) {
            ASSERT_TRUE(ok && check(s.login("taro", "secret", false))) << check.text();
            // The clock restarts so that only STAT's wait is measured, not the login.
            clock.restart();
            ok = check(s.stat());
        }
        const qint64 waited = clock.elapsed();
        EXPECT_FALSE(ok);
        // The wait must reach the limit, less 50 ms of slack, and stay under five times the limit.
        EXPECT_GE(waited, kShortReplyMs - 50);
        EXPECT_LT(waited, kShortReplyMs * 5) << "the reply timeout bounds the wait";
        EXPECT_TRUE(check.lastError.contains(QStringLiteral("応答がありません"))) << check.text();
        EXPECT_FALSE(s.isUsable());
    }
}

TEST_F(Pop3SessionFaults, ApopRefusesAHostileOrMissingTimestampWithoutAnyLogin) {
    // Each greeting's timestamp is unusable in its own way, and the silent peer records any
    // command the session might send.
    const QByteArray cases[] = {
        "+OK no timestamp here\r\n",
        "+OK <1896.697170952dbc.mtview.ca.us>\r\n",    // no "@"
        "+OK <1896 .697170952@dbc.mtview.ca.us>\r\n",  // a space
        "+OK <1896.\x01\x02@dbc>\r\n",                 // control bytes
        "+OK <1896.\xe3\x81\x82@dbc>\r\n",             // not ASCII
        "+OK <1896.697170952@dbc.mtview.ca.us\r\n",    // never closed
        "+OK >backwards@host<\r\n",
    };
    for (const QByteArray& greeting : cases) {
        SCOPED_TRACE(greeting.toStdString());
        FakePeer peer;
        peer.send(greeting);
        peer.silence();
        Pop3Session s;
        Checked check;
        s.setTimeouts(shortTimeouts());
        ASSERT_TRUE(check(s.connectToServer(peer.server()))) << check.text();
        // The third argument asks for APOP, which needs the greeting's timestamp.
        EXPECT_FALSE(check(s.login("taro", "secret", true)));
        EXPECT_TRUE(check.lastError.contains(QStringLiteral("APOP"))) << check.text();
        EXPECT_FALSE(check.lastError.contains(QStringLiteral("secret")));
        // abort closes the connection so the peer sees the client leave before its received bytes
        // are checked.
        s.abort();
        peer.waitForClientGone(2000);
        EXPECT_EQ(peer.received(), QByteArray()) << "no APOP, USER or PASS may follow a refused timestamp";
    }
}

TEST_F(Pop3SessionFaults, ApopSendsTheDigestOfTheGreetingTimestamp) {
    // The worked example of the POP3 standard: this timestamp and "tanstaaf" give this digest.
    FakePeer peer;
    peer.send("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n");
    peer.expect("CAPA\r\n");  // asked before login: this server predates CAPA
    peer.send("-ERR unknown command\r\n");
    peer.expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n");
    peer.send("+OK maildrop has 1 message (369 octets)\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");
    Pop3Session s;
    Checked check;
    s.setTimeouts(shortTimeouts());
    ASSERT_TRUE(check(s.connectToServer(peer.server())));
    EXPECT_TRUE(check(s.login("mrose", "tanstaaf", true))) << check.text();
    EXPECT_TRUE(check(s.quit())) << check.text();
    peer.waitForClientGone(2000);
    // No script errors means every expected line arrived exactly as scripted, including the APOP
    // digest line.
    EXPECT_EQ(peer.scriptErrors(), QStringList());
}

TEST_F(Pop3SessionFaults, ErrorTextsNeverCarryThePassword) {
    FakePeer peer;
    peer.send("+OK ready\r\n");
    peer.expect("CAPA\r\n");  // asked before login: this server predates CAPA
    peer.send("-ERR unknown command\r\n");
    peer.expect("USER taro\r\n");
    peer.send("+OK\r\n");
    peer.expect("PASS s3cr3t-pw\r\n");
    // The server echoes the password in its error, so the session must cut it out while keeping
    // the rest of the -ERR line.
    peer.send("-ERR wrong password s3cr3t-pw for taro\r\n");
    peer.silence();
    Pop3Session s;
    Checked check;
    s.setTimeouts(shortTimeouts());
    ASSERT_TRUE(check(s.connectToServer(peer.server())));
    EXPECT_FALSE(check(s.login("taro", "s3cr3t-pw", false)));
    EXPECT_TRUE(check.lastError.contains(QStringLiteral("-ERR wrong password"))) << check.text();
    EXPECT_FALSE(check.lastError.contains(QStringLiteral("s3cr3t-pw"))) << check.text();
}

TEST_F(Pop3SessionFaults, LineBreaksInTheUserNameAreRefusedBeforeSending) {
    FakePeer peer;
    peer.send("+OK ready\r\n");
    peer.silence();
    Pop3Session s;
    Checked check;
    s.setTimeouts(shortTimeouts());
    ASSERT_TRUE(check(s.connectToServer(peer.server())));
    // The user name carries CRLF and a DELE command; it must be refused before any byte is
    // written, as the empty received() shows.
    EXPECT_FALSE(check(s.login("taro\r\nDELE 1", "secret", false)));
    EXPECT_FALSE(check.lastError.isEmpty());
    s.abort();
    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.received(), QByteArray());
}

TEST_F(Pop3SessionFaults, TlsUpgradeProblemsRefuseTheConnection) {
    struct Case {
        const char* name;
        bool implicitTls;
        QByteArray afterStls;  // the answer to STLS (unused for implicit TLS)
        QString expected;
    } cases[] = {
        {"STLS refused", false, "-ERR STLS not available\r\n", QStringLiteral("-ERR STLS not available")},
        {"clear text injected after STLS", false, "+OK Begin TLS\r\n+OK injected\r\n", QStringLiteral("STLS")},
        {"implicit TLS to a plain server", true, {}, QStringLiteral("TLS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer;
        peer.send("+OK ready\r\n");
        if (!c.implicitTls) {
            peer.expect("STLS\r\n");
            peer.send(c.afterStls);
        }
        peer.silence();
        Pop3Session s;
        Checked check;
        s.setTimeouts(shortTimeouts());
        // pop3s means TLS from the first byte, while pop3 with ?starttls means a clear connection
        // upgraded by STLS.
        const QString server = c.implicitTls ? QStringLiteral("pop3s://127.0.0.1:%1").arg(peer.port())
                                             : QStringLiteral("pop3://127.0.0.1:%1?starttls").arg(peer.port());
        EXPECT_FALSE(check(s.connectToServer(server)));
        EXPECT_TRUE(check.lastError.contains(c.expected)) << check.text();
        // Login after the failed connect must fail too, and no USER line may reach the peer.
        EXPECT_FALSE(check(s.login("taro", "secret", false)));
        peer.waitForClientGone(3000);
        EXPECT_FALSE(peer.received().contains("USER")) << "no credentials after a failed upgrade";
    }
}
