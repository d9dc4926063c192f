#include "maillib/Iso2022Jp.h"
#include "maillib/SmtpSender.h"
#include "support/FakePeer.h"
#include "support/LoopbackServer.h"
#include "support/TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>


#include <mutex>
#include <optional>

// GLib's headers name a field "signals", which Qt defines as a keyword.
#undef signals
#include <gmime/gmime.h>

#include <gtest/gtest.h>

using maillib::OutgoingMail;
using maillib::SmtpSender;

namespace {

// Reaches the local servers only through setResolveOverrides. Because the certificate does not
// cover this name, TLS to it must fail, and the sender treats it as a remote host rather than
// loopback.
const char kOtherName[] = "mail.example.test";  // resolves to 127.0.0.1 but is not on the certificate

// Converts for streaming into gtest failure messages.
std::string stdStr(const QString& t) { return t.toStdString(); }

// A plain SMTP server on 127.0.0.1 that offers AUTH but no STARTTLS, for every connection made. With
// refuseWithoutLogin it answers MAIL with 530, as a submission port that wants a login does.
class PlainSmtpPeer {
public:
    // server_ is declared last, so it is initialised after the mutex and the transcript that
    // serve() touches from its connection threads.
    explicit PlainSmtpPeer(bool refuseWithoutLogin = false)
        : refuseWithoutLogin_(refuseWithoutLogin), server_([this](LoopbackServer::Connection& c) { serve(c); }) {}
    // Locks because serve() appends from LoopbackServer's threads while the test thread reads. It
    // returns a copy taken under the lock.
    QByteArray transcript() const {
        std::lock_guard lock(mutex_);
        return transcript_;
    }
    int connections() const { return server_.connections(); }
    quint16 port() const { return server_.port(); }

private:
    // Each line is stored with CRLF restored, so a command reads as, for example, "\r\nDATA\r\n"
    // between neighbours; the count checks in the tests rely on that.
    void note(const QByteArray& line) {
        std::lock_guard lock(mutex_);
        transcript_ += line + "\r\n";
    }
    // Handles one connection until the client quits or readLine returns nothing. A command is
    // chosen by its upper-cased prefix. Anything unmatched, RSET included, gets 502.
    void serve(LoopbackServer::Connection& c) {
        c.write("220 plain.example ESMTP\r\n");
        while (const std::optional<QByteArray> line = c.readLine()) {
            note(*line);
            const QByteArray cmd = line->toUpper();
            if (cmd.startsWith("EHLO")) {
                // No STARTTLS line, so a client that insists on encryption learns here that it is
                // unavailable.
                c.write("250-plain.example\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10000000\r\n");
            } else if (cmd.startsWith("AUTH")) {
                // Every AUTH attempt is refused. The tests go further and check that no AUTH line
                // appears in the transcript at all.
                c.write("535 5.7.8 no\r\n");
            } else if (cmd.startsWith("MAIL") && refuseWithoutLogin_) {
                c.write("530 5.7.0 Authentication required\r\n");
            } else if (cmd.startsWith("MAIL") || cmd.startsWith("RCPT")) {
                c.write("250 OK\r\n");
            } else if (cmd.startsWith("DATA")) {
                c.write("354 go ahead\r\n");
                // Records the body lines exactly as sent, still dot-stuffed, up to the lone "."
                // terminator.
                std::optional<QByteArray> text;
                while ((text = c.readLine()) && *text != ".") note(*text);
                // The client closed in the middle of DATA, so there is no one to answer.
                if (!text) return;
                note(*text);
                c.write("250 2.0.0 queued\r\n");
            } else if (cmd.startsWith("QUIT")) {
                c.write("221 bye\r\n");
                return;
            } else {
                c.write("502 5.5.1 not here\r\n");
            }
        }
    }
    bool refuseWithoutLogin_ = false;
    mutable std::mutex mutex_;
    QByteArray transcript_;
    // Destroyed first, so its threads stop before the transcript and mutex they use go away.
    LoopbackServer server_;  // last: its threads end before the rest goes
};

class SmtpSenderServer : public ::testing::Test {
protected:
    // ASSERT in SetUp skips the test body when the servers did not start. Clearing the mailbox
    // lets delivered() see only this test's mail. Each override reads "name:port:address", one for
    // the STARTTLS port and one for the implicit-TLS port.
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
        ASSERT_TRUE(dir.isValid());
        sender.setResolveOverrides({QStringLiteral("%1:%2:127.0.0.1").arg(kOtherName).arg(servers.smtpPort),
                                    QStringLiteral("%1:%2:127.0.0.1").arg(kOtherName).arg(servers.smtpsPort)});
    }

