#include "maillib/Pop3Session.h"

#include "maillib/TlsConfig.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslSocket>

#include <algorithm>

namespace maillib {

namespace {

constexpr qint64 kReadChunk = 256 * 1024;
// The most a reply's buffer takes at once on the word of LIST; beyond it, it grows as bytes come.
constexpr qint64 kMaxReserve = 8 * 1024 * 1024;

QString serverLine(const QByteArray& line) {
    QString text = QString::fromUtf8(line);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    return text.trimmed();
}

const QString kNotConnected = QStringLiteral("POP3サーバーに接続していません");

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

store::StoreError Pop3Session::error(const QString& reason) const {
    store::StoreError e{where(), reason};
    // A hostile or confused server might echo the password back; it never reaches an error text.
    if (secret_.size() >= 3) e.reason.replace(secret_, QStringLiteral("********"));
    return e;
}

store::StoreError Pop3Session::breakSession(const QString& reason) {
    brokenBy_ = error(reason);
    broken_ = true;
    inFlight_.clear();
    if (socket_) socket_->abort();
    return brokenBy_;
}

store::Result<void> Pop3Session::usable() {
    if (broken_) return brokenBy_;
    if (!socket_) return store::StoreError{QString(), kNotConnected};
    return {};
}

QSslSocket* Pop3Session::tls() const {
    return address_.encrypted() ? static_cast<QSslSocket*>(socket_.get()) : nullptr;
}

store::Result<void> Pop3Session::waitEncrypted(int ms) {
    if (tls()->waitForEncrypted(ms)) return {};
    const QList<QSslError> errors = tls()->sslHandshakeErrors();
    const QString reason = errors.isEmpty() ? socket_->errorString() : TlsConfig::describe(errors);
    return breakSession(QStringLiteral("TLS 接続を確立できません: %1").arg(reason));
}

store::Result<void> Pop3Session::connectToServer(const QString& server) {
    abort();
    broken_ = false;
    brokenBy_ = {};
    greeting_.clear();
    address_ = ServerAddress::parse(server, ServerAddress::Protocol::Pop3);
    if (!address_.ok()) {
        broken_ = true;
        brokenBy_ = store::StoreError{QString(), address_.error};
        return brokenBy_;
    }
    // A plain connection needs no TLS layer (whose set-up costs a start-up's worth of time).
    if (address_.encrypted())
        socket_ = std::make_unique<QSslSocket>();
    else
        socket_ = std::make_unique<QTcpSocket>();
    // Bounded socket buffering: a large mail passes through in pieces instead of piling up twice.
    socket_->setReadBufferSize(kReadChunk);
    if (address_.encrypted()) {
        QString caError;
        tls()->setSslConfiguration(TlsConfig::client(&caError));
        if (!caError.isEmpty()) return breakSession(caError);
    }
    QElapsedTimer clock;
    clock.start();
    QString target = address_.host;
    for (const QString& entry : overrides_) {
        const QStringList parts = entry.split(u':');
        if (parts.size() >= 3 && parts[0].compare(address_.host, Qt::CaseInsensitive) == 0 &&
            parts[1].toUInt() == address_.port) {
            target = parts.mid(2).join(u':');
            if (tls()) tls()->setPeerVerifyName(address_.host);
        }
    }
    socket_->connectToHost(target, address_.port);
    if (!socket_->waitForConnected(timeouts_.connectMs)) {
        const QString reason = socket_->error() == QAbstractSocket::SocketTimeoutError
                                   ? QStringLiteral("%1 秒以内に応答がありません").arg(timeouts_.connectMs / 1000.0)
                                   : socket_->errorString();
        return breakSession(QStringLiteral("接続できません: %1").arg(reason));
    }
    if (address_.tls == ServerAddress::Tls::Implicit) {
        tls()->startClientEncryption();
        if (auto tls = waitEncrypted(int(qMax<qint64>(1, timeouts_.connectMs - clock.elapsed()))); !tls) return tls;
    }
    if (auto greeting = readReply(false, -1); !greeting) return greeting.error();
    greeting_ = reader_.statusLine();
    if (!reader_.ok()) return breakSession(QStringLiteral("接続を拒否されました: ") + serverLine(greeting_));
    if (address_.tls == ServerAddress::Tls::StartTls) {
        if (auto stls = command("STLS", false); !stls) {
            if (!broken_) return breakSession(QStringLiteral("STLS を受け付けません: ") + stls.error().reason);
            return stls.error();
        }
        // Bytes after the STLS answer were sent in the clear; taking them as replies after the
        // handshake would let an attacker inject them.
        if (reader_.hasPending() || socket_->bytesAvailable() > 0)
            return breakSession(QStringLiteral("STLS の応答の後に余分なデータを送りました"));
        tls()->startClientEncryption();
        if (auto tls = waitEncrypted(timeouts_.connectMs); !tls) return tls;
    }
    return {};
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

store::Result<void> Pop3Session::login(const QString& user, const QString& password, bool apop) {
    if (auto ok = usable(); !ok) return ok;
    secret_ = password;
    if (!safeArgument(user) || !safeArgument(password))
        return error(QStringLiteral("ユーザーIDまたはパスワードに使えない文字 (改行) が含まれています"));
    const QByteArray stamp = apop ? apopTimestamp(greeting_) : QByteArray();
    if (apop && stamp.isEmpty())
        return error(QStringLiteral("挨拶に APOP の時刻印がないか、時刻印が不正です。APOP でログインできません: ") +
                     serverLine(greeting_));
    if (auto utf8 = enableUtf8(); !utf8) return utf8;
    if (apop) {
        const QByteArray digest = QCryptographicHash::hash(stamp + password.toUtf8(), QCryptographicHash::Md5).toHex();
        if (auto r = command("APOP " + user.toUtf8() + ' ' + digest, false); !r) return r.error();
        return {};
    }
    if (auto r = command("USER " + user.toUtf8(), false); !r) return r.error();
    if (auto r = command("PASS " + password.toUtf8(), false); !r) return r.error();
    return {};
}

// A server that announces UTF8 may hand a client that has not said UTF8 a stand-in for every mail whose
// header holds raw 8-bit bytes; said before login (the only time it is allowed), the mails come as they are.
// A server without CAPA or without UTF8, or one that refuses the command, is spoken to as before.
store::Result<void> Pop3Session::enableUtf8() {
    utf8_ = false;
    auto caps = capabilities();
    if (!caps) return caps.error();
    const bool offered = std::any_of(caps->cbegin(), caps->cend(),
                                     [](const QString& line) { return line.section(u' ', 0, 0) == u"UTF8"; });
    if (!offered) return {};
    if (auto r = command("UTF8", false); !r) {
        if (broken_) return r.error();
        return {};
    }
    utf8_ = true;
    return {};
}

store::Result<Pop3Session::Status> Pop3Session::stat() {
    if (auto r = command("STAT", false); !r) return r.error();
    const QList<QByteArray> parts = reader_.statusText().split(' ');
    bool okCount = false, okSize = false;
    const int n = parts.value(0).toInt(&okCount);
    const qint64 size = parts.value(1).toLongLong(&okSize);
    if (!okCount || !okSize || n < 0)
        return error(QStringLiteral("STAT 応答を理解できません: ") + serverLine(reader_.statusLine()));
    return Status{n, size};
}

store::Result<QStringList> Pop3Session::capabilities() {
    auto body = command("CAPA", true);
    if (!body) {
        if (broken_) return body.error();
        return QStringList();  // -ERR: a server from before CAPA
    }
    QStringList lines;
    for (const QByteArray& line : body->split('\n')) {
        QString text = serverLine(line);
        if (text.isEmpty()) continue;
        const qsizetype space = text.indexOf(u' ');
        lines << (space < 0 ? text.toUpper() : text.left(space).toUpper() + text.mid(space));
    }
    return lines;
}

store::Result<QList<qint64>> Pop3Session::list() {
    auto body = command("LIST", true);
    if (!body) return body.error();
    QList<qint64> result;
    for (QByteArray line : body->split('\n')) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const QList<QByteArray> parts = line.split(' ');
        bool okN = false, okSize = false;
        const int n = parts.value(0).toInt(&okN);
        const qint64 size = parts.value(1).toLongLong(&okSize);
        if (!okN || !okSize || n <= 0 || n > 10000000)
            return error(QStringLiteral("LIST 応答を理解できません: ") + serverLine(line));
        if (result.size() < n) result.resize(n, -1);
        result[n - 1] = size;
    }
    return result;
}

store::Result<QList<QByteArray>> Pop3Session::uidl() {
    auto body = command("UIDL", true);
    if (!body) return body.error();
    QList<QByteArray> result;
    for (QByteArray line : body->split('\n')) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const QList<QByteArray> parts = line.split(' ');
        bool okN = false;
        const int n = parts.value(0).toInt(&okN);
        const QByteArray uid = parts.value(1);
        // An id is 1 to 70 printable characters; anything else cannot name a message safely.
        bool printable = !uid.isEmpty() && uid.size() <= 70;
        for (char c : uid) printable = printable && uchar(c) > 0x20 && uchar(c) < 0x7f;
        if (!okN || n <= 0 || n > 10000000 || !printable)
            return error(QStringLiteral("UIDL 応答を理解できません: ") + serverLine(line));
        if (result.size() < n) result.resize(n);
        result[n - 1] = uid;
    }
    return result;
}

store::Result<qint64> Pop3Session::listOne(int number) {
    if (auto r = command("LIST " + QByteArray::number(number), false); !r) return r.error();
    const QList<QByteArray> parts = reader_.statusText().split(' ');
    bool ok = false;
    const qint64 size = parts.value(1).toLongLong(&ok);
    if (!ok || parts.value(0).toInt() != number)
        return error(QStringLiteral("LIST 応答を理解できません: ") + serverLine(reader_.statusLine()));
    return size;
}

store::Result<store::Blob> Pop3Session::retrieve(int number, qint64 expectedSize) {
    auto reply = exchange("RETR " + QByteArray::number(number), true, expectedSize, true);
    if (!reply) return reply.error();
    return reply.value().takeMessage();
}

store::Result<QByteArray> Pop3Session::top(int number, int lines) {
    return command("TOP " + QByteArray::number(number) + ' ' + QByteArray::number(lines), true);
}

store::Result<void> Pop3Session::deleteMessage(int number) {
    if (auto r = command("DELE " + QByteArray::number(number), false); !r) return r.error();
    return {};
}

store::Result<void> Pop3Session::quit() {
    if (auto ok = usable(); !ok) {
        abort();
        return ok;
    }
    const auto answered = command("QUIT", false);
    if (socket_) {
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->waitForDisconnected(1000);
    }
    abort();
    if (!answered) return answered.error();
    return {};
}

void Pop3Session::abort() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    inFlight_.clear();
    postedBytes_ = flushedBytes_ = 0;
    reader_ = Pop3ReplyReader();
}

