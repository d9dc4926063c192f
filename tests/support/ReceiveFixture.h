#pragma once
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "support/TestServers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// A program folder in a temporary directory that receives from the test POP3 server, whose mailbox starts
// empty: deliver() puts a message on the server, receive() runs one receive run as the window or the tool
// starts it (a library of its own, as a new process has), records() and savedFiles() show what it stored.
class ReceiveFromServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
        ASSERT_TRUE(folder.ensureLayout());
        settings.Pop3Server = servers.pop3Server();
        account = receive::Account{true, servers.user, servers.password};
    }
    void deliver(const QByteArray& raw) {
        ASSERT_FALSE(servers.deliver(raw).isEmpty());
        QThread::msleep(3);  // distinct delivery times keep the server's order the delivery order
    }
    receive::ReceiveOutcome receive() {
        maillib::MailLibrary library;
        library.NMailInitializeWinSock();
        library.NMailSetOption(1, 8192);
        if (maxMailSize > 0) library.setMaxMailSize(maxMailSize);
        receive::ReceiveRun run(screen, library, folder);
        return run.ReceiveMail(settings, account);
    }
    QList<store::Record> records(int mailbox = 10) const {
        const auto all = folder.mailbox(mailbox).readAll();
        return all ? *all : QList<store::Record>();
    }
    QString attachments() const { return folder.attachmentFolder(); }
    QStringList savedFiles() const { return QDir(attachments()).entryList(QDir::Files | QDir::System, QDir::Name); }

    TestServers servers;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    store::ServerSettings settings;
    receive::Account account;
    receive::HeadlessScreen screen;
    qint64 maxMailSize = 0;  // 0: the library's own limit
};
