#pragma once
#include <QSslConfiguration>
#include <QString>

namespace maillib {

// TLS settings for the library's client connections: peer verification on, the system's CA store,
// plus the extra CA file named by TARNWICK_CA_FILE (used to trust the self-signed test servers).
class TlsConfig {
public:
    // On an unreadable CA file, returns the system-only configuration and sets *error.
    static QSslConfiguration client(QString* error = nullptr);
    // The Qt TLS errors of a failed handshake as one readable text.
    static QString describe(const QList<QSslError>& errors);
};

}  // namespace maillib