store::Result<void> Pop3Session::post(const QByteArray& line, bool multiLine, qint64 expectedSize, bool spool) {
    if (auto ok = usable(); !ok) return ok;
    const QByteArray wire = line + "\r\n";
    // Queued: requests posted together leave together, when a reply is next awaited.
    if (socket_->write(wire) != wire.size())
        return breakSession(QStringLiteral("送信に失敗しました: %1").arg(socket_->errorString()));
    postedBytes_ += wire.size();
    inFlight_.push_back(Request{line, multiLine, expectedSize, spool, postedBytes_});
    return {};
}

store::Result<Pop3Session::Reply> Pop3Session::nextReply() {
    if (auto ok = usable(); !ok) return ok.error();
    if (inFlight_.empty()) return error(QStringLiteral("応答を待つ要求がありません"));
    const Request request = inFlight_.front();
    // Requests posted ahead leave in batches: the one awaited now goes out at once if it has not, the others
    // once a few have gathered (each write wakes the server for a handful of bytes).
    if (request.postedUpTo > flushedBytes_ || postedBytes_ - flushedBytes_ >= kPostBatchBytes) {
        if (socket_->bytesToWrite() > 0) socket_->flush();
        flushedBytes_ = postedBytes_;
    }
    auto body = readReply(request.multiLine, request.expectedSize, request.spool);
    if (!body) return body.error();
    inFlight_.pop_front();
    Reply reply;
    reply.request = request.line;
    reply.ok = reader_.ok();
    reply.text = serverLine(reader_.statusLine());
    if (secret_.size() >= 3) reply.text.replace(secret_, QStringLiteral("********"));
    if (body->inFile())
        reply.file = std::move(*body);
    else
        reply.body = body->bytes();
    return reply;
}

