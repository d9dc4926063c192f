#pragma once
#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The mail servers started by tests/servers/start.sh, as seen through the TARNWICK_TEST_* variables.
// A test that needs them fails (never skips) when they are missing:
//   TestServers servers;
//   ASSERT_TRUE(servers.ok()) << servers.notStartedMessage();
class TestServers {
public:
    TestServers();

    bool ok() const { return missing_.isEmpty(); }
    // "test servers not started: run ./test or tests/servers/start.sh" plus the missing variables.
    QString notStartedMessage() const;

    quint16 pop3Port = 0;   // plain POP3, also offers STLS
    quint16 pop3sPort = 0;  // implicit TLS
    quint16 smtpPort = 0;   // plain SMTP with STARTTLS and AUTH
    quint16 smtpsPort = 0;  // implicit TLS SMTP with AUTH
    quint16 smtpAuthPort = 0;       // plain SMTP (STARTTLS offered) that takes mail only after AUTH PLAIN or LOGIN
    quint16 smtpAuthLoginPort = 0;  // the same with AUTH LOGIN as the only mechanism
    // The account: the one the SMTP sink delivers to, or, with TARNWICK_TEST_OWN_MAILBOX=1 (tests that never
    // send, see tests/CMakeLists.txt), one that no other test process uses meanwhile.
    QString user, password;
    QString maildir;  // the account's Maildir (cur/, new/, tmp/), owned by 5000:5000
    QString caFile, keyFile;

    // Server names in the library's syntax, on 127.0.0.1 unless another host name is given.
    QString pop3Server(const QString& host = QStringLiteral("127.0.0.1")) const;          // "host:port"
    QString pop3sServer(const QString& host = QStringLiteral("127.0.0.1")) const;         // "pop3s://host:port"
    QString pop3StartTlsServer(const QString& host = QStringLiteral("127.0.0.1")) const;  // "pop3://host:port?starttls"

    // Sets up a program folder in `dir` to receive from the test POP3 server: its layout, "vbmail.ini" naming
    // the server, and the account stored. False when any of it failed.
    bool prepareProgramFolder(const QString& dir) const;

    // Makes the library trust the test certificate (TARNWICK_CA_FILE) for the rest of the process.
    void trustTestCa() const;

    // Puts one message into the Maildir as a delivery agent would (tmp/, then renamed into new/,
    // owned by 5000:5000, a unique file name). Returns the path in new/, or an empty text on failure.
    QString deliver(const QByteArray& raw) const;
    // Removes every message file (new/, cur/, tmp/); Dovecot's index files stay.
    void clearMailbox() const;
    // The message files now in new/ and cur/, sorted by name.
    QStringList messageFiles() const;
    // How many messages on the server have each subject: the first capture of `subjectLine`, a pattern
    // matched against each line of a message's header (say "^Subject: (crash-\\d+)\\r?$" with the
    // multi-line option). The server renames files (new/ to cur/) while it settles a session, so a scan that
    // loses a file to a rename is done again; a scan that never settles is a test failure.
    QMap<QString, int> subjectsOnServer(const QRegularExpression& subjectLine) const;

private:
    QStringList missing_;
};
