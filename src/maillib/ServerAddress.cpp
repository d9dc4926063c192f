/*
 * Turns a typed POP3 or SMTP server setting into a host, a port and a TLS mode, and tells whether
 * that host is this machine. parse takes off an optional scheme, then an optional "?starttls",
 * then a trailing slash, and then splits the host from the port. Each check that fails returns at
 * once with only error set.
 */
#include "maillib/ServerAddress.h"

#include <QHostAddress>

namespace maillib {

bool ServerAddress::isLoopback() const {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

ServerAddress ServerAddress::parse(const QString& input, Protocol protocol) {
    ServerAddress r;
    const bool pop = protocol == Protocol::Pop3;
    const QString plainScheme = pop ? QStringLiteral("pop3://") : QStringLiteral("smtp://");
    const QString tlsScheme = pop ? QStringLiteral("pop3s://") : QStringLiteral("smtps://");
    const quint16 plainPort = pop ? 110 : 25;
    const quint16 tlsPort = pop ? 995 : 465;

    QString text = input.trimmed();
    if (text.isEmpty()) {
        r.error = QStringLiteral("サーバー名が空です");
        return r;
    }
    quint16 defaultPort = plainPort;
    if (text.startsWith(tlsScheme, Qt::CaseInsensitive)) {
        r.tls = Tls::Implicit;
        defaultPort = tlsPort;
        text = text.mid(tlsScheme.size());
    } else if (text.startsWith(plainScheme, Qt::CaseInsensitive)) {
        text = text.mid(plainScheme.size());
    } else if (text.contains(QStringLiteral("://"))) {
        r.error = QStringLiteral("サーバー名の形式が正しくありません: ") + input;
        return r;
    }
    const qsizetype q = text.indexOf(u'?');
    if (q >= 0) {
        const QString option = text.mid(q + 1);
        text = text.left(q);
        if (option.compare(QStringLiteral("starttls"), Qt::CaseInsensitive) != 0 || r.tls == Tls::Implicit) {
            r.error = QStringLiteral("サーバー名の形式が正しくありません: ") + input;
            return r;
        }
        r.tls = Tls::StartTls;
    }
    if (text.endsWith(u'/')) text.chop(1);

    QString host = text;
    QString portText;
    if (text.startsWith(u'[')) {  // [v6]:port
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            r.error = QStringLiteral("サーバー名の形式が正しくありません: ") + input;
            return r;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (rest.startsWith(u':'))
            portText = rest.mid(1);
        else if (!rest.isEmpty()) {
            r.error = QStringLiteral("サーバー名の形式が正しくありません: ") + input;
            return r;
        }
    } else if (text.count(u':') == 1) {
        const qsizetype c = text.indexOf(u':');
        host = text.left(c);
        portText = text.mid(c + 1);
    }
    r.port = defaultPort;
    // "h:" has an empty port text, but toUInt then fails, so it is reported as an error instead of
    // taking the default.
    if (!portText.isEmpty() || text.endsWith(u':')) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || p == 0 || p > 65535) {
            r.error = QStringLiteral("ポート番号が正しくありません: ") + input;
            return r;
        }
        r.port = quint16(p);
    }
    // Spaces, control characters, DEL, '/' and '@' are refused, so "user@h" fails.
    for (QChar ch : host) {
        if (ch.unicode() <= 0x20 || ch == u'/' || ch == u'@' || ch.unicode() == 0x7f) {
            r.error = QStringLiteral("サーバー名の形式が正しくありません: ") + input;
            return r;
        }
    }
    // Reached by inputs such as ":25" or "[]:25", which leave no host.
    if (host.isEmpty()) {
        r.error = QStringLiteral("サーバー名が空です");
        return r;
    }
    r.host = host;
    return r;
}

}  // namespace maillib
