/*
 * A scripted TCP server on the loopback interface for network tests. The constructor binds a port
 * the system picks and starts a thread that accepts one client and plays the queued steps against
 * it in order: sending bytes, waiting for exact bytes, closing, going silent or pausing. Tests
 * queue steps from their own thread while the peer runs; the shared fields are guarded by mutex_,
 * and changed_ wakes waiters when steps are added, bytes arrive, the client is gone or the peer
 * stops. Further connections are accepted, counted and closed at once, and scriptErrors afterwards
 * lists mismatches and steps never reached.
 */
#include "support/FakePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>

namespace {

// Renders up to 200 bytes for messages: CR and LF as \r and \n, other control or non-ASCII bytes
// as \x with unpadded hex (0x05 becomes \x5), and "..." when bytes were cut.
QByteArray printable(const QByteArray& bytes) {
    QByteArray out;
    for (char c : bytes.left(200)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            out += "\\x" + QByteArray::number(uchar(c), 16);
        else
            out += c;
    }
    if (bytes.size() > 200) out += "...";
    return out;
}

}  // namespace

// Port 0 lets the system pick a free port, which getsockname then reads back. On any failure the
// reason goes into errors_ and no thread starts, so the test sees the failure through
// scriptErrors.
FakePeer::FakePeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        errors_ << QStringLiteral("fake peer could not listen: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock before notifying so the thread cannot miss it; the thread is
// joined before the listening socket is closed, because run polls that socket until it stops.
FakePeer::~FakePeer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

QString FakePeer::server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

// Steps may be added before or after the client connects; notifying wakes run if it is waiting for
// a step.
void FakePeer::add(Step step) {
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    changed_.notify_all();
}

void FakePeer::send(const QByteArray& bytes) { add({Step::Send, bytes}); }
void FakePeer::expect(const QByteArray& bytes) { add({Step::Expect, bytes}); }
void FakePeer::drop() { add({Step::Drop, {}}); }
void FakePeer::silence() { add({Step::Silence, {}}); }
void FakePeer::pause(int milliseconds) { add({Step::Pause, {}, milliseconds}); }

QByteArray FakePeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Queued steps are reported as not reached, except a Silence step that run has already begun,
// since Silence is never removed from the queue. names is indexed by step.kind, so its order has
// to follow the order of Step's kinds.
QStringList FakePeer::scriptErrors() const {
    std::lock_guard lock(mutex_);
    QStringList errors = errors_;
    for (const Step& step : steps_) {
        if (step.kind == Step::Silence && silent_) continue;
        static const char* names[] = {"send", "expect", "drop", "silence", "pause"};
        errors << QStringLiteral("step not reached: %1 \"%2\"")
                      .arg(QLatin1String(names[step.kind]), QString::fromLatin1(printable(step.bytes)));
    }
    return errors;
}

int FakePeer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Returns false if the client has not gone within the time; gone_ is set only once run's script
// loop ends.
bool FakePeer::waitForClientGone(int milliseconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return gone_; });
}

// Polls without waiting, then closes each pending extra connection right away and counts it; it
// stops at the first accept failure.
void FakePeer::acceptExtra() {
    pollfd p{listenFd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ::close(fd);
        std::lock_guard lock(mutex_);
        ++connections_;
    }
}

// Returns true on a timeout or a poll failure, so having no data counts as still open; it returns
// false only when recv reports end of stream or an error. Data read is appended to received_ for
// Expect steps and for received().
bool FakePeer::readSome(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, waitMs);
    if (n <= 0) return true;
    char buf[65536];
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) return false;
    std::lock_guard lock(mutex_);
    received_.append(buf, got);
    changed_.notify_all();
    return true;
}

