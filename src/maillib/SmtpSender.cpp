#include "maillib/SmtpSender.h"

#include "maillib/MessageBuilder.h"
#include "maillib/ServerAddress.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace maillib {

namespace {

const QString kRefused = QStringLiteral("送信を拒否しました: ");
const QString kAuthFailed = QStringLiteral("SMTP認証に失敗しました (アカウントIDかパスワードが違います): ");
const QString kNoConnect = QStringLiteral("接続できません");
const QString kNoHost = QStringLiteral("サーバーが見つかりません");
const QString kTimeout = QStringLiteral("応答がありません (時間切れ)");
const QString kCertificate = QStringLiteral("サーバーの証明書を確認できません");
const QString kTls = QStringLiteral("暗号化接続に失敗しました");
const QString kNoStartTls = QStringLiteral("STARTTLS に対応していません");
const QString kCaFile = QStringLiteral("CA ファイルを読めません: ");
const QString kFailed = QStringLiteral("送信に失敗しました");
const QString kAuthOnlyInClear = QStringLiteral(
    "このサーバーは暗号化なしのログインしか受け付けないため、パスワードを送りませんでした"
    " (暗号化できるサーバー名にしてください: smtps://ホスト名 か smtp://ホスト名:587?starttls)。サーバーの応答: ");
const QString kLoginRequired =
    QStringLiteral(" (このサーバーはログインを求めています。アカウントIDとパスワードを設定してください)");

void ensureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The message as libcurl asks for it, its attachments read and encoded as it goes.
struct Upload {
    explicit Upload(const MessageBuilder::Built& built) : reader(built) {}
    MessageReader reader;
    bool finished = false;  // the whole text was handed over (libcurl then sends the end of data)
};

size_t readMail(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const qint64 n = up->reader.read(buffer, qint64(size * count));
    if (n < 0) return CURL_READFUNC_ABORT;
    if (n == 0) up->finished = true;
    return size_t(n);
}

// libcurl hands every server reply line here; it is the only place the server's own text shows.
size_t collectReply(char* buffer, size_t size, size_t count, void* user) {
    auto* lines = static_cast<QList<QByteArray>*>(user);
    QByteArray line(buffer, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    lines->append(line);
    return size * count;
}

bool replyCode(const QByteArray& line, int* code) {
    if (line.size() < 3) return false;
    bool ok = false;
    *code = line.left(3).toInt(&ok);
    return ok && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// The last refusal (4xx/5xx) the server gave, multi-line replies joined into one line.
QString lastRefusal(const QList<QByteArray>& lines) {
    QString refusal;
    QString current;
    int currentCode = 0;
    for (const QByteArray& line : lines) {
        int code = 0;
        if (!replyCode(line, &code)) continue;
        const QString text = QString::fromUtf8(line.mid(4)).trimmed();
        if (code != currentCode || current.isEmpty())
            current = QString::number(code) + u' ' + text;
        else
            current += u' ' + text;
        currentCode = code;
        const bool last = line.size() == 3 || line[3] == ' ';
        if (last) {
            if (code >= 400) refusal = current;
            current.clear();
        }
    }
    QString clean;
    for (QChar c : refusal) clean += (c.unicode() < 0x20 || c.unicode() == 0x7F) ? QChar(u' ') : c;
    return clean;
}

// Whether the EHLO reply listed AUTH ("250-AUTH PLAIN LOGIN").
bool offersAuth(const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        int code = 0;
        if (replyCode(line, &code) && code == 250 && line.mid(4).toUpper().startsWith("AUTH")) return true;
    }
    return false;
}

struct Attempt {
    CURLcode code = CURLE_OK;
    QString curlText;           // libcurl's error buffer
    QList<QByteArray> replies;  // every server reply line
    bool uploaded = false;      // the whole text went to libcurl
    QString readError;          // an attachment that could not be read while sending
};

struct Plan {
    QByteArray url;
    curl_usessl useSsl = CURLUSESSL_NONE;
    bool credentials = false;
};

// Where and how one server is spoken to: everything a transfer needs besides the mail.
struct Route {
    QString error;  // non-empty: nothing can go out (a bad server name, an unreadable CA file)
    QString errorPath;
    QString where;  // "SMTPサーバー host:port"
    Plan plan;
    bool fallBackWithoutAuth = false;  // a remote plain server: without STARTTLS the mail goes without AUTH
    QByteArray caFile, user, password;
};

Route routeFor(const QString& server, const QString& user, const QString& password) {
    Route route;
    const ServerAddress address = ServerAddress::parse(server, ServerAddress::Protocol::Smtp);
    if (!address.ok()) {
        route.error = address.error;
        return route;
    }
    route.where = QStringLiteral("SMTPサーバー %1:%2").arg(address.host).arg(address.port);
    const QString extraCa = qEnvironmentVariable("TARNWICK_CA_FILE");
    if (!extraCa.isEmpty()) {
        if (!QFileInfo(extraCa).isReadable()) {
            route.errorPath = extraCa;
            route.error = kCaFile.chopped(2);
            return route;
        }
        route.caFile = QFile::encodeName(extraCa);
    }

    QByteArray hostPart = address.host.toUtf8();
    if (hostPart.contains(':')) hostPart = '[' + hostPart + ']';
    // The EHLO name: this machine's name when it is a plain host name, else libcurl's default.
    QByteArray helo = QSysInfo::machineHostName().toLatin1();
    const bool heloUsable = std::all_of(helo.cbegin(), helo.cend(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
    if (!heloUsable) helo.clear();
    route.plan.url = (address.tls == ServerAddress::Tls::Implicit ? "smtps://" : "smtp://") + hostPart + ':' +
                     QByteArray::number(address.port) + '/' + helo;
    const bool haveCredentials = !user.isEmpty();
    // Credentials in the clear only to this machine; a remote plain server must take STARTTLS first.
    switch (address.tls) {
    case ServerAddress::Tls::Implicit: route.plan.credentials = haveCredentials; break;
    case ServerAddress::Tls::StartTls:
        route.plan.useSsl = CURLUSESSL_ALL;
        route.plan.credentials = haveCredentials;
        break;
    case ServerAddress::Tls::None:
        if (address.isLoopback()) {
            route.plan.credentials = haveCredentials;
        } else if (haveCredentials) {
            route.plan.useSsl = CURLUSESSL_ALL;
            route.plan.credentials = true;
            route.fallBackWithoutAuth = true;
        }
        break;
    }
    route.user = user.toUtf8();
    route.password = password.toUtf8();
    return route;
}

// The options a connection is matched by: the same for RSET and for the mail, so the mail reuses it.
void configure(CURL* curl, const Route& route, const Plan& p, const SmtpSender::Timeouts& timeouts,
               curl_slist* resolve, char* errorBuffer, QList<QByteArray>* replies) {
    const long responseSeconds = std::max(1L, (timeouts.responseMs + 999) / 1000);
    curl_easy_reset(curl);  // keeps the live connection
    curl_easy_setopt(curl, CURLOPT_URL, p.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, replies);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(p.useSsl));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!route.caFile.isEmpty()) {
        // The extra CA file replaces libcurl's bundle; the system's hashed folder keeps the rest trusted.
        curl_easy_setopt(curl, CURLOPT_CAINFO, route.caFile.constData());
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        curl_easy_setopt(curl, CURLOPT_CAPATH, info && info->capath ? info->capath : "/etc/ssl/certs");
    }
    if (p.credentials) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, route.user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, route.password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeouts.totalMs);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, responseSeconds);
    if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
}

