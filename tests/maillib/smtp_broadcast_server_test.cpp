// Many mails over several SMTP connections at once (SmtpSender::sendAll): against the test sink, a sink that
// takes fewer connections than are opened, and scripted servers that drop a connection mid-mail or mid-login.
// What must hold: every mail is reported exactly once, a mail reported sent is one the server took, and no
// mail the server may have taken is sent a second time.
#include "maillib/MessageBuilder.h"
#include "maillib/SmtpSender.h"
#include "support/LoopbackServer.h"
#include "support/TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>

using maillib::OutgoingMail;
using maillib::SmtpSender;

namespace {

std::string broadcastText(const QString& t) { return t.toStdString(); }

OutgoingMail mailTo(const QString& to, int i) {
    return OutgoingMail{QStringLiteral("taro@example.jp"), to, QStringLiteral("一括送信 %1").arg(i),
                        QStringLiteral("本文 %1\n.\n以上").arg(i), {}};
}

// What one sendAll reported: per mail, how often and how.
struct Reports {
    QMap<int, int> times;
    QMap<int, SmtpSender::Result> result;
    QList<int> prepared;

    std::set<int> ok() const {
        std::set<int> out;
        for (auto it = result.cbegin(); it != result.cend(); ++it)
            if (it->ok) out.insert(it.key());
        return out;
    }
};

Reports sendAll(SmtpSender& sender, const QString& server, const QStringList& to, const QString& user = QString(),
                const QString& password = QString(), const QMap<int, QString>& attachments = {}) {
    Reports r;
    sender.sendAll(
        server, int(to.size()),
        [&](int i) -> std::optional<OutgoingMail> {
            r.prepared << i;
            OutgoingMail mail = mailTo(to[i], i);
            if (attachments.contains(i)) mail.attachmentPaths << attachments[i];
            return mail;
        },
        [&](int i, const SmtpSender::Result& result) {
            ++r.times[i];
            r.result[i] = result;
        },
        user, password);
    return r;
}

// How many delivered mails carry each subject "一括送信 N" (the sink stores them as sent: ISO-2022-JP words).
QMap<int, int> deliveredPasses(const QString& maildir) {
    QMap<int, int> count;
    for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur")}) {
        QDir d(maildir + u'/' + sub);
        for (const QString& name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString head = QString::fromLatin1(f.read(8192));
            static const QRegularExpression to(QStringLiteral("^To: user(\\d+)@"), QRegularExpression::MultilineOption);
            const auto m = to.match(head);
            if (m.hasMatch()) ++count[m.captured(1).toInt()];
        }
    }
    return count;
}

QStringList users(int n, int refusedAt = -1) {
    QStringList to;
    for (int i = 0; i < n; ++i)
        to << (i == refusedAt ? QStringLiteral("nosuchuser%1@localhost").arg(i) : QStringLiteral("user%1@localhost").arg(i));
    return to;
}

// A scripted SMTP server: `fault(recipient, times)` says what happens to a mail for that recipient the
// times-th time its text starts (1 the first time); "AUTH" stands for a login.
enum class Fault { None, DropInText, DropAfterEnd, DropInAuth };
class DroppingSmtpServer {
public:
    explicit DroppingSmtpServer(std::function<Fault(const QString& rcpt, int times)> fault, bool offerAuth = false)
        : fault_(std::move(fault)), auth_(offerAuth), server_([this](LoopbackServer::Connection& c) { serve(c); }) {}
    QString address() const { return server_.address(); }
    int connections() const { return server_.connections(); }
    // The recipients of the mails the server answered 250 to, in order, and of every text that reached its end.
    QStringList acknowledged() const {
        std::lock_guard lock(mutex_);
        return acknowledged_;
    }
    QStringList textsEnded() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    void serve(LoopbackServer::Connection& c) {
        c.write("220 drop.example ESMTP\r\n");
        QString rcpt;
        while (const std::optional<QByteArray> line = c.readLine()) {
            const QByteArray cmd = line->toUpper();
            if (cmd.startsWith("EHLO")) {
                c.write(auth_ ? "250-drop.example\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n" : "250-drop.example\r\n250 8BITMIME\r\n");
            } else if (cmd.startsWith("AUTH")) {
                if (fault_(QStringLiteral("AUTH"), 1) == Fault::DropInAuth) return;
                c.write("235 2.7.0 ok\r\n");
            } else if (cmd.startsWith("MAIL")) {
                c.write("250 OK\r\n");
            } else if (cmd.startsWith("RCPT")) {
                rcpt = QString::fromLatin1(line->mid(line->indexOf('<') + 1)).chopped(1);
                c.write("250 OK\r\n");
            } else if (cmd.startsWith("DATA")) {
                c.write("354 go ahead\r\n");
                int times = 0;
                {
                    std::lock_guard lock(mutex_);
                    times = ++started_[rcpt];
                }
                const Fault f = fault_(rcpt, times);
                if (f == Fault::DropInText) {
                    c.readLine();  // the first line of the text, then the connection breaks
                    return;
                }
                std::optional<QByteArray> text;
                while ((text = c.readLine()) && *text != ".") {}
                if (!text) return;
                {
                    std::lock_guard lock(mutex_);
                    ended_ << rcpt;
                }
                if (f == Fault::DropAfterEnd) return;  // the server may have the mail; the client never hears
                {
                    std::lock_guard lock(mutex_);
                    acknowledged_ << rcpt;
                }
                c.write("250 2.0.0 queued\r\n");
            } else if (cmd.startsWith("RSET") || cmd.startsWith("NOOP")) {
                c.write("250 OK\r\n");
            } else if (cmd.startsWith("QUIT")) {
                c.write("221 bye\r\n");
                return;
            } else {
                c.write("502 5.5.1 not here\r\n");
            }
        }
    }
    std::function<Fault(const QString&, int)> fault_;
    bool auth_;
    mutable std::mutex mutex_;
    QStringList acknowledged_, ended_;
    QMap<QString, int> started_;
    LoopbackServer server_;  // last: its threads end before the rest goes
};