    void TearDown() override {
        // SetUp may have bailed out because the servers are down, so the mailbox is cleared only
        // when they run.
        if (servers.ok()) servers.clearMailbox();
    }

    // A bare "host:port" with no scheme; the sender picks the channel itself.
    QString plain(const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("%1:%2").arg(host).arg(servers.smtpPort);
    }
    QString startTls(const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("smtp://%1:%2?starttls").arg(host).arg(servers.smtpPort);
    }
    // Uses the separate smtps port, where TLS starts before the greeting.
    QString implicitTls(const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("smtps://%1:%2").arg(host).arg(servers.smtpsPort);
    }

    // The subject ends in the tag so each case's subject is distinct. The body's lines beginning
    // with "." and ".." make the sender dot-stuff, and the server must undo it.
    OutgoingMail mail(const QString& tag) {
        OutgoingMail m;
        m.from = QStringLiteral("taro@example.jp");
        m.to = QStringLiteral("hanako@example.jp");
        m.subject = QStringLiteral("①㈱髙～ ") + tag;
        m.body = QStringLiteral("一行目①\r\n.\r\n..two dots\r\n.leading\r\nlast line");
        return m;
    }

    // The delivered file holding this Message-ID; empty when none arrived.
    QByteArray delivered(const QString& messageId) const {
        // An empty id from a failed send gives "Message-ID: <>", which the refusal tests expect to
        // find in no file.
        const QByteArray needle = "Message-ID: <" + messageId.toLatin1() + ">";
        // Delivered mail may sit in either the new or the cur maildir subfolder, so both are
        // searched.
        for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur")}) {
            QDir d(servers.maildir + u'/' + sub);
            for (const QString& name : d.entryList(QDir::Files)) {
                QFile f(d.filePath(name));
                // An unreadable file is skipped rather than failing the search.
                if (!f.open(QIODevice::ReadOnly)) continue;
                const QByteArray bytes = f.readAll();
                if (bytes.contains(needle)) return bytes;
            }
        }
        return {};
    }

    TestServers servers;
    QTemporaryDir dir;
    SmtpSender sender;
};

// Looks only at the header block, which ends at the first blank line. Wrapping that block in CRLF
// lets the first field match "\r\nName:" and guarantees that every line, the last one included,
// ends in CRLF. The field name match is case-sensitive.
QByteArray headerValue(const QByteArray& message, const QByteArray& name) {
    const qsizetype headEnd = message.indexOf("\r\n\r\n");
    const QByteArray head = "\r\n" + message.left(headEnd) + "\r\n";
    const qsizetype at = head.indexOf("\r\n" + name + ":");
    if (at < 0) return {};
    QByteArray value;
    // Skips the CRLF, the name and the colon. For "\r\nTo: hanako" found at 0, pos = 0 + 2 + 2 + 1
    // = 5, which starts at " hanako"; the space is trimmed at the end.
    qsizetype pos = at + 2 + name.size() + 1;
    for (;;) {  // unfold continuation lines
        const qsizetype eol = head.indexOf("\r\n", pos);
        // Folded lines are joined with the CRLF removed but the leading space kept. "Subject:
        // =?a?=\r\n =?b?=" becomes "=?a?= =?b?=".
        value += head.mid(pos, eol - pos);
        pos = eol + 2;
        // The added trailing CRLF means eol is always found; the size check stops the read after
        // the last line.
        if (pos >= head.size() || (head[pos] != ' ' && head[pos] != '\t')) break;
    }
    return value.trimmed();
}