// The envelope and the text of one mail on a configured handle.
void setMail(CURL* curl, const MessageBuilder::Built& built, const QByteArray& mailFrom, curl_slist* rcpt,
             Upload* upload) {
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMail);
    curl_easy_setopt(curl, CURLOPT_READDATA, upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(built.size));
}

curl_slist* recipientList(const MessageBuilder::Built& built) {
    curl_slist* rcpt = nullptr;
    for (const QString& r : built.recipients) rcpt = curl_slist_append(rcpt, ('<' + r.toLatin1() + '>').constData());
    return rcpt;
}

curl_slist* resolveList(const QStringList& entries) {
    curl_slist* resolve = nullptr;
    for (const QString& r : entries) resolve = curl_slist_append(resolve, r.toUtf8().constData());
    return resolve;
}

// The error of a mail that did not go through, as the single send and the broadcast both say it.
store::StoreError failureOf(const Attempt& a, const Route& route, const Plan& plan, bool withheld,
                            const QString& password) {
    if (!a.readError.isEmpty()) return store::StoreError{QString(), a.readError};
    const QString refusal = lastRefusal(a.replies);
    QString text;
    switch (a.code) {
    case CURLE_LOGIN_DENIED: text = kAuthFailed + (refusal.isEmpty() ? a.curlText : refusal); break;
    case CURLE_COULDNT_RESOLVE_HOST: text = kNoHost + QStringLiteral(": ") + a.curlText; break;
    case CURLE_COULDNT_CONNECT: text = kNoConnect + QStringLiteral(": ") + a.curlText; break;
    case CURLE_OPERATION_TIMEDOUT: text = kTimeout + QStringLiteral(": ") + a.curlText; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: text = kCertificate + QStringLiteral(": ") + a.curlText; break;
    case CURLE_SSL_CONNECT_ERROR: text = kTls + QStringLiteral(": ") + a.curlText; break;
    case CURLE_USE_SSL_FAILED: text = kNoStartTls; break;
    default:
        if (withheld && offersAuth(a.replies))
            text = kAuthOnlyInClear + (refusal.isEmpty() ? a.curlText : refusal);
        else if (refusal.isEmpty())
            text = kFailed + QStringLiteral(": ") + a.curlText;
        else
            text = kRefused + refusal + (!plan.credentials && refusal.startsWith(u"530") ? kLoginRequired : QString());
        break;
    }
    // Defence in depth: whatever a server echoes, the password never reaches an error text.
    if (password.size() >= 4) text.replace(password, QStringLiteral("****"));
    return store::StoreError{route.where, text};
}

