#include "maillib/Pop3Session.h"

#include "maillib/TlsConfig.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslSocket>

namespace maillib {

namespace {

constexpr qint64 kReadChunk = 256 * 1024;

QString serverLine(const QByteArray& line) {
    QString text = QString::fromUtf8(line);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    return text.trimmed();
}

bool safeArgument(const QString& text) {
    for (QChar c : text)
        if (c.unicode() == u'\r' || c.unicode() == u'\n' || c.unicode() == 0) return false;
    return true;
}

}  // namespace

Pop3Session::Pop3Session() = default;

Pop3Session::~Pop3Session() { abort(); }

QString Pop3Session::where() const {
    return QStringLiteral("POP3サーバー %1:%2").arg(address_.host).arg(address_.port);
}

void Pop3Session::setError(const QString& text) {
    lastError_ = text;
    // A hostile or confused server might echo the password back; it never reaches an error text.
    if (secret_.size() >= 3) lastError_.replace(secret_, QStringLiteral("********"));
}

void Pop3Session::breakSession(const QString& text) {
    setError(text);
    broken_ = true;
    if (socket_) socket_->abort();
}

bool Pop3Session::waitEncrypted(int ms) {
    if (socket_->waitForEncrypted(ms)) return true;
    const QList<QSslError> errors = socket_->sslHandshakeErrors();
    const QString reason = errors.isEmpty() ? socket_->errorString() : TlsConfig::describe(errors);
    breakSession(QStringLiteral("%1 との TLS 接続を確立できません: %2").arg(where(), reason));
    return false;
}

bool Pop3Session::connectToServer(const QString& server) {
    abort();
    broken_ = false;
    lastError_.clear();
    greeting_.clear();
    address_ = ServerAddress::parse(server, ServerAddress::Protocol::Pop3);
    if (!address_.ok()) {
        setError(address_.error);
        broken_ = true;
        return false;
    }
    socket_ = std::make_unique<QSslSocket>();
    // Bounded socket buffering: a large mail passes through in pieces instead of piling up twice.
    socket_->setReadBufferSize(kReadChunk);
    if (address_.encrypted()) {
        QString caError;
        socket_->setSslConfiguration(TlsConfig::client(&caError));
        if (!caError.isEmpty()) {
            breakSession(caError);
            return false;
        }
    }
    QElapsedTimer clock;
    clock.start();
    QString target = address_.host;
    for (const QString& entry : overrides_) {
        const QStringList parts = entry.split(u':');
        if (parts.size() >= 3 && parts[0].compare(address_.host, Qt::CaseInsensitive) == 0 &&
            parts[1].toUInt() == address_.port) {
            target = parts.mid(2).join(u':');
            socket_->setPeerVerifyName(address_.host);
        }
    }
    socket_->connectToHost(target, address_.port);
    if (!socket_->waitForConnected(timeouts_.connectMs)) {
        const QString reason = socket_->error() == QAbstractSocket::SocketTimeoutError
                                   ? QStringLiteral("%1 秒以内に応答がありません").arg(timeouts_.connectMs / 1000.0)
                                   : socket_->errorString();
        breakSession(QStringLiteral("%1 に接続できません: %2").arg(where(), reason));
        return false;
    }
    if (address_.tls == ServerAddress::Tls::Implicit) {
        socket_->startClientEncryption();
        if (!waitEncrypted(int(qMax<qint64>(1, timeouts_.connectMs - clock.elapsed())))) return false;
    }
    if (!readReply(false, nullptr, -1)) return false;
    greeting_ = reader_.statusLine();
    if (!reader_.ok()) {
        breakSession(where() + QStringLiteral(" が接続を拒否しました: ") + serverLine(greeting_));
        return false;
    }
    if (address_.tls == ServerAddress::Tls::StartTls) {
        if (!command("STLS", false)) {
            if (!broken_) breakSession(where() + QStringLiteral(" は STLS を受け付けません: ") + lastError_);
            return false;
        }
        // Bytes after the STLS answer were sent in the clear; taking them as replies after the
        // handshake would let an attacker inject them.
        if (reader_.hasPending() || socket_->bytesAvailable() > 0) {
            breakSession(where() + QStringLiteral(" が STLS の応答の後に余分なデータを送りました"));
            return false;
        }
        socket_->startClientEncryption();
        if (!waitEncrypted(timeouts_.connectMs)) return false;
    }
    return true;
}

QByteArray Pop3Session::apopTimestamp(const QByteArray& greeting) {
    const qsizetype open = greeting.indexOf('<');
    if (open < 0) return {};
    const qsizetype close = greeting.indexOf('>', open + 1);
    if (close < 0) return {};
    const QByteArray stamp = greeting.mid(open, close - open + 1);
    // Only a msg-id-like stamp goes into the digest: printable ASCII without spaces, with an "@".
    for (char c : stamp)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f) return {};
    if (!stamp.contains('@')) return {};
    return stamp;
}