QString decodeJisWords(const QByteArray& raw) {
    // The trailing \s* swallows the space between adjacent encoded words, so their text joins with
    // nothing in between. Text outside encoded words is dropped, so a whole-subject comparison
    // also proves the ASCII tag was encoded.
    static const QRegularExpression word(QStringLiteral(R"(=\?ISO-2022-JP\?B\?([^?]*)\?=\s*)"));
    QString out;
    auto it = word.globalMatch(QString::fromLatin1(raw));
    while (it.hasNext()) out += maillib::Iso2022Jp::decode(QByteArray::fromBase64(it.next().captured(1).toLatin1()));
    return out;
}

}  // namespace

// Runs every channel, with and without an account, and checks the sink's login and TLS headers,
// the subject, the dot handling, the line ends and a binary attachment parsed back with GMime.
TEST_F(SmtpSenderServer, DeliversOverEachChannelLoggingInWhereCredentialsMayGo) {
    const QString attachmentName = QStringLiteral("請求書①㈱.bin");
    // The length is given because of the embedded NUL: 3 control bytes + CRLF + "." + CRLF +
    // "binary" = 14. The "\r\n.\r\n" inside would end DATA early if the content went out
    // unencoded.
    const QByteArray attachmentBytes = QByteArray("\x00\x01\xff\r\n.\r\nbinary", 14) + QByteArray(3000, 'x');
    QFile f(dir.filePath(attachmentName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(attachmentBytes);
    f.close();

    // auth and tls are the values the sink writes into X-Sink-Auth and X-Sink-TLS. "none" means no
    // login took place.
    struct Case {
        const char* name;
        QString server;
        bool withAccount;
        QByteArray auth, tls;
    } cases[] = {
        {"plain to loopback", plain(), true, servers.user.toUtf8(), "no"},
        {"STARTTLS", startTls(), true, servers.user.toUtf8(), "yes"},
        {"implicit TLS by name", implicitTls(QStringLiteral("localhost")), true, servers.user.toUtf8(), "yes"},
        {"implicit TLS, no account", implicitTls(), false, "none", "yes"},
        {"plain to a remote name, no account", plain(kOtherName), false, "none", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingMail m = mail(QString::fromLatin1(c.name));
        m.attachmentPaths << f.fileName();
        const SmtpSender::Result r = c.withAccount ? sender.send(c.server, m, servers.user, servers.password)
                                                   : sender.send(c.server, m, QString(), QString());
        ASSERT_TRUE(r.ok) << stdStr(r.error.message());
        EXPECT_TRUE(r.error.message().isEmpty());
        const QByteArray bytes = delivered(r.messageId);
        ASSERT_FALSE(bytes.isEmpty()) << "no mail with Message-ID " << stdStr(r.messageId);

        // The sink puts its own headers first, so they are matched at the very start of the file.
        EXPECT_TRUE(bytes.startsWith("X-Sink-Auth: " + c.auth + "\r\nX-Sink-TLS: " + c.tls + "\r\n"))
            << bytes.left(80).toStdString();
        // The subject must survive ISO-2022-JP encoded-word encoding and come back unchanged.
        EXPECT_EQ(decodeJisWords(headerValue(bytes, "Subject")), m.subject);
        EXPECT_EQ(headerValue(bytes, "To"), "hanako@example.jp");
        // Dot-stuffing undone by the server, every line still CR LF.
        EXPECT_TRUE(bytes.contains("\r\n\r\n" + *maillib::Iso2022Jp::encode(QStringLiteral("一行目①")) +
                                   "\r\n.\r\n..two dots\r\n.leading\r\nlast line\r\n"));
        // Once every CRLF is removed, any '\n' left would be a bare line feed.
        EXPECT_FALSE(QByteArray(bytes).replace("\r\n", "").contains('\n'));

        // Parses the delivered bytes as MIME to check the structure: a multipart with the text and
        // one attachment.
        g_mime_init();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        ASSERT_NE(message, nullptr);
        GMimeObject* top = g_mime_message_get_mime_part(message);
        ASSERT_TRUE(GMIME_IS_MULTIPART(top));
        ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 2);
        // Index 1 is the second part, the attachment after the text.
        GMimePart* part = GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(top), 1));
        EXPECT_EQ(QString::fromUtf8(g_mime_part_get_filename(part)), attachmentName);
        GMimeStream* out = g_mime_stream_mem_new();
        // Writing the data wrapper decodes its transfer encoding, so out holds the raw attachment
        // bytes to compare.
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), out);
        GByteArray* got = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got->data), qsizetype(got->len)), attachmentBytes);
        // Only the objects this loop created are unreferenced; top, part and got are reached
        // through message and out.
        g_object_unref(out);
        g_object_unref(message);
        g_object_unref(parser);
        g_object_unref(stream);
    }
}