// Whether a failed mail failed with its connection rather than by the server's word on it: nothing refused
// (a 421 says the server closes the channel, not that it refuses the mail), no login refused, no certificate
// or encryption at fault — the connection could not be had, or broke.
bool connectionLost(const Attempt& a) {
    if (!a.readError.isEmpty()) return false;
    const QString refusal = lastRefusal(a.replies);
    if (!refusal.isEmpty() && !refusal.startsWith(u"421")) return false;
    switch (a.code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT: return true;
    default: return false;
    }
}

Attempt finishedAttempt(CURLcode code, const char* errorBuffer, QList<QByteArray> replies, const Upload& upload) {
    Attempt a;
    a.code = code;
    a.replies = std::move(replies);
    a.uploaded = upload.finished;
    a.readError = code == CURLE_ABORTED_BY_CALLBACK ? upload.reader.error() : QString();
    a.curlText = QString::fromUtf8(errorBuffer).trimmed();
    if (a.curlText.isEmpty() && code != CURLE_OK) a.curlText = QString::fromUtf8(curl_easy_strerror(code));
    return a;
}

}  // namespace

SmtpSender::SmtpSender() = default;

SmtpSender::~SmtpSender() { endSession(); }

void SmtpSender::endSession() {
    // Cleaning up the handle says QUIT on a connection it still holds.
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_curl = nullptr;
    m_sessionOpen = false;
    m_rsetRefused = false;
    m_sessionKey.clear();
}