class SmtpBroadcast : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.clearMailbox();
    }
    void TearDown() override {
        if (servers.ok()) servers.clearMailbox();
    }
    TestServers servers;
};

}  // namespace

TEST_F(SmtpBroadcast, ParallelConnectionsDeliverEachMailOnceAndOnlyTheRefusedOneFails) {
    const int n = 40;
    const int refusedAt = 17;
    SmtpSender sender;
    const Reports r = sendAll(sender, QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort), users(n, refusedAt));

    EXPECT_EQ(r.prepared.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.prepared.value(i), i);  // prepared in order, each once
        EXPECT_EQ(r.times.value(i), 1);     // reported once
        EXPECT_EQ(r.result.value(i).ok, i != refusedAt) << broadcastText(r.result.value(i).error.message());
    }
    EXPECT_TRUE(r.result.value(refusedAt).error.message().contains(QStringLiteral("550 5.1.1")))
        << broadcastText(r.result.value(refusedAt).error.message());
    const QMap<int, int> delivered = deliveredPasses(servers.maildir);
    for (int i = 0; i < n; ++i) EXPECT_EQ(delivered.value(i), i == refusedAt ? 0 : 1) << i;
    EXPECT_GT(sender.connectionsOpened(), 1);
    EXPECT_LE(sender.connectionsOpened(), SmtpSender::kDefaultConnections + 1);  // +1: after the refusal
}

TEST_F(SmtpBroadcast, AServerThatTakesFewerConnectionsGetsEveryMailOnceOverThoseItTakes) {
    const quint16 port = quint16(qEnvironmentVariableIntValue("TARNWICK_TEST_SMTP_LIMITED_PORT"));
    const int most = qEnvironmentVariableIntValue("TARNWICK_TEST_SMTP_LIMITED_CONNECTIONS");
    ASSERT_NE(port, 0) << "tests/servers/start.sh too old: no TARNWICK_TEST_SMTP_LIMITED_PORT";
    ASSERT_GT(most, 0);
    ASSERT_LT(most, SmtpSender::kDefaultConnections);
    const int n = 30;
    SmtpSender sender;
    const Reports r = sendAll(sender, QStringLiteral("127.0.0.1:%1").arg(port), users(n));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.times.value(i), 1);
        EXPECT_TRUE(r.result.value(i).ok) << broadcastText(r.result.value(i).error.message());
    }
    const QMap<int, int> delivered = deliveredPasses(servers.maildir);
    for (int i = 0; i < n; ++i) EXPECT_EQ(delivered.value(i), 1) << i;
    // It tried more than the server takes, and stopped asking once refused.
    EXPECT_GT(sender.connectionsOpened(), most);
    EXPECT_LE(sender.connectionsOpened(), SmtpSender::kDefaultConnections + 2);
}

