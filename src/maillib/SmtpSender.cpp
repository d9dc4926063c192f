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
#include <mutex>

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

struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

size_t readMail(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, size_t(up->data->size() - up->pos));
    memcpy(buffer, up->data->constData() + up->pos, n);
    up->pos += qsizetype(n);
    return n;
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
};

struct Plan {
    QByteArray url;
    curl_usessl useSsl = CURLUSESSL_NONE;
    bool credentials = false;
};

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
    const ServerAddress address = ServerAddress::parse(server, ServerAddress::Protocol::Smtp);
    if (!address.ok()) {
        result.error = store::StoreError{QString(), address.error};
        return result;
    }
    const MessageBuilder::Built built = MessageBuilder::build(mail);
    if (!built.error.isEmpty()) {
        result.error = store::StoreError{QString(), built.error};
        return result;
    }
    result.messageId = built.messageId;

    const QString where = QStringLiteral("SMTPサーバー %1:%2").arg(address.host).arg(address.port);
    QByteArray caFile;
    const QString extraCa = qEnvironmentVariable("TARNWICK_CA_FILE");
    if (!extraCa.isEmpty()) {
        if (!QFileInfo(extraCa).isReadable()) {
            result.error = store::StoreError{extraCa, kCaFile.chopped(2)};
            return result;
        }
        caFile = QFile::encodeName(extraCa);
    }

    QByteArray hostPart = address.host.toUtf8();
    if (hostPart.contains(':')) hostPart = '[' + hostPart + ']';
    // The EHLO name: this machine's name when it is a plain host name, else libcurl's default.
    QByteArray helo = QSysInfo::machineHostName().toLatin1();
    const bool heloUsable = std::all_of(helo.cbegin(), helo.cend(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
    if (!heloUsable) helo.clear();
    Plan plan;
    plan.url = (address.tls == ServerAddress::Tls::Implicit ? "smtps://" : "smtp://") + hostPart + ':' +
               QByteArray::number(address.port) + '/' + helo;
    const bool haveCredentials = !user.isEmpty();
    // Credentials in the clear only to this machine; a remote plain server must take STARTTLS first.
    bool fallBackWithoutAuth = false;
    switch (address.tls) {
    case ServerAddress::Tls::Implicit: plan.credentials = haveCredentials; break;
    case ServerAddress::Tls::StartTls:
        plan.useSsl = CURLUSESSL_ALL;
        plan.credentials = haveCredentials;
        break;
    case ServerAddress::Tls::None:
        if (address.isLoopback()) {
            plan.credentials = haveCredentials;
        } else if (haveCredentials) {
            plan.useSsl = CURLUSESSL_ALL;
            plan.credentials = true;
            fallBackWithoutAuth = true;
        }
        break;
    }

    ensureCurl();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    const QByteArray mailFrom = '<' + built.sender.toLatin1() + '>';

    // A kept connection serves only the same server and account.
    const QString key =
        server + u'\n' + user + u'\n' +
        QString::fromLatin1(QCryptographicHash::hash(passwordBytes, QCryptographicHash::Sha256).toHex());
    if (m_curl && key != m_sessionKey) endSession();
    if (!m_curl) m_curl = curl_easy_init();
    m_sessionKey = key;
    CURL* curl = static_cast<CURL*>(m_curl);

    curl_slist* resolve = nullptr;
    for (const QString& r : m_resolve) resolve = curl_slist_append(resolve, r.toUtf8().constData());
    const long responseSeconds = std::max(1L, (m_timeouts.responseMs + 999) / 1000);
    // The options a connection is matched by: the same for RSET and for the mail, so the mail reuses it.
    auto configure = [&](const Plan& p, char* errorBuffer, QList<QByteArray>* replies) {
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
        if (!caFile.isEmpty()) {
            // The extra CA file replaces libcurl's bundle; the system's hashed folder keeps the rest trusted.
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
            const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
            curl_easy_setopt(curl, CURLOPT_CAPATH, info && info->capath ? info->capath : "/etc/ssl/certs");
        }
        if (p.credentials) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, userBytes.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordBytes.constData());
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_timeouts.connectMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_timeouts.totalMs);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, responseSeconds);
        if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    };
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
            configure(p, errorBuffer, &replies);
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
        curl_slist* rcpt = nullptr;
        for (const QString& r : built.recipients)
            rcpt = curl_slist_append(rcpt, ('<' + r.toLatin1() + '>').constData());
        Upload upload{&built.bytes};
        configure(p, errorBuffer, &a.replies);
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMail);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(built.bytes.size()));

        a.code = curl_easy_perform(curl);
        countConnects();
        a.curlText = QString::fromUtf8(errorBuffer).trimmed();
        if (a.curlText.isEmpty() && a.code != CURLE_OK) a.curlText = QString::fromUtf8(curl_easy_strerror(a.code));
        // libcurl keeps the connection of a mail the server took; after a failure it is not reused.
        m_sessionOpen = a.code == CURLE_OK;
        curl_slist_free_all(rcpt);
        return a;
    };

    Attempt a = attempt(plan);
    bool withheld = false;  // the password stayed at home because the server offers no encryption
    if (a.code == CURLE_USE_SSL_FAILED && fallBackWithoutAuth) {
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
    result.error = store::StoreError{where, text};
    return result;
}

}  // namespace maillib