// Each expected fragment is part of the server's reply. The password must never be echoed, and no
// file may arrive under the returned id.
TEST_F(SmtpSenderServer, CarriesTheServersRefusalAndDeliversNothing) {
    struct Case {
        const char* name;
        QString server, to, password;
        QStringList expected;
    } cases[] = {
        {"unknown recipient",
         startTls(),
         QStringLiteral("nosuchuser@example.jp"),
         servers.password,
         {"550 5.1.1", "<nosuchuser@example.jp>: Recipient address rejected: User unknown"}},
        {"one of two unknown",
         plain(),
         QStringLiteral("hanako@example.jp, nosuchuser2@example.jp"),
         servers.password,
         {"550 5.1.1", "nosuchuser2@example.jp"}},
        {"wrong password, STARTTLS",
         startTls(),
         QStringLiteral("hanako@example.jp"),
         QStringLiteral("Wrong-Secret-42"),
         {"535 5.7.8"}},
        {"wrong password, implicit TLS",
         implicitTls(),
         QStringLiteral("hanako@example.jp"),
         QStringLiteral("Wrong-Secret-42"),
         {"535 5.7.8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingMail m = mail(QString::fromLatin1(c.name));
        m.to = c.to;
        const SmtpSender::Result r = sender.send(c.server, m, servers.user, c.password);
        EXPECT_FALSE(r.ok);
        // Every listed fragment must appear, so both the reply code and the server's text are
        // carried through.
        for (const QString& e : c.expected) EXPECT_TRUE(r.error.message().contains(e)) << stdStr(r.error.message());
        EXPECT_FALSE(r.error.message().contains(c.password)) << stdStr(r.error.message());
        EXPECT_TRUE(delivered(r.messageId).isEmpty());
    }
}

// Sends three mails per channel on one SmtpSender and checks that they share one connection and
// one X-Sink-Session, then what forces a new connection.
TEST_F(SmtpSenderServer, KeepsOneConnectionForTheMailsOfOneServerAndAccount) {
    for (const QString& server : {plain(), startTls(), implicitTls()}) {
        SCOPED_TRACE(stdStr(server));
        // Each channel starts with an empty mailbox and a fresh sender, so connectionsOpened
        // counts from zero.
        servers.clearMailbox();
        SmtpSender kept;
        QList<QByteArray> sessions;
        for (int i = 0; i < 3; ++i) {
            const SmtpSender::Result r = kept.send(server, mail(QString::number(i)), servers.user, servers.password);
            ASSERT_TRUE(r.ok) << stdStr(r.error.message());
            sessions << headerValue(delivered(r.messageId), "X-Sink-Session");
        }
        EXPECT_EQ(kept.connectionsOpened(), 1);
        EXPECT_FALSE(sessions[0].isEmpty());
        EXPECT_EQ(sessions[1], sessions[0]);
        EXPECT_EQ(sessions[2], sessions[0]);

        // A refused mail ends the connection; the next mail gets a new one and arrives.
        OutgoingMail refused = mail(QStringLiteral("refused"));
        refused.to = QStringLiteral("nosuchuser@example.jp");
        // The refused mail goes over the kept connection and ends it.
        EXPECT_FALSE(kept.send(server, refused, servers.user, servers.password).ok);
        const SmtpSender::Result after =
            kept.send(server, mail(QStringLiteral("after")), servers.user, servers.password);
        ASSERT_TRUE(after.ok) << stdStr(after.error.message());
        EXPECT_NE(headerValue(delivered(after.messageId), "X-Sink-Session"), sessions[0]);

        // Another account is another connection, and so is a mail after the session was ended.
        const SmtpSender::Result anonymous = kept.send(server, mail(QStringLiteral("anonymous")), QString(), QString());
        ASSERT_TRUE(anonymous.ok) << stdStr(anonymous.error.message());
        kept.endSession();
        ASSERT_TRUE(kept.send(server, mail(QStringLiteral("ended")), servers.user, servers.password).ok);
        // 4 = the first connection plus one each for "after", "anonymous" and "ended".
        EXPECT_EQ(kept.connectionsOpened(), 4);
    }
}

// PlainSmtpPeer answers RSET with 502. Four mails must still all reach DATA, with RSET tried only
// once and at most two connections used.
TEST(SmtpSenderFaults, AServerWithoutRsetGetsEveryMailAndIsNotAskedAgain) {
    PlainSmtpPeer peer;
    SmtpSender sender;
    OutgoingMail m;
    m.from = QStringLiteral("taro@example.jp");
    m.to = QStringLiteral("hanako@example.jp");
    m.subject = QStringLiteral("件名");
    m.body = QStringLiteral("本文");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(sender.send(QStringLiteral("127.0.0.1:%1").arg(peer.port()), m, QString(), QString()).ok) << i;
    // Ends the session before the transcript is read.
    sender.endSession();
    const QByteArray transcript = peer.transcript();
    EXPECT_EQ(transcript.count("\r\nDATA\r\n"), 4);
    EXPECT_EQ(transcript.count("RSET\r\n"), 1);
    EXPECT_LE(peer.connections(), 2);
}

// Every form of address to kOtherName must fail with a certificate error and deliver nothing.
TEST_F(SmtpSenderServer, RefusesTlsToANameTheCertificateDoesNotCover) {
    // Includes a plain address of a remote server: with an account it must go through STARTTLS,
    // so the mismatch stops it before any credential is sent.
    for (const QString& server : {implicitTls(kOtherName), startTls(kOtherName), plain(kOtherName)}) {
        SCOPED_TRACE(stdStr(server));
        const SmtpSender::Result r = sender.send(server, mail(server), servers.user, servers.password);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.message().contains(QStringLiteral("証明書"))) << stdStr(r.error.message());
        EXPECT_TRUE(delivered(r.messageId).isEmpty());
    }

    // Without the test CA the self-signed certificate is not trusted either.
    const QByteArray ca = qgetenv("TARNWICK_CA_FILE");
    qunsetenv("TARNWICK_CA_FILE");
    const SmtpSender::Result r =
        sender.send(implicitTls(QStringLiteral("localhost")), mail("untrusted"), servers.user, servers.password);
    qputenv("TARNWICK_CA_FILE", ca);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.message().contains(QStringLiteral("証明書"))) << stdStr(r.error.message());
    EXPECT_TRUE(delivered(r.messageId).isEmpty());
}

