/*
 * Binds a listening socket to the loopback address on a port the kernel picks, then accepts on a
 * thread of its own. Each accepted connection gets a further thread that runs the test's serve
 * function on a Connection wrapping the descriptor, and closes the descriptor when serve returns.
 * open_ and served_ are shared between these threads under mutex_. The destructor closes the
 * listener so accept returns, joins the acceptor, shuts down connections still open so their
 * blocked reads end, then joins every serving thread.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Returns a line already held in buffer_ if there is one; otherwise it reads up to 4096 more bytes
// and looks again. Bytes after the newline stay for the next call: a buffer of "A\r\nB" yields "A"
// and keeps "B". An unterminated tail left when the client closes is never returned.
std::optional<QByteArray> LoopbackServer::Connection::readLine() {
    for (;;) {
        const qsizetype eol = buffer_.indexOf('\n');
        if (eol >= 0) {
            QByteArray line = buffer_.left(eol);
            buffer_.remove(0, eol + 1);
            if (line.endsWith('\r')) line.chop(1);
            return line;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, qsizetype(n));
    }
}

bool LoopbackServer::Connection::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a SIGPIPE;
        // a short send is resumed by the loop.
        const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

LoopbackServer::LoopbackServer(std::function<void(Connection&)> serve) : serve_(std::move(serve)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 16);
    // The address was bound with port zero, so getsockname is what reveals the port the kernel
    // chose.
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    // Joined first so that no new serving thread is added to served_ while they are being joined.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Only shut down, not closed: each serving thread closes its own descriptor after leaving
        // open_.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : served_) t.join();
}

QString LoopbackServer::address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

void LoopbackServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        const int number = ++accepted_;
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
        served_.emplace_back([this, fd, number] {
            Connection c(fd, number);
            serve_(c);
            {
                std::lock_guard inner(mutex_);
                open_.remove(fd);
            }
            ::close(fd);
        });
    }
}
