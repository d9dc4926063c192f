#include "maillib/TlsConfig.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>

namespace maillib {

QSslConfiguration TlsConfig::client(QString* error) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    const QString extra = qEnvironmentVariable("TARNWICK_CA_FILE");
    if (extra.isEmpty()) return config;  // system CAs, loaded on demand
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(extra, QSsl::Pem);
    if (certs.isEmpty()) {
        if (error) *error = QStringLiteral("CA ファイルを読めません: ") + extra;
        return config;
    }
    // Naming the CA list explicitly turns off on-demand loading, so the system store goes in too.
    config.setCaCertificates(QSslConfiguration::systemCaCertificates() + certs);
    return config;
}

QString TlsConfig::describe(const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& e : errors) {
        if (!texts.contains(e.errorString())) texts << e.errorString();
    }
    return texts.join(QStringLiteral("; "));
}

}  // namespace maillib
