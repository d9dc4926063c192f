// tarnwick-data send against the real SMTP sink.
#include "store/Cp932.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "support/DecodeMail.h"
#include "support/RunTool.h"
#include "support/TestServers.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Forwards to runTool; input defaults to empty, for calls that read their body from a file.
ToolRun runSend(const QStringList& args, const QString& folder, const QByteArray& input = {}) {
    return runTool(args, folder, input);
}

struct SendToolTest : ::testing::Test {
    TestServers servers;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    // Built from folder, so it must stay declared after folder.
    store::RecordFile history = folder.sentHistory();

    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.clearMailbox();
        ASSERT_TRUE(folder.ensureLayout().ok());
        // The plain SMTP port, with no login needed; a test can change it later through useSmtp.
        useSmtp(QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort));
    }
    // Rewrites the whole vbmail.ini with the given SMTP server, keeping the POP server and the
    // sender address the same.
    void useSmtp(const QString& server) {
        store::ServerSettings settings;
        settings.SmtpServer = server;
        settings.Pop3Server = servers.pop3Server();
        settings.MailAddress = QStringLiteral("tool@localhost");
        ASSERT_TRUE(settings.write(dir.path() + QStringLiteral("/vbmail.ini")).ok());
    }
    // Adds "--folder <dir> send" in front of the given arguments, which is why runSend is called
    // with an empty folder.
    QStringList send(const QStringList& rest) {
        return QStringList{QStringLiteral("--folder"), dir.path(), QStringLiteral("send")} + rest;
    }
};

TEST_F(SendToolTest, SendsTheBodyFromStandardInputAndRecordsIt) {
    const QString attachment = dir.path() + QStringLiteral("/添付.dat");
    QFile f(attachment);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const char bytes[] = "\x00\x01\xff\xfe binary";
    // sizeof counts the string's final NUL, so minus 1 leaves 4 raw bytes plus " binary" (7),
    // which makes 11; the explicit length keeps the leading NUL from cutting the data short.
    f.write(QByteArray(bytes, sizeof bytes - 1));  // 11 bytes, NUL bytes included
    f.close();
    // The body is UTF-8 text on standard input; the subject and the attachment name are not ASCII,
    // so both must survive encoding.
    const ToolRun r = runSend(send({"--to", "tarnwick@localhost", "--subject", "ツールから ①", "--attach", attachment}),
                          QString(), QStringLiteral("標準入力の本文\n二行目\n").toUtf8());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList files = servers.messageFiles();
    ASSERT_EQ(files.size(), 1);
    const QJsonObject mail = decodeWithPython(files[0]);
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("ツールから ①"));
    EXPECT_EQ(mail[QStringLiteral("from")].toString(), QStringLiteral("tool@localhost"));
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), QStringLiteral("標準入力の本文\n二行目"));
    EXPECT_EQ(mail[QStringLiteral("attachments")].toArray().size(), 1);
    // The mail that was sent leaves exactly one history record, with its recipient and a date.
    ASSERT_EQ(history.wholeCount(), 1);
    auto record = history.read(1);
    ASSERT_TRUE(record.ok() && record->has_value());
    EXPECT_EQ((*record)->text(store::fields::To).trimmed(), QStringLiteral("tarnwick@localhost"));
    EXPECT_FALSE((*record)->text(store::fields::Date).trimmed().isEmpty());
}

TEST_F(SendToolTest, ExitCodesTellRefusalUsageAndUnreachableApart) {
    const QString bodyFile = dir.path() + QStringLiteral("/body.txt");
    QFile f(bodyFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("body\n");
    f.close();

    // An unknown recipient is refused by the server with 550: exit 1, and the attempt is still
    // recorded.
    ToolRun r = runSend(send({"--to", "nosuchuser@localhost", "--subject", "s", "--body-file", bodyFile}), QString());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("550"))) << r.err.toStdString();
    EXPECT_EQ(history.wholeCount(), 1);  // the refused attempt is in the history

    struct Case {
        QStringList args;
        const char* why;
    } usage[] = {
        {{"--to", "a@localhost", "--subject", "line\nbreak", "--body-file", bodyFile}, "改行"},
        {{"--to", "a@localhost\r\nBcc: b@localhost", "--subject", "s", "--body-file", bodyFile}, "改行"},
        {{"--subject", "s", "--body-file", bodyFile}, "--to"},
        {{"--to", "a@localhost", "--subject"}, "needs a value"},
        {{"--to", "a@localhost", "--subject", "s", "--attach", "/no/such/file"}, "/no/such/file"},
        {{"--to", "a@localhost", "--subject", "s", "--body-file", "/no/such/body"}, "/no/such/body"},
        {{"--to", "a@localhost", "--subject", "s", "--cc", "x"}, "--cc"},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        r = runSend(send(c.args), QString());
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.why))) << r.err.toStdString();
    }
    EXPECT_EQ(history.wholeCount(), 1);  // refused input reaches neither the history nor the server
    EXPECT_TRUE(servers.messageFiles().isEmpty());

    // Nobody listens on port 1, so an unreachable server gives exit 3, apart from refusal (1) and
    // usage (2).
    useSmtp(QStringLiteral("127.0.0.1:1"));
    r = runSend(send({"--to", "a@localhost", "--subject", "s", "--body-file", bodyFile}), QString());
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
}

// A body file that is not UTF-8 is refused (nothing sent, nothing recorded) unless --charset says what it is;
// with it the text arrives as written.
TEST_F(SendToolTest, ABodyThatIsNotUtf8NeedsItsCharsetNamed) {
    // The circled digits and the wave dash are encoded in CP932 below, so the file's bytes are not
    // valid UTF-8.
    const QString text = QStringLiteral("お見積りの件 ①～③\n");
    const QString bodyFile = dir.path() + QStringLiteral("/sjis.txt");
    QFile f(bodyFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(store::Cp932::encode(text));
    f.close();

    ToolRun r = runSend(send({"--to", "tarnwick@localhost", "--subject", "s", "--body-file", bodyFile}), QString());
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--charset"))) << r.err.toStdString();
    // An unknown charset name is a usage error.
    r = runSend(send({"--to", "tarnwick@localhost", "--subject", "s", "--body-file", bodyFile, "--charset", "NO-SUCH"}),
            QString());
    EXPECT_EQ(r.code, 2);
    // Naming UTF-8 for bytes that are not UTF-8 is refused too, instead of sending broken text.
    r = runSend(send({"--to", "tarnwick@localhost", "--subject", "s", "--body-file", bodyFile, "--charset", "UTF-8"}),
            QString());
    EXPECT_EQ(r.code, 2);
    // None of the three refusals sent mail or added history.
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_EQ(history.wholeCount(), 0);

    // With the right charset the text is decoded and arrives as it was written.
    r = runSend(send({"--to", "tarnwick@localhost", "--subject", "s", "--body-file", bodyFile, "--charset", "CP932"}),
            QString());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList files = servers.messageFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(decodeWithPython(files[0])[QStringLiteral("body")].toString().trimmed(), text.trimmed());
}

}  // namespace
