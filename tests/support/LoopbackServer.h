#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

// A small server on 127.0.0.1 for protocol peers written in a test (a POP3 server with UTF8, an SMTP server
// without STARTTLS, one that drops connections): it accepts connections and serves each on a thread of its
// own with the test's `serve`, until `serve` returns (the connection is then closed) or the server ends.
//
//   LoopbackServer server([](LoopbackServer::Connection& c) {
//       c.write("220 ready\r\n");
//       while (const auto line = c.readLine()) { ... c.write("250 OK\r\n"); }
//   });
//   ... run the client against server.address() ...
class LoopbackServer {
public:
    class Connection {
    public:
        // The next line without its CR LF (or LF); nullopt once the client has closed.
        std::optional<QByteArray> readLine();
        // Writes everything (false when the client is gone).
        bool write(const QByteArray& bytes);
        // Connections are numbered from 1 in the order they were accepted.
        int number() const { return number_; }

    private:
        friend class LoopbackServer;
        Connection(int fd, int number) : fd_(fd), number_(number) {}
        int fd_;
        int number_;
        QByteArray buffer_;
    };

    explicit LoopbackServer(std::function<void(Connection&)> serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    quint16 port() const { return port_; }
    QString address() const;  // "127.0.0.1:<port>"
    int connections() const { return accepted_; }

private:
    void acceptLoop();

    std::function<void(Connection&)> serve_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> served_;
    std::list<int> open_;  // descriptors of connections being served, shut down when the server ends
};
