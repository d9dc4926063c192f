#pragma once
#include <QString>

namespace maillib {

// Where a POP3 or SMTP server is and how to speak TLS to it. The setting stays a host name,
// and may also carry a port and a scheme:
//   host                      plain connection, the protocol's plain port (110 / 25)
//   host:port                 plain connection, that port
//   pop3s://host[:port]       implicit TLS (995)        smtps://host[:port]   implicit TLS (465)
//   pop3://host[:port]        plain                     smtp://host[:port]    plain
//   pop3://host[:port]?starttls   STLS                  smtp://host[:port]?starttls   STARTTLS
// "[::1]:port" spells an IPv6 literal with a port.
struct ServerAddress {
    enum class Tls { None, Implicit, StartTls };
    enum class Protocol { Pop3, Smtp };

    QString host;
    quint16 port = 0;
    Tls tls = Tls::None;
    QString error;  // non-empty when the text could not be understood

    bool ok() const { return error.isEmpty(); }
    bool encrypted() const { return tls != Tls::None; }
    // 127.0.0.0/8, ::1 or "localhost": the only place credentials may travel unencrypted.
    bool isLoopback() const;

    static ServerAddress parse(const QString& text, Protocol protocol);
};

}  // namespace maillib
