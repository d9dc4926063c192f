#pragma once
#include "store/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace maillib {

// One mail as the compose and reply screens hand it over.
struct OutgoingMail {
    QString from;  // the user's address
    QString to;    // one address or a comma-separated list
    QString subject;
    QString body;
    QStringList attachmentPaths;
};

// Sends one mail over SMTP. The server takes the ServerAddress syntax ("host[:port]",
// "smtp://host[:port]?starttls", "smtps://host[:port]").
// Credentials travel only over TLS, or in the clear to a loopback server (which gets AUTH on the
// plain channel when it offers it there). A plain address of a remote server is upgraded with
// STARTTLS when credentials are given, certificate checked; if that server offers no STARTTLS
// the mail goes out without AUTH and the server decides: when it refuses, the error says that it
// offers login only in the clear. A server that offers no AUTH at all gets the mail without it.
// One sender keeps its connection between mails to the same server with the same account: the next
// mail starts with RSET on it instead of a new connection and handshake. A failed mail closes the
// connection; endSession() (or destroying the sender) ends it with QUIT.
class SmtpSender {
public:
    struct Result {
        bool ok = false;
        store::StoreError error;  // which server, and why; for a refusal the reason carries the server's reply line
        QString messageId;        // of the mail built (without angle brackets), also when sending failed
    };

    // Bounds so that a silent server cannot hang the caller (milliseconds).
    struct Timeouts {
        long connectMs = 30000;
        long responseMs = 60000;  // each server reply
        long totalMs = 600000;    // the whole conversation
    };

    SmtpSender();
    ~SmtpSender();
    SmtpSender(const SmtpSender&) = delete;
    SmtpSender& operator=(const SmtpSender&) = delete;

    Result send(const QString& server, const OutgoingMail& mail, const QString& user, const QString& password);

    // Many mails to one server and account (a broadcast), over up to maxConnections() connections at once.
    // `prepare(i)` is called for i = 0, 1, … count-1 in order, each just before mail i goes out (nullopt:
    // nothing to send for it); `done(i, result)` once the server has answered it, in the order answers come.
    // More than one connection is opened only after a mail went through the first; a further connection the
    // server refuses lowers the number kept from then on and its mail goes out on one that works. A mail is
    // sent again only when its connection broke before the end of its text went out (the server cannot have
    // taken it); one whose connection broke later is reported failed, never sent twice. Each mail is
    // reported exactly once.
    using Prepare = std::function<std::optional<OutgoingMail>(int index)>;
    using Done = std::function<void(int index, const Result& result)>;
    void sendAll(const QString& server, int count, const Prepare& prepare, const Done& done, const QString& user,
                 const QString& password);
    void setMaxConnections(int n) { m_maxConnections = n < 1 ? 1 : n; }
    int maxConnections() const { return m_maxConnections; }
    static constexpr int kDefaultConnections = 4;
    // QUIT on the kept connection, if there is one.
    void endSession();
    // Connections opened by this sender so far (each a TCP connect, and a handshake over TLS).
    long connectionsOpened() const { return m_connects; }

    void setTimeouts(const Timeouts& t) { m_timeouts = t; }
    // "name:port:address" entries, as curl's --resolve, so tests can give 127.0.0.1 another name.
    void setResolveOverrides(const QStringList& entries) { m_resolve = entries; }

private:
    void* m_curl = nullptr;  // the easy handle that holds the kept connection
    QString m_sessionKey;    // server and account of the kept connection
    bool m_sessionOpen = false;
    bool m_rsetRefused = false;  // the kept connection's server does not know RSET
    long m_connects = 0;
    int m_maxConnections = kDefaultConnections;
    Timeouts m_timeouts;
    QStringList m_resolve;
};

}  // namespace maillib
