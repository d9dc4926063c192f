#include "maillib/MailLibrary.h"

#include "store/Cp932.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/statvfs.h>

namespace maillib {

namespace {

// True when the header block names message/partial (a piece of a split mail).
bool mentionsPartial(const store::Blob& raw) { return raw.headerBlock().toLower().contains("message/partial"); }

}  // namespace

// One thread that decodes messages read ahead, in the order they were handed over. Decoding touches nothing but
// the message's bytes, so it runs beside the caller's attachment step, spam check and storing.
class DecodeWorker {
public:
    DecodeWorker() : thread_([this] { run(); }) {}
    ~DecodeWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    // Queues every message of `batch` at once (one wake of the thread for all of them); the decodings come
    // back in that order. Each also gets its body's code page 932 bytes, which the caller would make next.
    std::vector<std::future<DecodedMail>> decode(const std::vector<std::shared_ptr<const store::Blob>>& batch) {
        std::vector<std::future<DecodedMail>> results;
        results.reserve(batch.size());
        {
            std::lock_guard lock(mutex_);
            for (const auto& raw : batch) {
                std::packaged_task<DecodedMail()> task([raw] {
                    DecodedMail mail = MimeDecoder::decode(*raw);
                    mail.bodyCp932 = store::Cp932::encode(store::CutAtNul(mail.body));
                    return mail;
                });
                results.push_back(task.get_future());
                queue_.push_back(std::move(task));
            }
        }
        wake_.notify_one();
        return results;
    }

private:
    void run() {
        for (;;) {
            std::packaged_task<DecodedMail()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopped with nothing left
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<DecodedMail()>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

MailLibrary::MailLibrary() : extractor_(std::make_unique<AttachmentExtractor>()) {}

MailLibrary::~MailLibrary() = default;

void MailLibrary::NMailInitializeWinSock() { lastError_.clear(); }

void MailLibrary::startUp() {
    NMailInitializeWinSock();
    NMailSetOption(BufferSizeOption, kDefaultBufferSize);
}

int MailLibrary::NMailSetOption(int option, int value) {
    if (option == BufferSizeOption && value > 1) bufferSize_ = value;
    return 0;
}

void MailLibrary::NMailEndWinSock() {
    // Without QUIT: a session still open at exit commits none of its deletions.
    connections_.clear();
    last_ = Fetched();
    endSmtpSession();
}

void MailLibrary::endSmtpSession() {
    if (smtp_) smtp_->endSession();
}

int MailLibrary::fail(const QString& text) {
    lastError_ = text;
    return -1;
}

MailLibrary::Connection* MailLibrary::connection(int handle) {
    const auto it = connections_.find(handle);
    if (it == connections_.end()) {
        fail(QStringLiteral("POP3の接続番号 %1 は開いていません").arg(handle));
        return nullptr;
    }
    return it->second.get();
}

int MailLibrary::NMailPop3Connect(const QString& server) {
    auto c = std::make_unique<Connection>();
    c->session.setTimeouts(timeouts_);
    c->session.setResolveOverrides(overrides_);
    c->session.setSpool(spoolFolder_, kSpoolAbove);
    if (auto connected = c->session.connectToServer(store::CutAtNul(server)); !connected)
        return fail(connected.error());
    const int handle = nextHandle_++;
    connections_[handle] = std::move(c);
    return handle;
}

int MailLibrary::NMailPop3Authenticate(int handle, const QString& id, const QString& password, int apop) {
    Connection* c = connection(handle);
    if (!c) return -1;
    if (auto in = c->session.login(store::CutAtNul(id), store::CutAtNul(password), apop != 0); !in)
        return fail(in.error());
    const auto status = c->session.stat();
    if (!status) return fail(status.error());
    c->count = status->count;
    c->totalOctets = status->octets;
    // Only a session with mail to fetch asks what the server can do.
    bool hasUidl = false;
    if (c->count > 0) {
        const auto caps = c->session.capabilities();
        if (!caps) return fail(caps.error());
        for (const QString& line : *caps) {
            const QString keyword = line.section(u' ', 0, 0);
            if (keyword == QStringLiteral("PIPELINING")) c->pipelining = pipeliningWanted_;
            if (keyword == QStringLiteral("UIDL")) hasUidl = true;
        }
    }
    // The messages' ids, so a run can tell a mail it has already stored.
    if (hasUidl) {
        auto uids = c->session.uidl();
        if (uids)
            c->uids = std::move(*uids);
        else if (!c->session.isUsable())
            return fail(uids.error());
    }
    return c->count;
}

QByteArray MailLibrary::messageUid(int handle, int number) {
    Connection* c = connection(handle);
    return c ? c->uids.value(number - 1) : QByteArray();
}

bool MailLibrary::listed(Connection* c) {
    if (c->listed) return true;
    if (!settle(c)) return false;
    auto sizes = c->session.list();
    if (!sizes) {
        fail(sizes.error());
        return false;
    }
    c->sizes = std::move(*sizes);
    c->listed = true;
    return true;
}

// Reads every reply still owed by the server, dropping mails read ahead. A refused DELE leaves its mail on
// the server, as a DELE never sent would; the next run meets it again.
bool MailLibrary::settle(Connection* c) {
    while (c->session.inFlight() > 0) {
        const auto reply = c->session.nextReply();
        if (!reply) {
            fail(reply.error());
            return false;
        }
    }
    c->ahead.clear();
    c->prepared.clear();
    return true;
}

// Makes sure RETR `number` is in flight, with the following messages behind it as far as the bounds
// allow. A message too large to fetch whole ends the read-ahead: it is taken by TOP when its turn comes.
bool MailLibrary::readAhead(Connection* c, int number) {
    // Read already (decoded ahead) counts as in flight.
    if (!c->ahead.count(number) && !c->prepared.count(number)) {
        // Not in flight: whatever is (the caller went another way) is read and dropped, and the
        // read-ahead starts again here.
        if (!settle(c)) return false;
        c->nextAhead = number;
    }
    qint64 bytes = 0;
    for (const auto& [n, size] : c->ahead) bytes += qMax<qint64>(0, size);
    while (c->nextAhead <= c->count && int(c->ahead.size()) < kAheadRequests) {
        const int n = c->nextAhead;
        const qint64 size = c->sizes.value(n - 1, -1);
        if (size > maxMailBytes_) break;
        if (!c->ahead.empty() && bytes + qMax<qint64>(0, size) > kAheadBytes) break;
        if (auto posted = c->session.post("RETR " + QByteArray::number(n), true, size, true); !posted) {
            fail(posted.error());
            return false;
        }
        c->ahead[n] = size;
        bytes += qMax<qint64>(0, size);
        ++c->nextAhead;
    }
    return true;
}

// Has the messages from `number` on read and decoded ahead on the decode thread while the caller handles the
// ones before: when fewer than kDecodeAheadLow are waiting decoded, the next few that are in flight and small
// are read now and handed over together. A reply that cannot be read is kept as the failure its fetch will
// report, and nothing after it is read ahead.
void MailLibrary::prepare(Connection* c, int number) {
    int waiting = 0;
    qint64 bytes = 0;
    for (int n = number; c->prepared.count(n); ++n, ++waiting) bytes += qMax<qint64>(0, c->sizes.value(n - 1, -1));
    if (waiting >= kDecodeAheadLow) return;
    std::vector<std::shared_ptr<const store::Blob>> batch;
    const int first = number + waiting;
    for (int n = first; waiting < kDecodeAheadMails && n <= c->count; ++n, ++waiting) {
        if (!c->ahead.count(n) || c->prepared.count(n)) break;
        const qint64 size = c->ahead[n];
        if (size < 0 || size > kDecodeAheadBytes || (!batch.empty() && bytes + size > kDecodeAheadBytes)) break;
        bytes += size;
        if (!readPrepared(c, n, batch)) break;
    }
    if (batch.empty()) return;
    if (!decoder_) decoder_ = std::make_unique<DecodeWorker>();
    std::vector<std::future<DecodedMail>> mails = decoder_->decode(batch);
    for (size_t i = 0; i < batch.size(); ++i) {
        Connection::Prepared& p = c->prepared[first + int(i)];
        p.raw = batch[i];
        p.mail = std::move(mails[i]);
    }
}

// Reads the reply to RETR `number` for the decode thread: its bytes go into `batch`, or, when it cannot be
// read, the failure is kept for its fetch (false: read nothing further ahead).
bool MailLibrary::readPrepared(Connection* c, int number, std::vector<std::shared_ptr<const store::Blob>>& batch) {
    const QString callerError = lastError_;
    store::Blob raw;
    if (!takeReply(c, number, &raw)) {
        Connection::Prepared p;
        p.error = lastError_;
        lastError_ = callerError;  // the caller's last failure stays what it was
        c->prepared[number] = std::move(p);
        return false;
    }
    batch.push_back(std::make_shared<const store::Blob>(std::move(raw)));
    return true;
}

// Reads replies in order up to the one to RETR `number`.
bool MailLibrary::takeReply(Connection* c, int number, store::Blob* raw) {
    const QByteArray wanted = "RETR " + QByteArray::number(number);
    for (;;) {
        auto reply = c->session.nextReply();
        if (!reply) {
            fail(reply.error());
            return false;
        }
        if (reply->request.startsWith("DELE")) continue;
        c->ahead.erase(reply->request.mid(5).toInt());
        if (reply->request != wanted) continue;  // read ahead for a mail the caller skipped
        if (!reply->ok) {
            fail(store::StoreError{c->session.where(), reply->text});
            return false;
        }
        *raw = (*reply).takeMessage();
        return true;
    }
}

void MailLibrary::keep(int handle, int number, store::Blob raw) {
    last_ = Fetched();
    last_.mail = MimeDecoder::decode(raw);
    last_.raw = std::move(raw);
    last_.handle = handle;
    last_.number = number;
}

bool MailLibrary::fetch(int handle, int number) {
    if (last_.handle == handle && last_.number == number) return true;
    Connection* c = connection(handle);
    if (!c) return false;
    // A message too large to hold is taken in part instead of failing the session (and with it every
    // later message). Its size must be known before it is fetched: when the whole mailbox could hold
    // such a message, every size is listed first. Reading ahead needs every size too.
    const bool needSizes = c->pipelining || c->totalOctets < 0 || c->totalOctets > maxMailBytes_;
    if (!c->listed && needSizes && !listed(c)) return false;
    const qint64 expected = c->listed ? c->sizes.value(number - 1, -1) : -1;
    if (expected > maxMailBytes_) return settle(c) && fetchTooLarge(c, handle, number, expected);
    store::Blob raw;
    if (c->pipelining) {
        if (auto it = c->prepared.find(number); it != c->prepared.end()) {
            // Read while the caller handled the message before, and decoded meanwhile.
            Connection::Prepared p = std::move(it->second);
            c->prepared.erase(it);
            if (!p.error.isEmpty()) {
                fail(p.error);
                return false;
            }
            last_ = Fetched();
            last_.mail = p.mail.get();
            last_.raw = *p.raw;
            last_.handle = handle;
            last_.number = number;
            if (number < c->count && !readAhead(c, number + 1)) return false;
            prepare(c, number + 1);
            return true;
        }
        if (!readAhead(c, number) || !takeReply(c, number, &raw)) return false;
        keep(handle, number, std::move(raw));
        prepare(c, number + 1);
        return true;
    } else {
        auto fetched = c->session.retrieve(number, expected);
        if (!fetched) {
            fail(fetched.error());
            return false;
        }
        raw = std::move(*fetched);
    }
    keep(handle, number, std::move(raw));
    return true;
}

namespace {

// Whether the folder's file system has `bytes` free for this user.
bool hasRoom(const QString& folder, qint64 bytes) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0) return false;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) >= bytes;
}

QString tooLargeNotice(qint64 size) {
    return QStringLiteral("このメールは大きすぎるため（%1 バイト）、ヘッダーと本文の先頭だけを保存しました。")
        .arg(size);
}

}  // namespace

// A message too large to handle as a mail. Where the spool folder has room for it twice (the spool and
// the copy), it is fetched whole into the spool: the attachment step saves it whole as a file, and the
// record holds its header and the start of its text with a notice. Otherwise only its header and first
// lines are taken (TOP); its attachments are not saved, and it is never deleted on the server.
bool MailLibrary::fetchTooLarge(Connection* c, int handle, int number, qint64 size) {
    if (!spoolFolder_.isEmpty() && hasRoom(spoolFolder_, 2 * size + kRoomToSpare)) {
        auto fetched = c->session.retrieve(number, size);
        if (!fetched) {
            fail(fetched.error());
            return false;
        }
        last_ = Fetched();
        last_.mail = AttachmentExtractor::textOnly(*fetched);
        last_.raw = std::move(*fetched);
        last_.handle = handle;
        last_.number = number;
        last_.savedWhole = true;
        last_.size = size;
        last_.mail.body = tooLargeNotice(size) + QStringLiteral("\r\n\r\n") + last_.mail.body;
        return true;
    }
    auto top = c->session.top(number, kTooLargeLines);
    if (!top) {
        fail(top.error());
        return false;
    }
    QByteArray head = std::move(*top);
    last_ = Fetched();
    last_.mail = AttachmentExtractor::textOnly(head);
    last_.mail.body =
        tooLargeNotice(size) + QStringLiteral("メール全体はサーバーに残してあります。\r\n\r\n") + last_.mail.body;
    last_.raw = store::Blob(std::move(head));
    last_.handle = handle;
    last_.number = number;
    last_.inPart = true;
    c->inPart.insert(number);
    return true;
}

QString MailLibrary::fit(const QString& text) const { return text.left(bufferSize_ - 1); }

void MailLibrary::fill(const DecodedMail& mail, QString& subject, QString& date, QString& from, QString& header) {
    subject = fit(mail.subject);
    date = fit(mail.date);
    from = fit(mail.from);
    header = fit(mail.header);
}

int MailLibrary::NMailPop3GetMailStatus(int handle, int number, QString& subject, QString& date, QString& from,
                                        QString& header, int /*flag*/) {
    if (!fetch(handle, number)) return -1;
    fill(last_.mail, subject, date, from, header);
    return 0;
}

int MailLibrary::NMailPop3GetMailSize(int handle, int number) {
    Connection* c = connection(handle);
    if (!c) return -1;
    if (!listed(c)) return -1;
    const qint64 size = c->sizes.value(number - 1, -1);
    if (size < 0) return fail(QStringLiteral("メール %1 はサーバーにありません").arg(number));
    return int(qMin<qint64>(size, INT_MAX));
}

int MailLibrary::NMailPop3GetMail(int handle, int number, QString& subject, QString& date, QString& from,
                                  QString& header, QString& body, int /*flag1*/, int /*flag2*/) {
    if (!fetch(handle, number)) return -1;
    fill(last_.mail, subject, date, from, header);
    body = last_.mail.body;
    return 0;
}

QByteArray MailLibrary::encodedBody(const QString& body) const {
    if (!hasMessageInHand() || last_.mail.bodyCp932.isEmpty()) return {};
    // The bytes are those of the decoded text cut at its first NUL, as the caller cuts it.
    const QString& text = last_.mail.body;
    if (body.size() > text.size() || (body.size() < text.size() && text[body.size()] != QChar(0))) return {};
    const bool same = body.constData() == text.constData() || QStringView(text).first(body.size()) == body;
    if (!same || body.indexOf(QChar(0)) >= 0) return {};
    return last_.mail.bodyCp932;
}

bool MailLibrary::hasMessageInHand() const { return last_.handle >= 0 && connections_.count(last_.handle) != 0; }

int MailLibrary::NMailAttachmentFileFirst(int /*id*/, QString& subject, QString& date, QString& from, QString& header,
                                          QString& body, const QString& folder, const QString& /*workFile*/,
                                          const QString& mailText, int /*flag*/) {
    // The step works on the exact bytes of the message in hand (the last one fetched on an open
    // connection). The caller's mail text is rebuilt from decoded text through a code page that cannot
    // hold every header byte: parsing it as MIME again would decode the body a second time.
    store::Blob raw;
    lastSaved_.clear();
    if (hasMessageInHand() && last_.inPart) {
        // Only the start of a message too large to fetch: its text is all there is, nothing to save.
        fill(last_.mail, subject, date, from, header);
        body = last_.mail.body;
        return 0;
    }
    if (hasMessageInHand() && last_.savedWhole) {
        // Too large to handle as a mail: the message is saved whole, and the record says where.
        fill(last_.mail, subject, date, from, header);
        QString error;
        const QString path =
            AttachmentExtractor::saveWhole(last_.raw, store::CutAtNul(folder), last_.mail.subject, &error);
        if (path.isEmpty()) {
            lastError_ = error;
            body = last_.mail.body;
            return AttachmentNotWritten;
        }
        lastSaved_ << path;
        const QString notice = tooLargeNotice(last_.size);
        body = notice +
               QStringLiteral("メール全体を添付フォルダの「%1」に保存しました。").arg(QFileInfo(path).fileName()) +
               last_.mail.body.mid(notice.size());
        return AttachmentsSaved;
    }
    if (hasMessageInHand()) {
        // A single-part mail that is no piece of a split set holds nothing to save: the decoded mail
        // in hand is exactly what the extractor would give back, so it is not parsed a second time.
        if (!last_.mail.multipart && !mentionsPartial(last_.raw)) {
            fill(last_.mail, subject, date, from, header);
            body = last_.mail.body;
            return 0;
        }
        raw = last_.raw;
    } else {
        // Nothing fetched: the text is the whole message the caller has.
        raw = store::Blob(store::CutAtNul(mailText).toUtf8());
    }
    const AttachmentExtractor::Result result = extractor_->extract(raw, store::CutAtNul(folder));
    fill(result.mail, subject, date, from, header);
    body = result.mail.body;
    lastSaved_ = result.savedFiles;
    if (!result.error.isEmpty()) lastError_ = result.error;
    return result.status;
}

void MailLibrary::setPartialFolder(const QString& folder) { extractor_->setPartialFolder(folder); }

int MailLibrary::NMailAttachmentFileClose(int /*id*/) { return 0; }

int MailLibrary::NMailPop3DeleteMail(int handle, int number) {
    Connection* c = connection(handle);
    if (!c) return -1;
    // A message fetched only in part is not safely on disk: it stays on the server.
    if (c->inPart.count(number)) return 0;
    // Pipelined, the DELE goes out now and its answer is read with the next replies.
    if (c->pipelining) {
        if (auto posted = c->session.post("DELE " + QByteArray::number(number), false); !posted)
            return fail(posted.error());
        return 0;
    }
    if (auto deleted = c->session.deleteMessage(number); !deleted) return fail(deleted.error());
    return 0;
}

void MailLibrary::sendPending(int handle) {
    const auto it = connections_.find(handle);
    if (it != connections_.end() && it->second->pipelining) it->second->session.sendPosted();
}

int MailLibrary::NMailPop3Close(int handle) {
    const auto it = connections_.find(handle);
    if (it == connections_.end()) return fail(QStringLiteral("POP3の接続番号 %1 は開いていません").arg(handle));
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    if (last_.handle == handle) last_ = Fetched();
    // Every answer owed comes in before QUIT, so a lost connection here still commits nothing.
    if (!settle(c.get())) {
        c->session.abort();
        return -1;
    }
    if (auto quit = c->session.quit(); !quit) return fail(quit.error());
    return 0;
}

int MailLibrary::NMailPop3Abort(int handle) {
    const auto it = connections_.find(handle);
    if (it == connections_.end()) return fail(QStringLiteral("POP3の接続番号 %1 は開いていません").arg(handle));
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    if (last_.handle == handle) last_ = Fetched();
    c->session.abort();
    return 0;
}

int MailLibrary::NMailSmtpSendMail(const QString& server, const QString& to, const QString& /*cc*/,
                                   const QString& /*bcc*/, const QString& from, const QString& subject,
                                   const QString& body, const QString& /*header*/, const QString& attachments,
                                   int /*flag*/) {
    // The client never passes Cc, Bcc or extra header lines; the sender takes none.
    OutgoingMail mail;
    mail.from = store::CutAtNul(from);
    mail.to = store::CutAtNul(to);
    mail.subject = store::CutAtNul(subject);
    mail.body = store::CutAtNul(body);
    for (const QString& path : store::CutAtNul(attachments).split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = path.trimmed();
        if (!trimmed.isEmpty()) mail.attachmentPaths << trimmed;
    }
    if (!smtp_) smtp_ = std::make_unique<SmtpSender>();
    smtp_->setResolveOverrides(overrides_);
    const SmtpSender::Result result = smtp_->send(store::CutAtNul(server), mail, smtpUser_, smtpPassword_);
    if (!result.ok) return fail(result.error);  // "SMTPサーバー host:port: reason"
    return 0;
}

void MailLibrary::smtpSendEach(const QString& server, const QString& from, int count,
                               const std::function<std::optional<SmtpMail>(int)>& next,
                               const std::function<void(int, int, const QString&)>& sent) {
    if (!smtp_) smtp_ = std::make_unique<SmtpSender>();
    smtp_->setResolveOverrides(overrides_);
    smtp_->sendAll(
        store::CutAtNul(server), count,
        [&](int i) -> std::optional<OutgoingMail> {
            const std::optional<SmtpMail> m = next(i);
            if (!m) return std::nullopt;
            OutgoingMail mail;
            mail.from = store::CutAtNul(from);
            mail.to = store::CutAtNul(m->to);
            mail.subject = store::CutAtNul(m->subject);
            mail.body = store::CutAtNul(m->body);
            for (const QString& path : store::CutAtNul(m->attachments).split(u',', Qt::SkipEmptyParts)) {
                const QString trimmed = path.trimmed();
                if (!trimmed.isEmpty()) mail.attachmentPaths << trimmed;
            }
            return mail;
        },
        [&](int i, const SmtpSender::Result& result) {
            if (result.ok) {
                sent(i, 0, QString());
            } else {
                fail(result.error);
                sent(i, -1, lastError_);
            }
        },
        smtpUser_, smtpPassword_);
}

int MailLibrary::NMailGetMessage(int /*id*/, QString& buffer, int& length) {
    const int room = length > 0 ? length - 1 : 0;
    buffer = lastError_.left(room);
    length = int(buffer.size());
    return length;
}

void MailLibrary::setAccount(const QString& id, const QString& password) {
    smtpUser_ = store::CutAtNul(id);
    smtpPassword_ = store::CutAtNul(password);
}

}  // namespace maillib
