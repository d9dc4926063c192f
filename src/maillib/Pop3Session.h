#pragma once
#include "maillib/Pop3ReplyReader.h"
#include "maillib/ServerAddress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QSslSocket;

namespace maillib {

// One POP3 conversation over TCP or TLS, with blocking calls (no event loop needed by the caller).
// Once the connection is lost or a reply cannot be understood, every later call fails: message
// numbers belong to this session, so nothing is retried on a new one. Deletions take effect only
// when quit() is answered; destroying the session without quit() deletes nothing.
class Pop3Session {
public:
    struct Timeouts {
        int connectMs = 30000;  // name lookup, TCP connect and TLS handshake together
        int replyMs = 60000;    // longest silence while a reply is awaited
        // Every reply must be complete within replyBaseMs plus the time its size takes at
        // minBytesPerSecond (the larger of the size expected from LIST and the bytes come so far),
        // however busy the server keeps the line: one trickling a byte now and then cannot hold a run
        // for ever, while a large mail on a slow line has all the time its size needs.
        int replyBaseMs = 120000;
        qint64 minBytesPerSecond = 16 * 1024;
    };

    Pop3Session();
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    void setTimeouts(Timeouts t) { timeouts_ = t; }
    // "name:port:address" entries: connect to the address but speak to (and verify) the name,
    // so tests can give the local server a name its certificate does not carry.
    void setResolveOverrides(const QStringList& entries) { overrides_ = entries; }

    // Connects to a server name ("host", "host:port", "pop3s://…", "pop3://…?starttls") and reads
    // the greeting, after STLS where asked for.
    bool connectToServer(const QString& server);
    // USER/PASS, or APOP with the greeting's timestamp (refused, with no plain login instead,
    // when the greeting has no usable timestamp).
    bool login(const QString& user, const QString& password, bool apop);
    bool stat(int* count, qint64* octets);
    bool list(QList<qint64>* sizes);  // sizes[n - 1] for message n; -1 where LIST left a gap
    bool listOne(int number, qint64* octets);
    bool retrieve(int number, QByteArray* raw, qint64 expectedSize = -1);
    bool top(int number, int lines, QByteArray* raw);
    bool deleteMessage(int number);
    // QUIT: the server commits the deletions of this session, then the connection is closed.
    bool quit();
    // Drops the connection without QUIT, so the server forgets this session's deletions.
    void abort();

    bool isUsable() const { return !broken_ && socket_ != nullptr; }
    QString lastError() const { return lastError_; }
    QByteArray greeting() const { return greeting_; }
    // The APOP timestamp of the greeting ("<…@…>"), or an empty array when it has none or an unsafe one.
    static QByteArray apopTimestamp(const QByteArray& greeting);

private:
    bool command(const QByteArray& line, bool multiLine, QByteArray* body = nullptr, qint64 expectedSize = -1);
    bool readReply(bool multiLine, QByteArray* body, qint64 expectedSize);
    qint64 replyDeadlineMs(qint64 size) const;
    bool waitEncrypted(int ms);
    void setError(const QString& text);
    void breakSession(const QString& text);
    QString where() const;

    std::unique_ptr<QSslSocket> socket_;
    Pop3ReplyReader reader_;
    ServerAddress address_;
    Timeouts timeouts_;
    QStringList overrides_;
    QByteArray greeting_;
    QString lastError_;
    QString secret_;  // kept only to keep it out of error texts
    bool broken_ = false;
};

}  // namespace maillib