SmtpSender::Result SmtpSender::send(const QString& server, const OutgoingMail& mail, const QString& user,
                                    const QString& password) {
    Result result;
    const Route route = routeFor(server, user, password);
    if (!route.error.isEmpty() && route.where.isEmpty()) {
        result.error = store::StoreError{QString(), route.error};
        return result;
    }
    const MessageBuilder::Built built = MessageBuilder::buildStreamed(mail);
    if (!built.error.isEmpty()) {
        result.error = store::StoreError{QString(), built.error};
        return result;
    }
    result.messageId = built.messageId;
    if (!route.error.isEmpty()) {
        result.error = store::StoreError{route.errorPath, route.error};
        return result;
    }

    ensureCurl();
    const QByteArray mailFrom = '<' + built.sender.toLatin1() + '>';

    // A kept connection serves only the same server and account.
    const QString key =
        server + u'\n' + user + u'\n' +
        QString::fromLatin1(QCryptographicHash::hash(route.password, QCryptographicHash::Sha256).toHex());
    if (m_curl && key != m_sessionKey) endSession();
    if (!m_curl) m_curl = curl_easy_init();
    m_sessionKey = key;
    CURL* curl = static_cast<CURL*>(m_curl);

    curl_slist* resolve = resolveList(m_resolve);
    auto countConnects = [&] {
        long made = 0;
        if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) m_connects += made;
    };

    auto attempt = [&](const Plan& p) {
        Attempt a;
        if (!curl) {
            a.code = CURLE_FAILED_INIT;
            return a;
        }
        char errorBuffer[CURL_ERROR_SIZE] = {};
        if (m_sessionOpen && !m_rsetRefused) {
            // The kept connection: RSET clears whatever the server still holds of the last mail. If the
            // server has dropped it meanwhile, the mail below simply opens a new one; a server that does
            // not know RSET is not asked again (a mail it took has left nothing behind anyway).
            QList<QByteArray> replies;
            configure(curl, route, p, m_timeouts, resolve, errorBuffer, &replies);
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "RSET");
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            const CURLcode reset = curl_easy_perform(curl);
            countConnects();
            errorBuffer[0] = 0;
            // libcurl closes the connection after a refused command (with QUIT): look for the refusal itself.
            for (const QByteArray& line : replies) {
                int code = 0;
                if (reset != CURLE_OK && replyCode(line, &code) && code >= 500) m_rsetRefused = true;
            }
        }
        curl_slist* rcpt = recipientList(built);
        Upload upload(built);
        QList<QByteArray> replies;
        configure(curl, route, p, m_timeouts, resolve, errorBuffer, &replies);
        setMail(curl, built, mailFrom, rcpt, &upload);
        const CURLcode code = curl_easy_perform(curl);
        countConnects();
        a = finishedAttempt(code, errorBuffer, replies, upload);
        // libcurl keeps the connection of a mail the server took; after a failure it is not reused.
        m_sessionOpen = a.code == CURLE_OK;
        curl_slist_free_all(rcpt);
        return a;
    };

    Plan plan = route.plan;
    Attempt a = attempt(plan);
    bool withheld = false;  // the password stayed at home because the server offers no encryption
    if (a.code == CURLE_USE_SSL_FAILED && route.fallBackWithoutAuth) {
        // No STARTTLS on offer: the mail may still go out, but the password stays at home.
        plan.useSsl = CURLUSESSL_NONE;
        plan.credentials = false;
        a = attempt(plan);
        withheld = true;
    }
    curl_slist_free_all(resolve);
    if (a.code != CURLE_OK) endSession();
    if (a.code == CURLE_OK) {
        result.ok = true;
        return result;
    }
    result.error = failureOf(a, route, plan, withheld, password);
    return result;
}

