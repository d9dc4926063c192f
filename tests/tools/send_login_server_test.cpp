// tarnwick-data send through an SMTP server that takes mail only after a login, with the account kept in the
// folder's "iniIdPass.ini".
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/SentMark.h"
#include "store/Settings.h"
#include "support/RunTool.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Each test gets the test servers, an empty folder and the folder's account file; account is
// declared after folder because it is built from folder.accountIni().
struct SendLoginToolTest : ::testing::Test {
    TestServers servers;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    store::AccountFile account{folder.accountIni()};

    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.clearMailbox();
        ASSERT_TRUE(folder.ensureLayout().ok());
        store::ServerSettings settings;
        // smtpAuthPort is the SMTP port that accepts mail only after a login; only the account
        // files decide which login is tried.
        settings.SmtpServer = QStringLiteral("127.0.0.1:%1").arg(servers.smtpAuthPort);
        settings.Pop3Server = servers.pop3Server();
        settings.MailAddress = QStringLiteral("tool@localhost");
        ASSERT_TRUE(settings.write(dir.path() + QStringLiteral("/vbmail.ini")).ok());
    }
    // The subject tells the cases apart in the sink; the body comes from standard input, and
    // runTool gets an empty folder argument because --folder already names the folder.
    ToolRun send(const QString& subject) {
        return runTool({QStringLiteral("--folder"), dir.path(), QStringLiteral("send"), QStringLiteral("--to"),
                        QStringLiteral("tarnwick@localhost"), QStringLiteral("--subject"), subject},
                       QString(), QByteArray("body\n"));
    }
    // The sink's note of who logged in for the one mail delivered.
    QByteArray loggedInAs() const {
        const QStringList files = servers.messageFiles();
        // When there is not exactly one mail, the result is a note such as "(0 mails)", so a
        // failed comparison shows what went wrong.
        if (files.size() != 1) return "(" + QByteArray::number(files.size()) + " mails)";
        QFile f(files[0]);
        if (!f.open(QIODevice::ReadOnly)) return "(unreadable)";
        const QByteArray head = f.readAll();
        const qsizetype at = head.indexOf("X-Sink-Auth: ");
        // 13 is the length of "X-Sink-Auth: "; for "X-Sink-Auth: alice\r\n" the slice runs from
        // just after the colon and space up to the CR, giving "alice".
        return head.mid(at + 13, head.indexOf("\r\n", at) - at - 13);
    }
};

TEST_F(SendLoginToolTest, LogsInWithThePopAccountOrTheSeparateSendingAccount) {
    const QString wrong = QStringLiteral("Wrong-Secret-42");
    struct Case {
        const char* name;
        QString popId, popPassword, smtpId, smtpPassword;
    } cases[] = {
        {"the POP account", servers.user, servers.password, QString(), QString()},
        // The sending account wins over a POP account that would not be let in.
        {"a separate sending account", QStringLiteral("pop-only"), wrong, servers.user, servers.password},
    };
    // Case 1 keeps only the POP account with an empty sending account; case 2 pairs a POP account
    // the server would refuse with a correct sending account. In both cases the login must be
    // servers.user.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that loggedInAs finds exactly the one mail this case sent.
        servers.clearMailbox();
        ASSERT_TRUE(account.store(c.popId, c.popPassword).ok());
        ASSERT_TRUE(account.storeSmtp(c.smtpId, c.smtpPassword).ok());
        const ToolRun r = send(QString::fromLatin1(c.name));
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(loggedInAs(), servers.user.toUtf8());
    }
}

TEST_F(SendLoginToolTest, ARefusedOrMissingLoginFailsNamingTheServerAndItsReply) {
    // Every failure message must name the server with its port, along with the reply code.
    const QString where = QStringLiteral("SMTPサーバー 127.0.0.1:%1").arg(servers.smtpAuthPort);
    const QString wrong = QStringLiteral("Wrong-Secret-42");
    struct Case {
        const char* name;
        QString id, password;
        QStringList expected;
    } cases[] = {
        {"wrong password", servers.user, wrong, {where, QStringLiteral("535")}},
        {"no account kept", QString(), QString(), {where, QStringLiteral("530"), QStringLiteral("ログイン")}},
    };
    // Each failed attempt adds one sent-history record, so the expected count is 1 after the first
    // case and 2 after the second.
    int records = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(account.store(c.id, c.password).ok());
        const ToolRun r = send(QString::fromLatin1(c.name));
        EXPECT_EQ(r.code, 1);
        for (const QString& e : c.expected) EXPECT_TRUE(r.err.contains(e)) << r.err.toStdString();
        // The password tried must not appear in either output stream.
        EXPECT_FALSE(r.err.contains(wrong));
        EXPECT_FALSE(r.out.contains(wrong));
        EXPECT_TRUE(servers.messageFiles().isEmpty());
        // The attempt is in the sent history, marked failed.
        ASSERT_EQ(folder.sentHistory().wholeCount(), ++records);
        // The newest record has the number equal to the count.
        const auto record = folder.sentHistory().read(records);
        ASSERT_TRUE(record.ok() && record->has_value());
        EXPECT_EQ(store::sentOutcome(**record), store::SentOutcome::Failed);
    }
}

}  // namespace