TEST(SmtpBroadcastFaults, AConnectionDroppedMidMailSendsAgainOnlyWhatTheServerCannotHaveTaken) {
    // The mail to user3 (8 MB, more than the connection holds in flight) loses its connection a line into its
    // text, the first time: the server cannot have it, so it goes again. The mail to user6 loses its connection
    // after the end of its text, before the answer: the server may have it, so it is reported failed and not
    // sent again.
    const QStringList to = users(10);
    DroppingSmtpServer server([&](const QString& rcpt, int times) {
        if (rcpt == to[3] && times == 1) return Fault::DropInText;
        if (rcpt == to[6]) return Fault::DropAfterEnd;
        return Fault::None;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile big(dir.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(8 * 1024 * 1024, 'z'));
    big.close();
    SmtpSender sender;
    const int n = int(to.size());
    const Reports r = sendAll(sender, server.address(), to, QString(), QString(), {{3, big.fileName()}});

    std::set<int> acknowledged;
    for (const QString& a : server.acknowledged()) acknowledged.insert(int(to.indexOf(a)));
    EXPECT_EQ(r.ok(), acknowledged);  // reported sent exactly when the server said so
    EXPECT_EQ(qsizetype(acknowledged.size()), server.acknowledged().size());  // none acknowledged twice
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.times.value(i), 1);
        EXPECT_EQ(r.result.value(i).ok, i != 6) << broadcastText(r.result.value(i).error.message());
    }
    EXPECT_TRUE(r.result.value(6).error.path.startsWith(QStringLiteral("SMTPサーバー 127.0.0.1:")));
    EXPECT_EQ(server.textsEnded().count(to[6]), 1);  // never sent again
    EXPECT_EQ(server.textsEnded().count(to[3]), 1);  // sent again after the break, and taken once
}

TEST(SmtpBroadcastFaults, AConnectionDroppedInTheLoginEndsInAnErrorAndNothingIsReportedSent) {
    // Every connection breaks as soon as the credentials arrive.
    DroppingSmtpServer server([](const QString&, int) { return Fault::DropInAuth; }, /*offerAuth=*/true);
    SmtpSender sender;
    QElapsedTimer clock;
    clock.start();
    const SmtpSender::Result one =
        sender.send(server.address(), mailTo(QStringLiteral("user0@localhost"), 0), QStringLiteral("taro"),
                    QStringLiteral("secret-pw"));
    EXPECT_FALSE(one.ok);
    EXPECT_TRUE(one.error.path.startsWith(QStringLiteral("SMTPサーバー 127.0.0.1:"))) << broadcastText(one.error.path);
    EXPECT_FALSE(one.error.reason.isEmpty());
    EXPECT_FALSE(one.error.message().contains(QStringLiteral("secret-pw")));

    const Reports r = sendAll(sender, server.address(), users(5), QStringLiteral("taro"), QStringLiteral("secret-pw"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.times.value(i), 1) << i;
        EXPECT_FALSE(r.result.value(i).ok) << i;
    }
    EXPECT_TRUE(server.textsEnded().isEmpty());
    EXPECT_LT(clock.elapsed(), 20000);  // a broken login is not waited out
}

TEST_F(SmtpBroadcast, AStreamedAttachmentArrivesAsTheBytesOfTheWholeMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes(300001, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
    QFile f(dir.filePath(QStringLiteral("設計図面①.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    OutgoingMail mail = mailTo(QStringLiteral("user1@localhost"), 1);
    mail.attachmentPaths << f.fileName();
    SmtpSender sender;
    const SmtpSender::Result r = sender.send(QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort), mail, {}, {});
    ASSERT_TRUE(r.ok) << broadcastText(r.error.message());

    QByteArray arrived;
    for (const QString& path : servers.messageFiles()) {
        QFile m(path);
        if (m.open(QIODevice::ReadOnly)) arrived = m.readAll();
        if (arrived.contains(r.messageId.toLatin1())) break;
    }
    ASSERT_TRUE(arrived.contains(r.messageId.toLatin1()));
    while (arrived.startsWith("X-Sink-")) arrived.remove(0, arrived.indexOf("\r\n") + 2);  // the sink's own lines
    // Built whole with the same date, id and boundary, the message is the bytes that went over the wire.
    static const QRegularExpression date(QStringLiteral("^Date: (.*)\\r$"), QRegularExpression::MultilineOption);
    static const QRegularExpression boundary(QStringLiteral("boundary=\"([^\"]+)\""));
    maillib::MessageBuilder::Overrides o;
    o.date = QDateTime::fromString(date.match(QString::fromLatin1(arrived)).captured(1), Qt::RFC2822Date);
    o.messageId = r.messageId;
    o.boundary = boundary.match(QString::fromLatin1(arrived)).captured(1).toLatin1();
    ASSERT_TRUE(o.date.isValid());
    ASSERT_FALSE(o.boundary.isEmpty());
    const maillib::MessageBuilder::Built whole = maillib::MessageBuilder::build(mail, o);
    ASSERT_TRUE(whole.error.isEmpty()) << broadcastText(whole.error);
    EXPECT_EQ(arrived.size(), whole.bytes.size());
    EXPECT_TRUE(arrived == whole.bytes);
}