void Pop3Session::sendPosted() {
    if (!isUsable()) return;
    if (socket_->bytesToWrite() > 0) socket_->flush();
    flushedBytes_ = postedBytes_;
}

store::Result<Pop3Session::Reply> Pop3Session::exchange(const QByteArray& line, bool multiLine, qint64 expectedSize,
                                                        bool spool) {
    if (auto ok = usable(); !ok) return ok.error();
    // One request at a time: its reply is the next one to come only when nothing posted is waiting.
    if (!inFlight_.empty()) return error(QStringLiteral("先に送った要求の応答を待っています"));
    if (auto posted = post(line, multiLine, expectedSize, spool); !posted) return posted.error();
    auto reply = nextReply();
    if (!reply) return reply.error();
    if (!reply->ok) return error(reply->text);
    return reply;
}

store::Result<QByteArray> Pop3Session::command(const QByteArray& line, bool multiLine, qint64 expectedSize) {
    auto reply = exchange(line, multiLine, expectedSize, false);
    if (!reply) return reply.error();
    return std::move(reply.value().body);  // never spooled: only messages are
}

qint64 Pop3Session::spoolLimit(qint64 expectedSize) {
    return qMax(kSpoolLimit, expectedSize + expectedSize / 8 + 1024 * 1024);
}

