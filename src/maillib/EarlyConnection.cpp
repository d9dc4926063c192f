/*
 * Starts a non-blocking TCP connect to a plain POP3 server given as an IP address or "localhost",
 * then stores "<fd>\t<setting>" in an environment variable. open() runs before the exec and take()
 * after it, in the new program. take() removes the variable, checks that the descriptor is open,
 * marks it close-on-exec and returns it.
 */
#include "maillib/EarlyConnection.h"

#include "maillib/ServerAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace maillib::early {

void open(const QString& server) {
    const ServerAddress address = ServerAddress::parse(server, ServerAddress::Protocol::Pop3);
    if (!address.ok() || address.encrypted()) return;
    sockaddr_storage to{};
    socklen_t length = 0;
    const QByteArray host = address.host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                                ? QByteArray("127.0.0.1")
                                : address.host.toLatin1();
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    if (::inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        length = sizeof *v6;
    } else {
        return;  // a name: looked up by the mail tool as before
    }
    // Not close-on-exec: it is meant for the program this one becomes.
    const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // A non-blocking connect normally fails with EINPROGRESS, which counts as started; the
    // handshake completes during and after the exec.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return;
    }
    const QByteArray value = QByteArray::number(fd) + '\t' + server.toUtf8();
    // If setenv fails, nothing names the descriptor, so it is closed.
    if (::setenv(kVariable, value.constData(), 1) != 0) ::close(fd);
}

int take(QString* server) {
    const char* value = std::getenv(kVariable);
    if (!value) return -1;
    const QByteArray text(value);
    ::unsetenv(kVariable);
    const qsizetype tab = text.indexOf('\t');
    bool ok = false;
    const int fd = tab > 0 ? text.left(tab).toInt(&ok) : -1;
    // fd < 3 rejects the standard streams, and F_GETFD fails for a number that names no open
    // descriptor.
    if (!ok || fd < 3 || ::fcntl(fd, F_GETFD) < 0) return -1;
    // From here on it is this program's own descriptor: not handed to programs it starts.
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (server) *server = QString::fromUtf8(text.mid(tab + 1));
    return fd;
}

}  // namespace maillib::early