// With a 1000 ms response limit and a 4000 ms total, each failure must come back within 8000 ms
// and carry a readable message naming the cause.
TEST(SmtpSenderFaults, UnreachableSilentAndRefusingServersEndWithAReadableErrorInTime) {
    SmtpSender sender;
    SmtpSender::Timeouts t;
    t.connectMs = 3000;
    t.responseMs = 1000;
    t.totalMs = 4000;
    sender.setTimeouts(t);
    OutgoingMail m;
    m.from = QStringLiteral("taro@example.jp");
    m.to = QStringLiteral("hanako@example.jp");
    m.subject = QStringLiteral("s");

    // The port is read while the FakePeer is alive and used after it is destroyed, so connecting
    // there is refused.
    int closedPort = 0;
    {
        FakePeer gone;  // a port that was just free: nobody listens there any more
        closedPort = gone.port();
    }
    FakePeer silentGreeting;
    silentGreeting.silence();
    FakePeer silentTls;  // accepts and never answers the TLS handshake
    silentTls.silence();
    FakePeer refusing;  // a multi-line refusal in place of the greeting
    refusing.send("554-5.3.2 no service here\r\n554 5.3.2 try again later\r\n");
    refusing.silence();
    struct Case {
        QString server;
        QString expected;
    } cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(closedPort), QStringLiteral("接続できません")},
        {silentGreeting.server(), QStringLiteral("応答がありません")},
        {QStringLiteral("smtps://") + silentTls.server(), QStringLiteral("応答がありません")},
        {QStringLiteral("smtp://[::1"), QStringLiteral("形式が正しくありません")},  // not a server name at all
        {refusing.server(), QStringLiteral("554 5.3.2 no service here 5.3.2 try again later")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stdStr(c.server));
        QElapsedTimer clock;
        clock.start();
        // Credentials are passed so that the check below can show the password never appears in an
        // error.
        const SmtpSender::Result r = sender.send(c.server, m, QStringLiteral("taro"), QStringLiteral("secret-pw"));
        EXPECT_LT(clock.elapsed(), 8000);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.message().isEmpty());
        EXPECT_TRUE(r.error.message().contains(c.expected)) << stdStr(r.error.message());
        EXPECT_FALSE(r.error.message().contains(QStringLiteral("secret-pw")));
    }
}