// Waits for the first client in 50 ms polls, so destroying the peer before any client connects
// still ends the thread.
void FakePeer::run() {
    int fd = -1;
    // Wait for the client, the one connection the script is played against.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        ++connections_;
    }
    bool open = true;
    auto finish = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::lock_guard lock(mutex_);
        gone_ = true;
        changed_.notify_all();
    };
    while (open) {
        Step step;
        {
            std::unique_lock lock(mutex_);
            // Wakes at least every 20 ms; with no step queued, it keeps draining extra connections
            // and reading the client's bytes, and the loop ends if the client closes.
            changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_ || !steps_.empty(); });
            if (stopping_) break;
            if (steps_.empty()) {
                lock.unlock();
                acceptExtra();
                open = readSome(fd, 0);
                continue;
            }
            step = steps_.front();
            // Silence stays at the front, so every later turn picks it again and only reads; the
            // steps behind it never run.
            if (step.kind == Step::Silence)
                silent_ = true;
            else
                steps_.pop_front();
        }
        acceptExtra();
        switch (step.kind) {
        case Step::Send: {
            qsizetype sent = 0;
            while (sent < step.bytes.size()) {
                // MSG_NOSIGNAL makes a closed client an error return instead of SIGPIPE; the loop
                // sends the rest after a partial send.
                const ssize_t n = ::send(fd, step.bytes.constData() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    std::lock_guard lock(mutex_);
                    errors_ << QStringLiteral("client went away before \"%1\" was sent")
                                   .arg(QString::fromLatin1(printable(step.bytes)));
                    open = false;
                    break;
                }
                sent += n;
            }
            break;
        }
        case Step::Expect: {
            // Compares the next step.bytes.size() bytes after matched_; matched_ moves on once
            // that many bytes exist, even on a mismatch. A mismatch, a closed client, stopping or
            // the deadline records an error and clears the remaining steps.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(expectTimeoutMs);
            for (;;) {
                QByteArray got;
                {
                    std::lock_guard lock(mutex_);
                    got = received_.mid(matched_, step.bytes.size());
                    if (got.size() == step.bytes.size()) matched_ += got.size();
                }
                if (got.size() == step.bytes.size()) {
                    if (got != step.bytes) {
                        std::lock_guard lock(mutex_);
                        errors_ << QStringLiteral("expected \"%1\", received \"%2\"")
                                       .arg(QString::fromLatin1(printable(step.bytes)),
                                            QString::fromLatin1(printable(got)));
                        steps_.clear();
                        open = false;
                    }
                    break;
                }
                const bool stillOpen = readSome(fd, 20);
                bool stop = false;
                {
                    std::lock_guard lock(mutex_);
                    stop = stopping_;
                }
                if (!stillOpen || stop || std::chrono::steady_clock::now() > deadline) {
                    std::lock_guard lock(mutex_);
                    errors_ << QStringLiteral("expected \"%1\", but the client %2 after \"%3\"")
                                   .arg(QString::fromLatin1(printable(step.bytes)),
                                        stillOpen ? QStringLiteral("sent nothing more") : QStringLiteral("closed"),
                                        QString::fromLatin1(printable(received_.mid(matched_))));
                    steps_.clear();
                    open = false;
                    break;
                }
            }
            break;
        }
        // Drop ends the loop, and finish then closes the client's socket and sets gone_.
        case Step::Drop: open = false; break;
        case Step::Silence: open = readSome(fd, 20); break;
        // Pause keeps reading for the given time, so bytes the client sends meanwhile are still
        // recorded.
        case Step::Pause: {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
            while (open && std::chrono::steady_clock::now() < until) open = readSome(fd, 10);
            break;
        }
        }
    }
    finish();
    // Keep counting reconnection attempts until the test is done with the peer.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) acceptExtra();
    }
}

// Scripts the greeting, a CAPA answered with -ERR, then USER taro and PASS secret answered by
// passReply, so the client must send exactly these lines in this order.
void FakePeer::scriptPop3Login(const QByteArray& greeting, const QByteArray& passReply) {
    send(greeting);
    expect("CAPA\r\n");  // asked before login: this server predates CAPA
    send("-ERR unknown command\r\n");
    expect("USER taro\r\n");
    send("+OK\r\n");
    expect("PASS secret\r\n");
    send(passReply);
}

// Adds STAT after the login; a count of 3 and a totalSize of 1200 make the reply "+OK 3 1200\r\n".
void FakePeer::scriptPop3LoginAndStat(int count, qint64 totalSize, const QByteArray& greeting) {
    scriptPop3Login(greeting);
    expect("STAT\r\n");
    send("+OK " + QByteArray::number(count) + ' ' + QByteArray::number(totalSize) + "\r\n");
}
