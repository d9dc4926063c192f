#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A scripted TCP server on 127.0.0.1 for faults a real server will not produce: a connection
// dropped mid-reply, garbage, silence, hostile greetings. The script is read top to bottom
// against the first connection; later connections are counted and closed at once.
//
//   FakePeer peer;
//   peer.send("+OK ready <1.2@host>\r\n");
//   peer.expect("USER taro\r\n");  peer.send("+OK\r\n");
//   peer.expect("RETR 1\r\n");     peer.send("+OK\r\nSubject: half");  peer.drop();
//   ... run the client against "127.0.0.1:" + peer.port() ...
//   EXPECT_EQ(peer.scriptErrors(), QStringList());
//   EXPECT_FALSE(peer.received().contains("DELE"));
class FakePeer {
public:
    FakePeer();
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    quint16 port() const { return port_; }
    QString server() const;  // "127.0.0.1:<port>"

    void send(const QByteArray& bytes);
    // Waits (up to expectTimeoutMs) for exactly these bytes from the client; a mismatch or a
    // timeout is recorded in scriptErrors() and ends the script with a dropped connection.
    void expect(const QByteArray& bytes);
    void drop();                   // closes the connection
    void silence();                // stays connected and answers nothing until the client leaves
    void pause(int milliseconds);  // waits, then goes on with the script

    // The opening of a scripted POP3 conversation: `greeting`, "CAPA" refused (a server from before CAPA), then
    // "USER taro" answered "+OK" and
    // "PASS secret" answered `passReply`.
    void scriptPop3Login(const QByteArray& greeting = "+OK ready\r\n", const QByteArray& passReply = "+OK\r\n");
    // The same, then "STAT" answered with `count` mails of `totalSize` bytes together.
    void scriptPop3LoginAndStat(int count, qint64 totalSize, const QByteArray& greeting = "+OK ready\r\n");

    // Everything the client sent on the scripted connection so far.
    QByteArray received() const;
    // Mismatches, plus the steps not reached (a trailing silence counts as reached).
    QStringList scriptErrors() const;
    int connectionCount() const;
    // True once the client closed the scripted connection (or the script dropped it).
    bool waitForClientGone(int milliseconds) const;

    int expectTimeoutMs = 10000;

private:
    struct Step {
        enum Kind { Send, Expect, Drop, Silence, Pause } kind;
        QByteArray bytes;
        int ms = 0;
    };
    void add(Step step);
    void run();
    bool readSome(int fd, int waitMs);  // false when the peer closed or on error
    void acceptExtra();

    int listenFd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Step> steps_;
    QByteArray received_;
    qsizetype matched_ = 0;  // bytes of received_ consumed by expect steps
    QStringList errors_;
    int connections_ = 0;
    bool stopping_ = false;
    bool gone_ = false;
    bool silent_ = false;
};