// A remote name reached in the clear, with no STARTTLS on offer, still gets the mail but never the
// login.
TEST(SmtpSenderFaults, RemotePlainServerWithoutStartTlsGetsTheMailButNoPassword) {
    PlainSmtpPeer peer;
    SmtpSender sender;
    sender.setResolveOverrides({QStringLiteral("%1:%2:127.0.0.1").arg(kOtherName).arg(peer.port())});
    OutgoingMail m;
    m.from = QStringLiteral("taro@example.jp");
    m.to = QStringLiteral("hanako@example.jp");
    m.subject = QStringLiteral("no tls here");
    m.body = QStringLiteral("hello\n");
    const SmtpSender::Result r = sender.send(QStringLiteral("%1:%2").arg(kOtherName).arg(peer.port()), m,
                                             QStringLiteral("taro"), QStringLiteral("secret-pw"));
    ASSERT_TRUE(r.ok) << stdStr(r.error.message());
    const QByteArray transcript = peer.transcript();
    EXPECT_FALSE(transcript.contains("AUTH")) << transcript.toStdString();
    EXPECT_FALSE(transcript.contains(QByteArray("secret-pw")));
    // AUTH PLAIN would send NUL, user, NUL, password in Base64: 1 + 4 + 1 + 9 = 15 bytes.
    EXPECT_FALSE(transcript.contains(QByteArray("\0taro\0secret-pw", 15).toBase64()));
    EXPECT_TRUE(transcript.contains("MAIL FROM:<taro@example.jp>"));
    EXPECT_TRUE(transcript.contains("Subject: no tls here\r\n"));
    // The first connection ends once EHLO shows STARTTLS is missing, and the mail goes over the
    // second.
    EXPECT_EQ(peer.connections(), 2);  // the first one only learned that STARTTLS is missing
}

// A subject carrying CRLF and a missing attachment are both refused before anything reaches the
// server. There is no Message-ID and the mailbox files are unchanged.
TEST_F(SmtpSenderServer, RefusedInputSendsNothingAtAll) {
    const QStringList before = servers.messageFiles();
    OutgoingMail injected = mail("x");
    injected.subject = QStringLiteral("hi\r\nBcc: victim@example.org");
    OutgoingMail missing = mail("y");
    missing.attachmentPaths << dir.filePath(QStringLiteral("no-such-file.pdf"));
    struct Case {
        OutgoingMail mail;
        QString expected;
    } cases[] = {{injected, QStringLiteral("件名")}, {missing, dir.filePath(QStringLiteral("no-such-file.pdf"))}};
    for (const auto& c : cases) {
        const SmtpSender::Result r = sender.send(startTls(), c.mail, servers.user, servers.password);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.message().contains(c.expected)) << stdStr(r.error.message());
        EXPECT_TRUE(r.messageId.isEmpty());
    }
    EXPECT_EQ(servers.messageFiles(), before);
}