bool Pop3Session::login(const QString& user, const QString& password, bool apop) {
    if (!isUsable()) {
        if (lastError_.isEmpty()) setError(QStringLiteral("POP3サーバーに接続していません"));
        return false;
    }
    secret_ = password;
    if (!safeArgument(user) || !safeArgument(password)) {
        setError(QStringLiteral("ユーザーIDまたはパスワードに使えない文字 (改行) が含まれています"));
        return false;
    }
    if (apop) {
        const QByteArray stamp = apopTimestamp(greeting_);
        if (stamp.isEmpty()) {
            setError(where() +
                     QStringLiteral(" の挨拶に APOP の時刻印がないか、時刻印が不正です。APOP でログインできません: ") +
                     serverLine(greeting_));
            return false;
        }
        const QByteArray digest = QCryptographicHash::hash(stamp + password.toUtf8(), QCryptographicHash::Md5).toHex();
        return command("APOP " + user.toUtf8() + ' ' + digest, false);
    }
    if (!command("USER " + user.toUtf8(), false)) return false;
    return command("PASS " + password.toUtf8(), false);
}

bool Pop3Session::stat(int* count, qint64* octets) {
    if (!command("STAT", false)) return false;
    const QList<QByteArray> parts = reader_.statusText().split(' ');
    bool okCount = false, okSize = false;
    const int n = parts.value(0).toInt(&okCount);
    const qint64 size = parts.value(1).toLongLong(&okSize);
    if (!okCount || !okSize || n < 0) {
        setError(where() + QStringLiteral(" の STAT 応答を理解できません: ") + serverLine(reader_.statusLine()));
        return false;
    }
    if (count) *count = n;
    if (octets) *octets = size;
    return true;
}

bool Pop3Session::list(QList<qint64>* sizes) {
    QByteArray body;
    if (!command("LIST", true, &body)) return false;
    QList<qint64> result;
    for (QByteArray line : body.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const QList<QByteArray> parts = line.split(' ');
        bool okN = false, okSize = false;
        const int n = parts.value(0).toInt(&okN);
        const qint64 size = parts.value(1).toLongLong(&okSize);
        if (!okN || !okSize || n <= 0 || n > 10000000) {
            setError(where() + QStringLiteral(" の LIST 応答を理解できません: ") + serverLine(line));
            return false;
        }
        if (result.size() < n) result.resize(n, -1);
        result[n - 1] = size;
    }
    if (sizes) *sizes = result;
    return true;
}

bool Pop3Session::listOne(int number, qint64* octets) {
    if (!command("LIST " + QByteArray::number(number), false)) return false;
    const QList<QByteArray> parts = reader_.statusText().split(' ');
    bool ok = false;
    const qint64 size = parts.value(1).toLongLong(&ok);
    if (!ok || parts.value(0).toInt() != number) {
        setError(where() + QStringLiteral(" の LIST 応答を理解できません: ") + serverLine(reader_.statusLine()));
        return false;
    }
    if (octets) *octets = size;
    return true;
}

