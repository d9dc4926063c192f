/*
 * ServerAddress::parse reads a server name typed for a given protocol and turns it into a host, a
 * port and a TLS mode. When the text cannot be read, ok() is false and error is not empty. The
 * tests cover accepted spellings, rejected ones, and which hosts isLoopback() treats as local. The
 * default ports come out as 110 for pop3, 995 for pop3s, 25 for smtp and 465 for smtps.
 */
#include "maillib/ServerAddress.h"

#include <gtest/gtest.h>

using maillib::ServerAddress;
using Tls = ServerAddress::Tls;
using Protocol = ServerAddress::Protocol;

// The accepted cases cover surrounding spaces being trimmed and a case-insensitive scheme with the
// host kept in its own case. They also cover a trailing slash, a ?starttls query in any case,
// bracketed IPv6 with a port, and bare "::1" taken whole as a host.
TEST(ServerAddress, ReadsEverySpellingOfAServerName) {
    struct Case {
        const char* text;
        Protocol protocol;
        const char* host;
        quint16 port;
        Tls tls;
    } cases[] = {
        {"mail.example.jp", Protocol::Pop3, "mail.example.jp", 110, Tls::None},
        {"  mail.example.jp  ", Protocol::Pop3, "mail.example.jp", 110, Tls::None},
        {"mail.example.jp:1110", Protocol::Pop3, "mail.example.jp", 1110, Tls::None},
        {"pop3s://mail.example.jp", Protocol::Pop3, "mail.example.jp", 995, Tls::Implicit},
        {"POP3S://Mail.Example.jp:9950/", Protocol::Pop3, "Mail.Example.jp", 9950, Tls::Implicit},
        {"pop3://mail.example.jp", Protocol::Pop3, "mail.example.jp", 110, Tls::None},
        {"pop3://mail.example.jp?starttls", Protocol::Pop3, "mail.example.jp", 110, Tls::StartTls},
        {"pop3://127.0.0.1:2110?STARTTLS", Protocol::Pop3, "127.0.0.1", 2110, Tls::StartTls},
        {"[::1]:2110", Protocol::Pop3, "::1", 2110, Tls::None},
        {"::1", Protocol::Pop3, "::1", 110, Tls::None},
        {"smtp.example.jp", Protocol::Smtp, "smtp.example.jp", 25, Tls::None},
        {"smtps://smtp.example.jp", Protocol::Smtp, "smtp.example.jp", 465, Tls::Implicit},
        {"smtp://smtp.example.jp:587?starttls", Protocol::Smtp, "smtp.example.jp", 587, Tls::StartTls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ServerAddress a = ServerAddress::parse(QString::fromUtf8(c.text), c.protocol);
        ASSERT_TRUE(a.ok()) << a.error.toStdString();
        EXPECT_EQ(a.host, QString::fromUtf8(c.host));
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.tls, c.tls);
    }
}

// Each case must fail with an error text. The failures include an empty or non-numeric port, ports
// outside 1 to 65535, a scheme belonging to another protocol, implicit TLS combined with
// ?starttls, an unknown query, user info, a space, a path and an unbalanced bracket.
TEST(ServerAddress, RefusesWhatIsNotAServerName) {
    struct Case {
        const char* text;
        Protocol protocol;
    } cases[] = {
        {"", Protocol::Pop3},
        {"   ", Protocol::Pop3},
        {"pop3s://", Protocol::Pop3},
        {"host:", Protocol::Pop3},
        {"host:0", Protocol::Pop3},
        {"host:65536", Protocol::Pop3},
        {"host:port", Protocol::Pop3},
        {"smtps://host", Protocol::Pop3},  // another protocol's scheme
        {"imap://host", Protocol::Pop3},
        {"pop3s://host?starttls", Protocol::Pop3},  // implicit TLS cannot also upgrade
        {"pop3://host?tls", Protocol::Pop3},
        {"user@host", Protocol::Pop3},
        {"host name", Protocol::Pop3},
        {"host/path", Protocol::Pop3},
        {"[::1", Protocol::Pop3},
        {"[::1]x", Protocol::Pop3},
        {"pop3s://host", Protocol::Smtp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ServerAddress a = ServerAddress::parse(QString::fromUtf8(c.text), c.protocol);
        // Prints the host and port that were parsed, so that a case wrongly accepted shows what it
        // became.
        EXPECT_FALSE(a.ok()) << a.host.toStdString() << ":" << a.port;
        EXPECT_FALSE(a.error.isEmpty());
    }
}

TEST(ServerAddress, KnowsLoopbackNames) {
    for (const char* text : {"localhost", "LOCALHOST:25", "127.0.0.1", "127.8.9.10", "[::1]:25"})
        EXPECT_TRUE(ServerAddress::parse(QString::fromUtf8(text), Protocol::Smtp).isLoopback()) << text;
    for (const char* text : {"mail.example.jp", "10.0.0.1", "localhost.example.jp", "128.0.0.1"})
        EXPECT_FALSE(ServerAddress::parse(QString::fromUtf8(text), Protocol::Smtp).isLoopback()) << text;
}
