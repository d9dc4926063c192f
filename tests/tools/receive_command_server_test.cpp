// tarnwick-data receive as a child process: its settings come from the folder it is given, wherever it is
// started, and a folder held by something else is named in what it says.
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "support/TestServers.h"
#include "tools/ReceiveCommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

QString receiveToolPath() { return QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"); }

QByteArray plainMail(const QByteArray& subject) {
    return "From: x@example.jp\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject + "@t>\r\n\r\nbody\r\n";
}

struct ChildRun {
    int code;
    QString out, err;
};

ChildRun runIn(const QString& workingDir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(receiveToolPath(), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Started from another directory, with a "vbmail.ini" of another folder there: the run uses the given folder's
// server and account, and takes the mail waiting there.
TEST(ReceiveCommand, ReadsEverySettingFromTheFolderItIsGiven) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    QTemporaryDir program, elsewhere;
    ASSERT_TRUE(servers.prepareProgramFolder(program.path()));
    // Another folder's settings in the current directory: a server nobody listens on.
    store::ServerSettings other;
    other.Pop3Server = QStringLiteral("127.0.0.1:1");
    ASSERT_TRUE(other.write(elsewhere.filePath(QStringLiteral("vbmail.ini"))).ok());
    ASSERT_FALSE(servers.deliver(plainMail("waiting")).isEmpty());

    const ChildRun r = runIn(elsewhere.path(), {QStringLiteral("--folder"), program.path(), QStringLiteral("receive")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("mailbox 10 1"))) << r.out.toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    const store::ProgramFolder folder(program.path());
    ASSERT_EQ(folder.mailbox(10).wholeCount(), 1);

    // A folder without server settings says so and fails, rather than reporting no new mail.
    ASSERT_FALSE(servers.deliver(plainMail("still-waiting")).isEmpty());
    ASSERT_TRUE(QFile::remove(program.filePath(QStringLiteral("vbmail.ini"))));
    ASSERT_TRUE(servers.prepareProgramFolder(elsewhere.path()));  // a complete setup in the current directory
    const ChildRun none = runIn(elsewhere.path(), {QStringLiteral("--folder"), program.path(), QStringLiteral("receive")});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no POP3 server"))) << none.err.toStdString();
    EXPECT_FALSE(none.out.contains(QStringLiteral("新着メールなし"))) << none.out.toStdString();
    EXPECT_EQ(servers.messageFiles().size(), 1);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 1);
}

// While a real import holds the folder, a receive gives up and names the import, not "another receive".
TEST(ReceiveCommand, NamesTheImportThatHoldsTheFolder) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    QTemporaryDir program;
    ASSERT_TRUE(servers.prepareProgramFolder(program.path()));
    const store::ProgramFolder folder(program.path());
    ASSERT_FALSE(servers.deliver(plainMail("waiting")).isEmpty());
    QByteArray mbox;
    for (int i = 0; i < 6000; ++i)
        mbox += "From a@example.jp Sun Dec 13 10:00:00 2026\nSubject: imported " + QByteArray::number(i) +
                "\n\nbody\n\n";
    const QString file = program.filePath(QStringLiteral("many.mbox"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mbox);
    f.close();

    QProcess import;
    import.start(receiveToolPath(), {QStringLiteral("--folder"), program.path(), QStringLiteral("import"), file});
    ASSERT_TRUE(import.waitForStarted());
    // The import holds the lock once it builds its new mailbox file.
    const QString temp = folder.mailboxPath(10) + QStringLiteral(".import");
    for (int i = 0; i < 20000 && !QFileInfo::exists(temp) && import.state() == QProcess::Running; ++i)
        QThread::usleep(500);
    ASSERT_TRUE(QFileInfo::exists(temp)) << "the import ended before the receive could start";

    char *outBuf = nullptr, *errBuf = nullptr;
    size_t outLen = 0, errLen = 0;
    std::FILE* out = open_memstream(&outBuf, &outLen);
    std::FILE* err = open_memstream(&errBuf, &errLen);
    const int code = tools::runReceiveCommand(folder, out, err, 0);
    std::fclose(out);
    std::fclose(err);
    const QString said = QString::fromUtf8(errBuf, qsizetype(errLen));
    std::free(outBuf);
    std::free(errBuf);
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(said.contains(QStringLiteral("import (tarnwick-data, pid %1)").arg(import.processId())))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("別の受信"))) << said.toStdString();
    ASSERT_TRUE(import.waitForFinished(120000));
    EXPECT_EQ(import.exitCode(), 0);
    EXPECT_EQ(servers.messageFiles().size(), 1);
}

}  // namespace
