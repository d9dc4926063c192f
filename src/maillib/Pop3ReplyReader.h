#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace maillib {

// Parses POP3 replies from a byte stream, independent of any socket: a status line ("+OK …" or
// "-ERR …") and, for multi-line replies after +OK, the lines up to "." with dot-stuffing removed.
// Memory is bounded: a status line longer than maxStatusLine or a body larger than maxBody fails.
class Pop3ReplyReader {
public:
    enum class State { NeedMore, Done, Failed };

    explicit Pop3ReplyReader(qsizetype maxBody = qsizetype(512) * 1024 * 1024) : maxBody_(maxBody) {}

    // Starts a new reply; bytes left over from the previous one are kept.
    void begin(bool multiLine);
    bool hasPending() const { return pendingPos_ < pending_.size(); }
    // Adds bytes from the server and parses as far as they allow.
    State feed(QByteArrayView data);
    State state() const { return state_; }

    bool ok() const { return ok_; }                           // +OK (valid once Done)
    const QByteArray& statusLine() const { return status_; }  // the whole line without CR LF
    QByteArray statusText() const;                            // the text after +OK / -ERR
    QByteArray takeBody();                                    // multi-line body, lines ending as sent
    qsizetype bodySize() const { return body_.size(); }       // of the body parsed and not yet taken
    void reserveBody(qsizetype bytes) { body_.reserve(qMin(bytes, maxBody_)); }  // when the size is known
    QString error() const { return error_; }                                     // why it Failed

    static constexpr qsizetype maxStatusLine = 4096;

private:
    enum class Phase { Status, LineStart, InLine, Dot, DotCr, Finished };
    void parseStatus();
    void parseBody();
    void fail(const QString& why);

    QByteArray pending_;  // received, not yet parsed
    qsizetype pendingPos_ = 0;
    QByteArray status_;
    QByteArray body_;
    QString error_;
    qsizetype maxBody_;
    bool multiLine_ = false;
    bool ok_ = false;
    Phase phase_ = Phase::Finished;
    State state_ = State::Done;
};

}  // namespace maillib