void SmtpSender::sendAll(const QString& server, int count, const Prepare& prepare, const Done& done,
                         const QString& user, const QString& password) {
    const Route route = routeFor(server, user, password);
    // One connection at a time where the route may change during a mail (a remote server that may lack
    // STARTTLS), or where nothing can go out anyway: mail by mail, exactly as single sends.
    if (m_maxConnections <= 1 || count <= 1 || !route.error.isEmpty() || route.fallBackWithoutAuth) {
        for (int i = 0; i < count; ++i)
            if (const std::optional<OutgoingMail> mail = prepare(i)) done(i, send(server, *mail, user, password));
        return;
    }
    endSession();  // the broadcast's connections are its own; a kept one would idle meanwhile
    ensureCurl();

    struct Job {
        int index = 0;
        MessageBuilder::Built built;
        int retries = 0;
    };
    // One mail in flight: its handle, envelope, text and the server's replies.
    struct Transfer {
        CURL* curl = nullptr;
        Job job;
        curl_slist* rcpt = nullptr;
        QByteArray mailFrom;
        std::unique_ptr<Upload> upload;
        QList<QByteArray> replies;
        char errorBuffer[CURL_ERROR_SIZE] = {};
    };
    constexpr int kMaxRetries = 2;  // a mail whose connection breaks again and again ends as failed

    CURLM* multi = curl_multi_init();
    curl_slist* resolve = resolveList(m_resolve);
    std::vector<std::unique_ptr<Transfer>> running;
    std::vector<CURL*> idle;  // handles whose transfer ended, for the next mail
    std::deque<Job> again;    // mails to send again on a connection that works, before any new one
    int next = 0;
    int allowed = 1;                     // transfers at once: one until a mail went through
    int ceiling = m_maxConnections;      // lowered for good when the server refuses a further connection
    bool through = false;

    auto start = [&](Job job) {
        auto t = std::make_unique<Transfer>();
        if (!idle.empty()) {
            t->curl = idle.back();
            idle.pop_back();
        } else {
            t->curl = curl_easy_init();
        }
        t->job = std::move(job);
        t->rcpt = recipientList(t->job.built);
        t->mailFrom = '<' + t->job.built.sender.toLatin1() + '>';
        t->upload = std::make_unique<Upload>(t->job.built);
        configure(t->curl, route, route.plan, m_timeouts, resolve, t->errorBuffer, &t->replies);
        setMail(t->curl, t->job.built, t->mailFrom, t->rcpt, t->upload.get());
        curl_easy_setopt(t->curl, CURLOPT_PRIVATE, t.get());
        curl_multi_add_handle(multi, t->curl);
        running.push_back(std::move(t));
    };
    auto failed = [&](const Job& job, const store::StoreError& error) {
        Result r;
        r.messageId = job.built.messageId;
        r.error = error;
        done(job.index, r);
    };

    for (;;) {
        while (int(running.size()) < allowed) {
            if (!again.empty()) {
                start(std::move(again.front()));
                again.pop_front();
                continue;
            }
            if (next >= count) break;
            const int i = next++;
            const std::optional<OutgoingMail> mail = prepare(i);
            if (!mail) continue;
            Job job{i, MessageBuilder::buildStreamed(*mail), 0};
            if (!job.built.error.isEmpty()) {
                failed(job, store::StoreError{QString(), job.built.error});
                continue;
            }
            start(std::move(job));
        }
        if (running.empty()) break;

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        bool ended = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            ended = true;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, t->curl);
            long made = 0;
            if (curl_easy_getinfo(t->curl, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) m_connects += made;
            const Attempt a = finishedAttempt(code, t->errorBuffer, t->replies, *t->upload);
            curl_slist_free_all(t->rcpt);
            idle.push_back(t->curl);
            Job job = std::move(t->job);
            std::erase_if(running, [t](const std::unique_ptr<Transfer>& r) { return r.get() == t; });

            if (a.code == CURLE_OK) {
                through = true;
                allowed = ceiling;
                Result r;
                r.ok = true;
                r.messageId = job.built.messageId;
                done(job.index, r);
                continue;
            }
            if (through && connectionLost(a) && !a.uploaded && job.retries < kMaxRetries) {
                // The server cannot have taken this mail: it goes again, on a connection that works. A new
                // connection the server would not keep means it takes no more than those still open.
                if (made > 0) {
                    ceiling = std::max(1, int(running.size()));
                    allowed = std::min(allowed, ceiling);
                }
                ++job.retries;
                again.push_front(std::move(job));
                continue;
            }
            failed(job, failureOf(a, route, route.plan, false, password));
        }
        if (!ended && !running.empty()) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    for (CURL* c : idle) curl_easy_cleanup(c);
    // Closing the multi handle says QUIT on the connections it still holds.
    curl_multi_cleanup(multi);
    curl_slist_free_all(resolve);
}

}  // namespace maillib
