// Import decodes as receiving does: the same mails received from the real Dovecot into one program folder
// and imported from a mailbox file (written by Python's mailbox module) into another give the same records,
// byte for byte, and the same attachment files.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/ProgramFolder.h"
#include "support/TestServers.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Same member order as in the other tests, so the directory exists before folder is built.
struct ImportServerFolder {
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    ImportServerFolder() { (void)folder.ensureLayout(); }
    // Every attachment file, name and content.
    QMap<QString, QByteArray> attachments() const {
        // A QMap keyed by file name compares equal regardless of the order entryList returns.
        QMap<QString, QByteArray> out;
        for (const QString& name : QDir(folder.attachmentFolder()).entryList(QDir::Files))
            out.insert(name, readFile(folder.attachmentFolder() + u'/' + name));
        return out;
    }
};

}  // namespace

TEST(ImportAgainstReceive, SameMailsGiveTheSameRecordsAndAttachments) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    // Records are compared by position, so the delivery order of these files must match the mbox
    // order on both sides.
    const QStringList names = {
        QStringLiteral("iso2022jp-windows-chars.eml"),
        QStringLiteral("shift-jis-cp932-chars.eml"),
        QStringLiteral("euc-jp-body.eml"),
        QStringLiteral("multipart-japanese-filename-rfc2231.eml"),
        QStringLiteral("multipart-japanese-filename-rfc2047.eml"),
        QStringLiteral("html-only.eml"),
        QStringLiteral("hostile-attachment-names.eml"),
        QStringLiteral("nul-byte.eml"),
        QStringLiteral("8bit-headers-base64.eml"),
        QStringLiteral("partial-1-of-2.eml"),
        QStringLiteral("partial-2-of-2.eml"),
        QStringLiteral("text-image-text.eml"),
        QStringLiteral("alternative-with-unnamed-attachment.eml"),
        QStringLiteral("raw-jis-subject.eml"),
        QStringLiteral("long-header-line.eml"),
        QStringLiteral("no-body.eml"),
    };
    QStringList files;
    for (const QString& n : names) {
        files << QStringLiteral(TARNWICK_FIXTURES "/") + n;
        ASSERT_FALSE(servers.deliver(readFile(files.last())).isEmpty()) << n.toStdString();
        QThread::msleep(3);  // distinct delivery times keep the server's order the delivery order
    }

    ImportServerFolder received, imported;
    {
        maillib::MailLibrary library;
        library.startUp();
        receive::HeadlessScreen screen;
        receive::ReceiveRun run(screen, library, received.folder);
        store::ServerSettings settings;
        settings.Pop3Server = servers.pop3Server();
        const auto outcome = run.ReceiveMail(settings, receive::Account{true, servers.user, servers.password});
        ASSERT_EQ(outcome.kind, receive::ReceiveOutcome::Normal) << outcome.reason.toStdString();
    }
    // The receive left no message on the server.
    EXPECT_TRUE(servers.messageFiles().isEmpty());

    const QString mboxPath = imported.dir.filePath(QStringLiteral("same.mbox"));
    QProcess python;
    // The mbox is written from the same fixture list in the same order as delivered, so record i
    // on each side comes from the same file.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(TARNWICK_SOURCE_DIR "/tests/tools/mbox_reader.py"), QStringLiteral("write"),
                             mboxPath} +
                     files);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The import runs in this process rather than as a child, writing to this process's stdout and
    // stderr.
    const int code =
        tools::runDataTool({QStringLiteral("import"), mboxPath}, imported.dir.path(), {stdout, stderr, stdin});
    ASSERT_EQ(code, 0);

    const auto a = received.folder.mailbox(10).readAll();
    const auto b = imported.folder.mailbox(10).readAll();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), names.size());
    ASSERT_EQ(b->size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(b->at(i).text(store::fields::Subject), a->at(i).text(store::fields::Subject))
            << names[i].toStdString();
        EXPECT_EQ(b->at(i).text(store::fields::From), a->at(i).text(store::fields::From)) << names[i].toStdString();
        EXPECT_EQ(b->at(i).text(store::fields::Body), a->at(i).text(store::fields::Body)) << names[i].toStdString();
        // The whole raw record bytes are compared, covering every field besides the three compared
        // above.
        EXPECT_EQ(b->at(i).bytes(), a->at(i).bytes()) << names[i].toStdString();
    }
    EXPECT_EQ(imported.attachments(), received.attachments());
    // At least four attachments were saved, so the equality above compares real files and not two
    // empty maps.
    EXPECT_GE(received.attachments().size(), 4);
}
