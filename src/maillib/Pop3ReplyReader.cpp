#include "maillib/Pop3ReplyReader.h"

#include <cstring>

namespace maillib {

namespace {

// The start of a reply line for an error text: printable ASCII only, so garbage cannot garble it.
QString quoteLine(const QByteArray& line) {
    QString out;
    for (char c : line.left(120)) out += (uchar(c) >= 0x20 && uchar(c) < 0x7f) ? QChar(c) : QChar(u'?');
    if (line.size() > 120) out += QStringLiteral("...");
    return out;
}

}  // namespace

void Pop3ReplyReader::begin(bool multiLine) {
    multiLine_ = multiLine;
    ok_ = false;
    status_.clear();
    body_.clear();
    error_.clear();
    phase_ = Phase::Status;
    state_ = State::NeedMore;
}

Pop3ReplyReader::State Pop3ReplyReader::feed(QByteArrayView data) {
    if (state_ == State::Failed) return state_;
    // Drop what has been parsed before appending, so the buffer never holds more than one read. Without new
    // bytes (the next reply parsed from a read that held several) nothing is moved.
    if (!data.isEmpty()) {
        if (pendingPos_ > 0) {
            pending_.remove(0, pendingPos_);
            pendingPos_ = 0;
        }
        pending_.append(data.data(), data.size());
    }
    if (state_ != State::NeedMore) return state_;
    if (phase_ == Phase::Status) parseStatus();
    if (state_ == State::NeedMore && phase_ != Phase::Status) parseBody();
    return state_;
}

QByteArray Pop3ReplyReader::statusText() const {
    const qsizetype skip = ok_ ? 3 : 4;
    return status_.mid(skip).trimmed();
}

QByteArray Pop3ReplyReader::takeBody() {
    QByteArray out;
    out.swap(body_);
    return out;
}

void Pop3ReplyReader::fail(const QString& why) {
    error_ = why;
    state_ = State::Failed;
    phase_ = Phase::Finished;
    pending_.clear();
    pendingPos_ = 0;
}

void Pop3ReplyReader::parseStatus() {
    const char* begin = pending_.constData() + pendingPos_;
    const qsizetype available = pending_.size() - pendingPos_;
    const void* lf = std::memchr(begin, '\n', size_t(available));
    if (!lf) {
        if (available > maxStatusLine)
            fail(QStringLiteral("サーバーの応答行が長すぎます: ") + quoteLine(QByteArray(begin, 120)));
        return;
    }
    const qsizetype len = static_cast<const char*>(lf) - begin;
    if (len > maxStatusLine) {
        fail(QStringLiteral("サーバーの応答行が長すぎます: ") + quoteLine(QByteArray(begin, 120)));
        return;
    }
    status_ = QByteArray(begin, len);
    if (status_.endsWith('\r')) status_.chop(1);
    pendingPos_ += len + 1;
    if (status_.startsWith("+OK")) {
        ok_ = true;
    } else if (status_.startsWith("-ERR")) {
        ok_ = false;
    } else {
        fail(QStringLiteral("サーバーの応答が POP3 の形式ではありません: ") + quoteLine(status_));
        return;
    }
    if (ok_ && multiLine_) {
        phase_ = Phase::LineStart;
    } else {
        phase_ = Phase::Finished;
        state_ = State::Done;
    }
}

void Pop3ReplyReader::parseBody() {
    const char* data = pending_.constData();
    const qsizetype end = pending_.size();
    qsizetype i = pendingPos_;
    while (i < end && phase_ != Phase::Finished) {
        switch (phase_) {
        case Phase::LineStart:
            if (data[i] == '.') {
                phase_ = Phase::Dot;
                ++i;
            } else {
                phase_ = Phase::InLine;
            }
            break;
        case Phase::InLine: {
            // Copy up to and including the next LF in one piece.
            const void* lf = std::memchr(data + i, '\n', size_t(end - i));
            const qsizetype stop = lf ? static_cast<const char*>(lf) - data + 1 : end;
            body_.append(data + i, stop - i);
            i = stop;
            if (lf) phase_ = Phase::LineStart;
            break;
        }
        case Phase::Dot:
            if (data[i] == '\n') {  // "." LF: lenient end for servers that send bare LF
                ++i;
                phase_ = Phase::Finished;
            } else if (data[i] == '\r') {
                ++i;
                phase_ = Phase::DotCr;
            } else {  // a stuffed dot: drop it, keep the rest of the line
                phase_ = Phase::InLine;
            }
            break;
        case Phase::DotCr:
            if (data[i] == '\n') {
                ++i;
                phase_ = Phase::Finished;
            } else {  // ".\r" then more text: the dot was stuffing, the CR is content
                body_.append('\r');
                phase_ = Phase::InLine;
            }
            break;
        case Phase::Status:
        case Phase::Finished: break;
        }
        if (body_.size() > maxBody_) {
            fail(QStringLiteral("メールが大きすぎます (%1 バイトを超えています)").arg(maxBody_));
            return;
        }
    }
    pendingPos_ = i;
    if (phase_ == Phase::Finished) state_ = State::Done;
}

}  // namespace maillib
