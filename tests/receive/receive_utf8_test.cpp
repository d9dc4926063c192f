// The receive run against POP3 servers that speak UTF8 (RFC 6856), as Courier does: to a client that has
// not said UTF8 before logging in, every mail whose header holds raw 8-bit bytes comes as a stand-in from
// postmaster with the original attached. A real server that announces UTF8 is not part of the test servers,
// so a small scripted server here plays one.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/Cp932.h"
#include "store/RecordFile.h"
#include "support/LoopbackServer.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <mutex>
#include <optional>

using namespace receive;

namespace {

// A POP3 server for one user (taro / secret) holding fixed mails. announceUtf8: CAPA lists "UTF8 USER" and the
// server rewrites mails with 8-bit headers unless UTF8 was said; otherwise it has no UTF8 and refuses the
// command. knowsCapa false: a server from before CAPA (-ERR to it).
class Utf8Pop3Server {
public:
    // mails_, announce_ and capa_ are declared before server_, so they are already set when
    // server_ starts and the lambda can reach serve() on a connection.
    Utf8Pop3Server(QList<QByteArray> mails, bool announceUtf8, bool knowsCapa = true)
        : mails_(std::move(mails)), announce_(announceUtf8), capa_(knowsCapa),
          server_([this](LoopbackServer::Connection& c) { serve(c); }) {}
    // The address the fixture puts in ServerSettings::Pop3Server.
    QString server() const { return server_.address(); }
    // Every command line received, in order, over all connections.
    QList<QByteArray> commands() const {
        // commands_ is filled by serve() on the server's threads; the lock lets the test take a
        // copy while connections may still be writing.
        std::lock_guard lock(mutex_);
        return commands_;
    }
    QList<int> deleted() const {
        std::lock_guard lock(mutex_);
        return deleted_;
    }