qint64 Pop3Session::replyDeadlineMs(qint64 size) const {
    const qint64 rate = qMax<qint64>(1, timeouts_.minBytesPerSecond);
    return qMax(0, timeouts_.replyBaseMs) + qBound<qint64>(0, size, qint64(1) << 40) * 1000 / rate;
}

store::Result<store::Blob> Pop3Session::readReply(bool multiLine, qint64 expectedSize, bool spool) {
    reader_.begin(multiLine);
    // A message may go to a file once it has grown large; it is held in memory until then.
    spool = spool && multiLine && !spoolFolder_.isEmpty();
    store::Blob file;
    // A spool that cannot be written ends the session: the message cannot be held whole.
    const auto spoolBroke = [this](const store::StoreError& e) {
        return breakSession(QStringLiteral("受信したメールを一時ファイルに書き込めません: %1").arg(e.message()));
    };
    bool spoolFailed = false;  // no file to be had: the message stays in memory, as without a spool
    // LIST's word is only a hint: a large size never reserves memory up front beyond a bound.
    if (expectedSize > 0)
        reader_.reserveBody(qMin<qint64>(expectedSize + 64, spool ? qMin(spoolAbove_ + 64, kMaxReserve) : kMaxReserve));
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
            return breakSession(QStringLiteral("応答が %1 秒以内に終わりませんでした (送られてくるのが遅すぎます)")
                                    .arg(deadline / 1000.0));
        }
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(int(qMin<qint64>(timeouts_.replyMs, left)))) {
            if (socket_->bytesAvailable() > 0) continue;
            if (socket_->error() == QAbstractSocket::SocketTimeoutError &&
                socket_->state() == QAbstractSocket::ConnectedState) {
                if (clock.elapsed() >= deadline) continue;  // the deadline, not the silence, ran out
                return breakSession(QStringLiteral("%1 秒以内に応答がありません").arg(timeouts_.replyMs / 1000.0));
            }
            return breakSession(QStringLiteral("接続が切れました: %1").arg(socket_->errorString()));
        }
        const QByteArray chunk = socket_->read(qBound<qint64>(1, socket_->bytesAvailable(), kReadChunk));
        received += chunk.size();
        state = reader_.feed(chunk);
        if (spool && !spoolFailed && state == Pop3ReplyReader::State::NeedMore &&
            reader_.bodySize() > (file.inFile() ? kReadChunk : spoolAbove_)) {
            if (!file.inFile()) {
                auto made = store::Blob::temporaryIn(spoolFolder_);
                if (made)
                    file = std::move(*made);
                else
                    spoolFailed = true;
            }
            if (file.inFile()) {
                // In a file, a message may be as large as LIST said (and a little more), however large
                // that is; it cannot grow without end.
                const QByteArray part = reader_.takeBody();
                if (file.size() + part.size() > spoolLimit(expectedSize))
                    return breakSession(
                        QStringLiteral("メールが大きすぎます (%1 バイトを超えています)").arg(spoolLimit(expectedSize)));
                if (auto written = file.append(part); !written) return spoolBroke(written.error());
            }
        }
    }
    if (state == Pop3ReplyReader::State::Failed) return breakSession(reader_.error());
    if (!file.inFile()) return store::Blob(reader_.takeBody());
    if (auto written = file.append(reader_.takeBody()); !written) return spoolBroke(written.error());
    return file;
}

}  // namespace maillib