bool Pop3Session::retrieve(int number, QByteArray* raw, qint64 expectedSize) {
    return command("RETR " + QByteArray::number(number), true, raw, expectedSize);
}

bool Pop3Session::top(int number, int lines, QByteArray* raw) {
    return command("TOP " + QByteArray::number(number) + ' ' + QByteArray::number(lines), true, raw);
}

bool Pop3Session::deleteMessage(int number) { return command("DELE " + QByteArray::number(number), false); }

bool Pop3Session::quit() {
    if (!isUsable()) {
        if (lastError_.isEmpty()) setError(QStringLiteral("POP3サーバーに接続していません"));
        abort();
        return false;
    }
    const bool ok = command("QUIT", false);
    if (socket_) {
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->waitForDisconnected(1000);
    }
    abort();
    return ok;
}

void Pop3Session::abort() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    reader_ = Pop3ReplyReader();
}

bool Pop3Session::command(const QByteArray& line, bool multiLine, QByteArray* body, qint64 expectedSize) {
    if (!isUsable()) {
        if (lastError_.isEmpty()) setError(QStringLiteral("POP3サーバーに接続していません"));
        return false;
    }
    const QByteArray wire = line + "\r\n";
    if (socket_->write(wire) != wire.size()) {
        breakSession(QStringLiteral("%1 への送信に失敗しました: %2").arg(where(), socket_->errorString()));
        return false;
    }
    socket_->flush();
    if (!readReply(multiLine, body, expectedSize)) return false;
    if (!reader_.ok()) {
        setError(serverLine(reader_.statusLine()));
        return false;
    }
    return true;
}

qint64 Pop3Session::replyDeadlineMs(qint64 size) const {
    const qint64 rate = qMax<qint64>(1, timeouts_.minBytesPerSecond);
    return qMax(0, timeouts_.replyBaseMs) + qBound<qint64>(0, size, qint64(1) << 40) * 1000 / rate;
}

bool Pop3Session::readReply(bool multiLine, QByteArray* body, qint64 expectedSize) {
    reader_.begin(multiLine);
    if (expectedSize > 0) reader_.reserveBody(expectedSize + 64);
    QElapsedTimer clock;
    clock.start();
    qint64 received = 0;
    qint64 deadline = replyDeadlineMs(expectedSize);
    Pop3ReplyReader::State state = reader_.feed({});
    while (state == Pop3ReplyReader::State::NeedMore) {
        deadline = replyDeadlineMs(qMax(expectedSize, received));
        const qint64 left = deadline - clock.elapsed();
        if (left <= 0) {
            // Dropped without QUIT: whatever this session deleted stays on the server.
            breakSession(QStringLiteral("%1 の応答が %2 秒以内に終わりませんでした (送られてくるのが遅すぎます)")
                             .arg(where())
                             .arg(deadline / 1000.0));
            return false;
        }
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(int(qMin<qint64>(timeouts_.replyMs, left)))) {
            if (socket_->bytesAvailable() > 0) continue;
            if (socket_->error() == QAbstractSocket::SocketTimeoutError &&
                socket_->state() == QAbstractSocket::ConnectedState) {
                if (clock.elapsed() >= deadline) continue;  // the deadline, not the silence, ran out
                breakSession(
                    QStringLiteral("%1 から %2 秒以内に応答がありません").arg(where()).arg(timeouts_.replyMs / 1000.0));
            } else {
                breakSession(QStringLiteral("%1 との接続が切れました: %2").arg(where(), socket_->errorString()));
            }
            return false;
        }
        const QByteArray chunk = socket_->read(qBound<qint64>(1, socket_->bytesAvailable(), kReadChunk));
        received += chunk.size();
        state = reader_.feed(chunk);
    }
    if (state == Pop3ReplyReader::State::Failed) {
        breakSession(where() + QStringLiteral(": ") + reader_.error());
        return false;
    }
    if (body) *body = reader_.takeBody();
    return true;
}

}  // namespace maillib