    // The header is everything before the first blank line: the Shift_JIS and UTF-8 subjects give
    // true, asciiMail() gives false.
    static bool has8BitHeader(const QByteArray& mail) {
        const QByteArray head = mail.left(mail.indexOf("\r\n\r\n"));
        return std::any_of(head.cbegin(), head.cend(), [](char c) { return uchar(c) >= 0x80; });
    }

private:
    // What an announcing server sends to a client that has not said UTF8: a multipart/mixed mail
    // from postmaster, with a text notice and the original as a message/global part.
    QByteArray standIn(const QByteArray& original) const {
        return "From: postmaster <postmaster@example.jp>\r\nSubject: Cannot display Unicode content\r\n"
               "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
               "Content-Type: text/plain\r\n\r\nThis message contains Unicode content.\r\n--b\r\n"
               "Content-Type: message/global\r\n\r\n" +
               original + "\r\n--b--\r\n";
    }
    QByteArray served(int n, bool utf8) const {
        const QByteArray mail = mails_[n - 1];
        return announce_ && !utf8 && has8BitHeader(mail) ? standIn(mail) : mail;
    }
    // Splits on '\n', so each piece keeps its '\r'. The empty piece after the last '\n' is
    // dropped, and lines starting with '.' get a second dot. Example: "a\r\n.b\r\n" becomes
    // "a\r\n..b\r\n.\r\n".
    static QByteArray stuffed(const QByteArray& mail) {
        QByteArray out;
        for (const QByteArray& line : mail.split('\n')) {
            if (line.isEmpty()) continue;
            if (line.startsWith('.')) out += '.';
            out += line + '\n';
        }
        return out + ".\r\n";
    }
    // loggedIn and utf8 are local, so UTF8 said on one connection never carries over to the next.
    // Each line is logged before it is answered. The loop ends on QUIT or when readLine() gives no
    // line.
    void serve(LoopbackServer::Connection& c) {
        c.write("+OK scripted POP3 ready\r\n");
        bool loggedIn = false, utf8 = false;
        while (const std::optional<QByteArray> read = c.readLine()) {
            const QByteArray& line = *read;
            {
                std::lock_guard lock(mutex_);
                commands_ << line;
            }
            const QList<QByteArray> words = line.split(' ');
            // The verb is upper-cased, so "capa" is taken like "CAPA". toInt() gives 0 for a
            // missing or non-numeric argument, which makes exists false.
            const QByteArray verb = words.value(0).toUpper();
            const int n = words.value(1).toInt();
            const bool exists = n >= 1 && n <= mails_.size();
            // With capa_ false, CAPA falls through to the final -ERR, as a server from before CAPA
            // answers.
            if (verb == "CAPA" && capa_) {
                QByteArray caps = "+OK\r\nTOP\r\nUIDL\r\nUSER\r\n";
                if (announce_) caps += "UTF8 USER\r\n";
                c.write(caps + ".\r\n");
            } else if (verb == "UTF8" && announce_ && !loggedIn) {
                utf8 = true;
                c.write("+OK UTF8 enabled\r\n");
            } else if (verb == "USER" && !loggedIn) {
                c.write("+OK\r\n");
            } else if (verb == "PASS" && !loggedIn) {
                // Only the exact line "PASS secret" logs in; the USER argument is not checked.
                loggedIn = line == "PASS secret";
                c.write(loggedIn ? "+OK\r\n" : "-ERR [AUTH] wrong\r\n");
            } else if (verb == "STAT" && loggedIn) {
                qint64 octets = 0;
                for (int i = 1; i <= mails_.size(); ++i) octets += served(i, utf8).size();
                c.write("+OK " + QByteArray::number(mails_.size()) + ' ' + QByteArray::number(octets) + "\r\n");
            } else if (verb == "LIST" && loggedIn) {
                QByteArray out = "+OK\r\n";
                for (int i = 1; i <= mails_.size(); ++i)
                    out += QByteArray::number(i) + ' ' + QByteArray::number(served(i, utf8).size()) + "\r\n";
                c.write(out + ".\r\n");
            } else if (verb == "UIDL" && loggedIn) {
                QByteArray out = "+OK\r\n";
                for (int i = 1; i <= mails_.size(); ++i)
                    out += QByteArray::number(i) + " uid" + QByteArray::number(i) + "\r\n";
                c.write(out + ".\r\n");
            } else if (verb == "RETR" && loggedIn && exists) {
                c.write("+OK\r\n" + stuffed(served(n, utf8)));
            } else if (verb == "DELE" && loggedIn && exists) {
                {
                    std::lock_guard lock(mutex_);
                    deleted_ << n;
                }
                c.write("+OK\r\n");
            } else if (verb == "QUIT") {
                c.write("+OK bye\r\n");
                return;
            } else {
                // Any command in the wrong state, unknown, or naming a mail out of range lands
                // here.
                c.write("-ERR not here\r\n");
            }
        }
    }

    QList<QByteArray> mails_;
    bool announce_, capa_;
    mutable std::mutex mutex_;
    QList<QByteArray> commands_;
    QList<int> deleted_;
    LoopbackServer server_;  // last: its threads end before the rest goes
};

// Raw 8-bit headers as old Japanese mailers and spam send them: a Shift_JIS subject, a UTF-8 one.
QByteArray shiftJisMail() {
    return "From: taro@example.jp\r\nTo: tarnwick@example.jp\r\nSubject: " +
           store::Cp932::encode(QStringLiteral("見積書の件")) +
           "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n" +
           store::Cp932::encode(QStringLiteral("お世話になっております。")) + "\r\n";
}
// Its subject contains the spam keyword that SetUp adds, as raw UTF-8 header bytes.
QByteArray utf8SpamMail() {
    return "From: shop@spam.example\r\nTo: tarnwick@example.jp\r\nSubject: " +
           QStringLiteral("【未承諾広告】特価").toUtf8() +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nbuy now\r\n";
}
// Nothing 8-bit, so it is served unchanged in every mode.
QByteArray asciiMail() {
    return "From: hanako@example.jp\r\nTo: tarnwick@example.jp\r\nSubject: plain ascii\r\n\r\nhello\r\n";
}

class ReceiveUtf8 : public ::testing::Test {
protected:
    // Mailbox 2 takes taro's mail, mailbox 3 takes hanako's. The spam keyword is written only into
    // this first folder.
    void SetUp() override {
        ensureQtApplication();
        ASSERT_TRUE(folder.ensureLayout());
        store::Record keyword(store::kSpamKeyword);
        keyword.setText(store::fields::Keyword, QStringLiteral("未承諾広告"));
        ASSERT_TRUE(folder.spamKeywords().append(keyword));
        screen.setSortAddress(2, QStringLiteral("taro@example.jp"));
        screen.setSortAddress(3, QStringLiteral("hanako@example.jp"));
    }
    // A new library and run for each call. The account matches the only login that serve()
    // accepts.
    ReceiveOutcome receive(const QString& server) {
        maillib::MailLibrary library;
        library.startUp();
        library.setPop3Timeouts({3000, 3000, 120000, 16 * 1024});
        ReceiveRun run(screen, library, folder);
        store::ServerSettings settings;
        settings.Pop3Server = server;
        return run.ReceiveMail(settings, Account{true, QStringLiteral("taro"), QStringLiteral("secret")});
    }
    QStringList subjects(int mailbox) const {
        QStringList out;
        const auto all = folder.mailbox(mailbox).readAll();
        for (const store::Record& r : all.value()) out << r.text(store::fields::Subject).trimmed();
        return out;
    }