// These ports take MAIL only after a login. X-Sink-Mechanism shows whether PLAIN or LOGIN was
// used, and LOGIN must work where it is the only mechanism offered.
TEST_F(SmtpSenderServer, LogsInWhereTheServerTakesMailOnlyAfterALogin) {
    struct Case {
        const char* name;
        QString server;
        QByteArray mechanism, tls;
    } cases[] = {
        {"plain to loopback", QStringLiteral("127.0.0.1:%1").arg(servers.smtpAuthPort), "PLAIN", "no"},
        {"STARTTLS", QStringLiteral("smtp://localhost:%1?starttls").arg(servers.smtpAuthPort), "PLAIN", "yes"},
        {"LOGIN the only mechanism", QStringLiteral("127.0.0.1:%1").arg(servers.smtpAuthLoginPort), "LOGIN", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SmtpSender::Result r = sender.send(c.server, mail(QString::fromLatin1(c.name)), servers.user,
                                                 servers.password);
        ASSERT_TRUE(r.ok) << stdStr(r.error.message());
        const QByteArray bytes = delivered(r.messageId);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(headerValue(bytes, "X-Sink-Auth"), servers.user.toUtf8());
        EXPECT_EQ(headerValue(bytes, "X-Sink-Mechanism"), c.mechanism);
        EXPECT_EQ(headerValue(bytes, "X-Sink-TLS"), c.tls);
    }
}

// The error's path names the server as "SMTPサーバー host:port", and its message keeps the server's
// code.
TEST_F(SmtpSenderServer, ARefusedOrMissingLoginNamesTheServerAndItsReply) {
    const QString secret = QStringLiteral("Wrong-Secret-42");
    struct Case {
        const char* name;
        quint16 port;
        QString user, password;
        QStringList expected;
    } cases[] = {
        {"wrong password", servers.smtpAuthPort, servers.user, secret, {"SMTP認証に失敗しました", "535"}},
        {"wrong password, LOGIN", servers.smtpAuthLoginPort, servers.user, secret, {"SMTP認証に失敗しました", "535"}},
        {"wrong user", servers.smtpAuthPort, QStringLiteral("nobody"), servers.password, {"535"}},
        {"no account", servers.smtpAuthPort, QString(), QString(), {"530", "ログインを求めています"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SmtpSender::Result r = sender.send(QStringLiteral("127.0.0.1:%1").arg(c.port), mail(c.name), c.user,
                                                 c.password);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.path, QStringLiteral("SMTPサーバー 127.0.0.1:%1").arg(c.port));
        for (const QString& e : c.expected) EXPECT_TRUE(r.error.message().contains(e)) << stdStr(r.error.message());
        // An empty password is skipped because contains("") is always true.
        if (!c.password.isEmpty()) {
            EXPECT_FALSE(r.error.message().contains(c.password)) << stdStr(r.error.message());
        }
        EXPECT_TRUE(delivered(r.messageId).isEmpty());
    }
}

// With refuseWithoutLogin, MAIL without a login gets 530 and the server offers AUTH only in the
// clear. The sender must report exactly that, include the server's reply and still send no AUTH.
TEST(SmtpSenderFaults, ARemoteServerThatOffersLoginOnlyInTheClearIsToldApartAndGetsNoPassword) {
    PlainSmtpPeer peer(/*refuseWithoutLogin=*/true);
    SmtpSender sender;
    sender.setResolveOverrides({QStringLiteral("%1:%2:127.0.0.1").arg(kOtherName).arg(peer.port())});
    OutgoingMail m;
    m.from = QStringLiteral("taro@example.jp");
    m.to = QStringLiteral("hanako@example.jp");
    m.subject = QStringLiteral("s");
    const SmtpSender::Result r = sender.send(QStringLiteral("%1:%2").arg(kOtherName).arg(peer.port()), m,
                                             QStringLiteral("taro"), QStringLiteral("secret-pw"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.message().contains(QStringLiteral("暗号化なしのログインしか受け付けない"))) << stdStr(r.error.message());
    EXPECT_TRUE(r.error.message().contains(QStringLiteral("530 5.7.0 Authentication required"))) << stdStr(r.error.message());
    EXPECT_FALSE(peer.transcript().contains("AUTH"));
    EXPECT_FALSE(peer.transcript().contains("secret-pw"));
}
