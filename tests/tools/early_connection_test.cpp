// `tarnwick-data receive` opens its POP3 connection before it becomes tarnwick-data-mail, which takes that
// connection over: the server sees one connection, not two. A connection handed over that does not go where
// the setting says is closed unused, and the session connects itself.
#include "maillib/MailLibrary.h"
#include "maillib/Pop3Session.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

// A POP3 server with an empty mailbox that counts the commands it was sent.
struct EmptyMailbox {
    std::atomic<int> commands{0};
    std::atomic<int> logins{0};
    LoopbackServer server{[this](LoopbackServer::Connection& c) {
        if (!c.write("+OK ready\r\n")) return;
        while (const auto line = c.readLine()) {
            ++commands;
            if (line->startsWith("CAPA")) {
                c.write("+OK\r\nUIDL\r\nUSER\r\n.\r\n");
            } else if (line->startsWith("PASS")) {
                ++logins;
                c.write("+OK logged in\r\n");
            } else if (line->startsWith("STAT")) {
                c.write("+OK 0 0\r\n");
            } else if (line->startsWith("QUIT")) {
                c.write("+OK bye\r\n");
                return;
            } else {
                c.write("+OK\r\n");
            }
        }
    }};
};

// A TCP connection to 127.0.0.1:`port`, connected.
int connectedTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    return fd;
}

}  // namespace

TEST(EarlyConnection, TheReceiveCommandUsesTheConnectionItOpenedBeforeBecomingTheMailTool) {
    EmptyMailbox pop;
    QTemporaryDir dir;
    QProcess init;
    init.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
               {QStringLiteral("--folder"), dir.path(), QStringLiteral("init")});
    ASSERT_TRUE(init.waitForFinished(30000));
    ASSERT_EQ(init.exitCode(), 0);
    QFile ini(dir.filePath(QStringLiteral("vbmail.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("SMTP=x\r\nPOP3=" + pop.server.address().toLatin1() + "\r\nMAIL=me@x\r\nAPOP=0\r\n");
    ini.close();
    QFile account(dir.filePath(QStringLiteral("★MAilData/iniIdPass.ini")));
    ASSERT_TRUE(account.open(QIODevice::WriteOnly));
    account.write("[EXEINI]\r\nNAME=user\r\nNAME2=secret\r\nNAME3=1\r\n");
    account.close();

    QProcess run;
    run.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
              {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_EQ(pop.logins, 1);
    EXPECT_EQ(pop.server.connections(), 1);
}

TEST(EarlyConnection, AConnectionToAnotherPortIsClosedUnusedAndTheSessionConnectsItself) {
    EmptyMailbox right, wrong;
    maillib::Pop3Session session;
    session.setTimeouts({5000, 5000, 5000, 16 * 1024});
    ASSERT_TRUE(session.connectToServer(right.server.address(), connectedTo(wrong.server.port())));
    ASSERT_TRUE(session.login(QStringLiteral("user"), QStringLiteral("secret"), false));
    ASSERT_TRUE(session.quit());
    EXPECT_EQ(right.server.connections(), 1);
    EXPECT_EQ(right.logins, 1);
    EXPECT_EQ(wrong.server.connections(), 1);
    EXPECT_EQ(wrong.commands, 0);  // closed without a word
}

// The library offers the connection only to a connect to the very setting it was opened for, once.
TEST(EarlyConnection, TheLibraryOffersTheConnectionOnlyToTheSettingItWasOpenedFor) {
    EmptyMailbox pop;
    maillib::MailLibrary library;
    library.startUp();
    const int handed = connectedTo(pop.server.port());
    library.offerConnection(QStringLiteral("127.0.0.1:1"), handed);  // opened for another setting
    const int handle = library.NMailPop3Connect(pop.server.address());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(library.NMailPop3Authenticate(handle, QStringLiteral("user"), QStringLiteral("secret"), 0), 0);
    EXPECT_EQ(library.NMailPop3Close(handle), 0);
    EXPECT_EQ(pop.server.connections(), 2);  // the one handed over (closed unused) and the library's own
    EXPECT_EQ(pop.logins, 1);

    const int second = connectedTo(pop.server.port());
    library.offerConnection(pop.server.address(), second);
    const int again = library.NMailPop3Connect(pop.server.address());
    ASSERT_GE(again, 0);
    EXPECT_EQ(library.NMailPop3Authenticate(again, QStringLiteral("user"), QStringLiteral("secret"), 0), 0);
    EXPECT_EQ(library.NMailPop3Close(again), 0);
    EXPECT_EQ(pop.server.connections(), 3);  // taken over: no connection of its own
    EXPECT_EQ(pop.logins, 2);
}