    // dir is declared before folder, so its path exists when folder is built from it.
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    HeadlessScreen screen;
};

}  // namespace

TEST_F(ReceiveUtf8, SaysUtf8BeforeLoginSoRaw8BitMailIsSortedAndFilteredAsItIs) {
    Utf8Pop3Server server({shiftJisMail(), utf8SpamMail(), asciiMail()}, /*announceUtf8=*/true);
    const ReceiveOutcome o = receive(server.server());
    ASSERT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();

    EXPECT_EQ(subjects(2), QStringList{QStringLiteral("見積書の件")});
    EXPECT_EQ(subjects(3), QStringList{QStringLiteral("plain ascii")});
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 0) << subjects(10).join(u',').toStdString();
    EXPECT_EQ(o.spam, 1);
    // The spam mail is deleted from the server too, not only the sorted ones.
    EXPECT_EQ(server.deleted(), (QList<int>{1, 2, 3}));
    // The body read back from the record still holds the Shift_JIS text, decoded.
    const auto record = folder.mailbox(2).read(1).value();
    EXPECT_TRUE(record->text(store::fields::Body).contains(QStringLiteral("お世話になっております。")));

    // UTF8 after CAPA and before USER, never after the login.
    const QList<QByteArray> commands = server.commands();
    const qsizetype utf8At = commands.indexOf("UTF8");
    ASSERT_GE(utf8At, 0) << QByteArray(commands.join(" | ")).toStdString();
    // CAPA must come right before UTF8, and USER right after it.
    EXPECT_EQ(commands.indexOf("CAPA"), utf8At - 1);
    EXPECT_EQ(commands.indexOf("USER taro"), utf8At + 1);
    EXPECT_EQ(commands.count("UTF8"), 1);
}

TEST_F(ReceiveUtf8, AServerWithoutUtf8IsSpokenToAsBefore) {
    for (bool knowsCapa : {true, false}) {
        SCOPED_TRACE(knowsCapa ? "CAPA without UTF8" : "no CAPA at all");
        const QTemporaryDir fresh;
        // Each round gets a fresh folder with no spam keyword, so records from the other round are
        // not counted. screen keeps the sort addresses from SetUp.
        folder = store::ProgramFolder(fresh.path());
        ASSERT_TRUE(folder.ensureLayout());
        // Not announcing, served() never rewrites, so the Shift_JIS mail arrives raw and still
        // sorts to mailbox 2.
        Utf8Pop3Server server({asciiMail(), shiftJisMail()}, /*announceUtf8=*/false, knowsCapa);
        const ReceiveOutcome o = receive(server.server());
        ASSERT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
        const QList<QByteArray> commands = server.commands();
        EXPECT_FALSE(commands.contains("UTF8")) << QByteArray(commands.join(" | ")).toStdString();
        // Without CAPA the client gets -ERR and goes straight to USER, with no UTF8 in either
        // case.
        EXPECT_EQ(commands.value(0), "CAPA");
        EXPECT_EQ(commands.value(1), "USER taro");
        EXPECT_EQ(subjects(3), QStringList{QStringLiteral("plain ascii")});
        EXPECT_EQ(subjects(2), QStringList{QStringLiteral("見積書の件")});
        EXPECT_EQ(server.deleted(), (QList<int>{1, 2}));
    }
}
