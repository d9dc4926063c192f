#pragma once
#include "maillib/Pop3ReplyReader.h"
#include "maillib/ServerAddress.h"
#include "store/Blob.h"
#include "store/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QSslSocket;
class QTcpSocket;

namespace maillib {

// One POP3 conversation over TCP or TLS, with blocking calls (no event loop needed by the caller).
// Every call returns a result whose error names the server ("POP3サーバー host:port") and the reason.
// Once the connection is lost or a reply cannot be understood, every later call fails: message
// numbers belong to this session, so nothing is retried on a new one. Deletions take effect only
// when quit() is answered; destroying the session without quit() deletes nothing.
//
// Requests may also be pipelined (when the server announces PIPELINING): post() sends a request
// without waiting, nextReply() reads the replies back in the order the requests were posted. The
// one-at-a-time calls may only be made while no posted request waits for its reply.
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

    struct Status {
        int count = 0;
        qint64 octets = 0;
    };

    // A reply to a posted request. A -ERR is a reply like any other; only a lost or garbled
    // conversation is an error.
    struct Reply {
        QByteArray request;  // the request line it answers, without CR LF
        bool ok = false;     // +OK
        QString text;        // the status line, printable, for messages
        QByteArray body;     // multi-line replies after +OK
        store::Blob file;    // instead of body, when the reply was spooled to a file
        // The body wherever it is.
        store::Blob takeMessage() { return file.inFile() ? std::move(file) : store::Blob(std::move(body)); }
    };

    Pop3Session();
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    void setTimeouts(Timeouts t) { timeouts_ = t; }
    // "name:port:address" entries: connect to the address but speak to (and verify) the name,
    // so tests can give the local server a name its certificate does not carry.
    void setResolveOverrides(const QStringList& entries) { overrides_ = entries; }
    // Messages (RETR replies) that grow past `above` bytes go on into an unnamed temporary file in
    // `folder` instead of memory; empty folder (the default): always in memory.
    void setSpool(const QString& folder, qint64 above) {
        spoolFolder_ = folder;
        spoolAbove_ = above;
    }

    // Connects to a server name ("host", "host:port", "pop3s://…", "pop3://…?starttls") and reads
    // the greeting, after STLS where asked for.
    store::Result<void> connectToServer(const QString& server);
    // USER/PASS, or APOP with the greeting's timestamp (refused, with no plain login instead,
    // when the greeting has no usable timestamp). First asks CAPA and, when the server lists UTF8,
    // says UTF8 (RFC 6856), so that mails with raw 8-bit headers come unchanged.
    store::Result<void> login(const QString& user, const QString& password, bool apop);
    // True once the server accepted UTF8 before the login.
    bool utf8Enabled() const { return utf8_; }
    store::Result<Status> stat();
    // CAPA: the capability lines, upper-cased keyword first; empty when the server knows no CAPA.
    store::Result<QStringList> capabilities();
    store::Result<QList<qint64>> list();  // sizes[n - 1] for message n; -1 where LIST left a gap
    store::Result<qint64> listOne(int number);
    // UIDL: each message's unique id (uids[n - 1] for message n; empty where the listing left a gap).
    // A server without UIDL answers -ERR, which fails like any refusal while the session stays usable.
    store::Result<QList<QByteArray>> uidl();
    store::Result<store::Blob> retrieve(int number, qint64 expectedSize = -1);
    store::Result<QByteArray> top(int number, int lines);
    store::Result<void> deleteMessage(int number);
    // QUIT: the server commits the deletions of this session, then the connection is closed.
    store::Result<void> quit();
    // Drops the connection without QUIT, so the server forgets this session's deletions.
    void abort();

    // Sends a request without waiting for its reply. expectedSize: the size LIST gave a message whose
    // text the reply carries (it bounds the time the reply may take), else -1. spool: a message, which
    // may go to a file when large (see setSpool).
    store::Result<void> post(const QByteArray& line, bool multiLine, qint64 expectedSize = -1, bool spool = false);
    // The reply to the oldest posted request not yet answered.
    store::Result<Reply> nextReply();
    // Hands every posted request still held back (they leave in batches) to the connection now, without
    // waiting for anything: the server works on them while the caller does something else.
    void sendPosted();
    int inFlight() const { return int(inFlight_.size()); }

    bool isUsable() const { return !broken_ && socket_ != nullptr; }
    QByteArray greeting() const { return greeting_; }
    QString where() const;
    // The APOP timestamp of the greeting ("<…@…>"), or an empty array when it has none or an unsafe one.
    static QByteArray apopTimestamp(const QByteArray& greeting);

private:
    struct Request {
        QByteArray line;
        bool multiLine = false;
        qint64 expectedSize = -1;
        bool spool = false;
        qint64 postedUpTo = 0;  // postedBytes_ once this request was posted
    };
    // Bytes of requests posted, and how many of them were handed to the socket to send.
    qint64 postedBytes_ = 0;
    qint64 flushedBytes_ = 0;
    static constexpr qint64 kPostBatchBytes = 200;
    // One request and its reply; a -ERR fails with the server's text.
    store::Result<Reply> exchange(const QByteArray& line, bool multiLine, qint64 expectedSize, bool spool);
    store::Result<QByteArray> command(const QByteArray& line, bool multiLine, qint64 expectedSize = -1);
    store::Result<store::Blob> readReply(bool multiLine, qint64 expectedSize, bool spool = false);
    store::Result<void> usable();
    store::Result<void> enableUtf8();
    qint64 replyDeadlineMs(qint64 size) const;
    // The most a message spooled to a file may take: what LIST said and an eighth more, at least kSpoolLimit.
    static qint64 spoolLimit(qint64 expectedSize);
    static constexpr qint64 kSpoolLimit = qint64(512) * 1024 * 1024;
    store::Result<void> waitEncrypted(int ms);
    QSslSocket* tls() const;  // the socket, when the server is reached with TLS
    store::StoreError error(const QString& reason) const;
    store::StoreError breakSession(const QString& reason);

    std::unique_ptr<QTcpSocket> socket_;  // a QSslSocket for a server reached with TLS
    Pop3ReplyReader reader_;
    ServerAddress address_;
    Timeouts timeouts_;
    QStringList overrides_;
    QByteArray greeting_;
    QString secret_;  // kept only to keep it out of error texts
    QString spoolFolder_;
    qint64 spoolAbove_ = 0;
    std::deque<Request> inFlight_;
    bool broken_ = false;
    bool utf8_ = false;
    store::StoreError brokenBy_;  // why the session broke, for every later call
};

}  // namespace maillib
