// The window's "受信" tab and `tarnwick-data receive` store the same mail as the same record bytes: what is
// stored is built from the mail, never read back from the view's boxes (a text box changes U+00A0, U+2028, lone
// CRs and NEL into spaces and line breaks of its own).
#include "ShellTestSupport.h"

#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "store/Settings.h"
#include "support/TestServers.h"

#include <QProcess>
#include <QTest>
#include <QThread>

namespace {

QByteArray base64Lines(const QByteArray& bytes) {
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < all.size(); i += 76) out += all.mid(i, 76) + "\r\n";
    return out;
}

QByteArray mailWithAwkwardText() {
    const QString body = QStringLiteral("改行なしの空白[\u00A0]と行区切り[\u2028]と単独CR[\r]とNEL[\u0085]。\r\n"
                                        "波ダッシュ〜、円記号¥、全角チルダ～。\r\n最後の行");
    const QString subject = QStringLiteral("特殊\u00A0文字〜¥");
    return "From: =?UTF-8?B?" + QStringLiteral("差出人\u00A0名").toUtf8().toBase64() +
           "?= <sender@example.jp>\r\nTo: tarnwick@example.jp\r\nSubject: =?UTF-8?B?" + subject.toUtf8().toBase64() +
           "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(body.toUtf8());
}

TEST(ReceiveSameRecord, TheWindowAndTheToolStoreTheSameBytes) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    const QByteArray raw = mailWithAwkwardText();

    // Through the window.
    TempProgram program;
    ASSERT_TRUE(program.folder().ensureLayout());
    program.writeServerIni(servers.pop3Server());
    ASSERT_TRUE(store::AccountFile{program.folder().accountIni()}.store(servers.user, servers.password).ok());
    ASSERT_FALSE(servers.deliver(raw).isEmpty());
    {
        MessageBoxAnswerer boxes;
        services::LibraryMailService library;
        MainForm form(program.folder(), &library);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        clickTab(form, 3);
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    }
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    ASSERT_EQ(program.folder().mailbox(10).wholeCount(), 1);
    const QByteArray byWindow = program.folder().mailbox(10).read(1).value()->bytes();

    // Through the tool, as a child process.
    QTemporaryDir toolDir;
    ASSERT_TRUE(servers.prepareProgramFolder(toolDir.path()));
    ASSERT_FALSE(servers.deliver(raw).isEmpty());
    QProcess tool;
    tool.setWorkingDirectory(toolDir.path());
    tool.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
               {QStringLiteral("--folder"), toolDir.path(), QStringLiteral("receive")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const store::ProgramFolder toolFolder(toolDir.path());
    ASSERT_EQ(toolFolder.mailbox(10).wholeCount(), 1);
    const QByteArray byTool = toolFolder.mailbox(10).read(1).value()->bytes();

    EXPECT_TRUE(byWindow == byTool) << "first difference at byte "
                                    << std::mismatch(byWindow.begin(), byWindow.end(), byTool.begin(), byTool.end())
                                               .first -
                                           byWindow.begin();
    // What code page 932 cannot hold is "・", never a space or a line break a text box made of it; 〜 and ～ read
    // back as the same character.
    const QString body = toolFolder.mailbox(10).read(1).value()->text(store::fields::Body).trimmed();
    EXPECT_TRUE(body.startsWith(QStringLiteral("改行なしの空白[・]と行区切り[・]と"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("波ダッシュ～、"))) << body.toStdString();
    EXPECT_TRUE(body.endsWith(QStringLiteral("\r\n最後の行"))) << body.toStdString();
}

}  // namespace
