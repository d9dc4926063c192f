#include "support/TestServers.h"

#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <atomic>

namespace {

constexpr uid_t kMailUid = 5000;
constexpr gid_t kMailGid = 5000;

QString env(const char* name, QStringList& missing) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) missing << QString::fromLatin1(name);
    return value;
}

quint16 portEnv(const char* name, QStringList& missing) {
    const QString text = env(name, missing);
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!text.isEmpty() && (!ok || port == 0 || port > 65535)) missing << QString::fromLatin1(name);
    return ok ? quint16(port) : 0;
}

// The number of a mailbox of its own for this process, 1 to `count`: the first whose lock file no other process
// holds, kept locked until the process ends. Waits while every one is taken.
int ownMailbox(const QString& homes, int count) {
    static const int chosen = [&] {
        for (;;) {
            for (int n = 1; n <= count; ++n) {
                const QByteArray path = QFile::encodeName(homes + QStringLiteral("/tarnwick%1.lock").arg(n));
                const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0) continue;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return n;  // the descriptor stays open: the lock with it
                ::close(fd);
            }
            QThread::msleep(50);
        }
    }();
    return chosen;
}

}  // namespace

TestServers::TestServers() {
    pop3Port = portEnv("TARNWICK_TEST_POP3_PORT", missing_);
    pop3sPort = portEnv("TARNWICK_TEST_POP3S_PORT", missing_);
    smtpPort = portEnv("TARNWICK_TEST_SMTP_PORT", missing_);
    smtpsPort = portEnv("TARNWICK_TEST_SMTPS_PORT", missing_);
    smtpAuthPort = portEnv("TARNWICK_TEST_SMTP_AUTH_PORT", missing_);
    smtpAuthLoginPort = portEnv("TARNWICK_TEST_SMTP_AUTH_LOGIN_PORT", missing_);
    user = env("TARNWICK_TEST_USER", missing_);
    password = env("TARNWICK_TEST_PASSWORD", missing_);
    maildir = env("TARNWICK_TEST_MAILDIR", missing_);
    caFile = env("TARNWICK_TEST_CA", missing_);
    keyFile = env("TARNWICK_TEST_KEY", missing_);
    // A test that never sends (ctest gives it TARNWICK_TEST_OWN_MAILBOX=1) takes an account of its own, so that
    // it may run beside other server tests.
    if (qEnvironmentVariable("TARNWICK_TEST_OWN_MAILBOX") == QStringLiteral("1")) {
        const QString homes = env("TARNWICK_TEST_HOMES", missing_);
        const int count = qEnvironmentVariableIntValue("TARNWICK_TEST_MAILBOXES");
        if (count <= 0) missing_ << QStringLiteral("TARNWICK_TEST_MAILBOXES");
        if (missing_.isEmpty()) {
            const int n = ownMailbox(homes, count);
            user = QStringLiteral("tarnwick%1").arg(n);
            maildir = homes + QLatin1Char('/') + user + QStringLiteral("/Maildir");
        }
    }
}

QString TestServers::notStartedMessage() const {
    return QStringLiteral("test servers not started: run ./test or tests/servers/start.sh (missing: %1)")
        .arg(missing_.join(QStringLiteral(", ")));
}

QString TestServers::pop3Server(const QString& host) const { return QStringLiteral("%1:%2").arg(host).arg(pop3Port); }

QString TestServers::pop3sServer(const QString& host) const {
    return QStringLiteral("pop3s://%1:%2").arg(host).arg(pop3sPort);
}

QString TestServers::pop3StartTlsServer(const QString& host) const {
    return QStringLiteral("pop3://%1:%2?starttls").arg(host).arg(pop3Port);
}

void TestServers::trustTestCa() const { qputenv("TARNWICK_CA_FILE", caFile.toLocal8Bit()); }

QString TestServers::deliver(const QByteArray& raw) const {
    static std::atomic<int> counter{0};
    // Maildir names: time.unique.host; the counter keeps names unique within one process.
    const QString name = QStringLiteral("%1.P%2Q%3.tarnwick-test")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(counter.fetch_add(1));
    const QString tmpPath = maildir + QStringLiteral("/tmp/") + name;
    const QString newPath = maildir + QStringLiteral("/new/") + name;
    QFile file(tmpPath);
    // No fsync: the server reads the file through the same kernel, and nothing here outlives a crash of the
    // machine. The rename alone makes the message appear whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size() || !file.flush()) return {};
    file.close();
    const QByteArray tmpNative = QFile::encodeName(tmpPath);
    if (::chown(tmpNative.constData(), kMailUid, kMailGid) != 0) return {};
    if (!QFile::rename(tmpPath, newPath)) return {};
    return newPath;
}

void TestServers::clearMailbox() const {
    for (const char* sub : {"new", "cur", "tmp"}) {
        QDir dir(maildir + QLatin1Char('/') + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) dir.remove(name);
    }
}

QStringList TestServers::messageFiles() const {
    QStringList files;
    for (const char* sub : {"new", "cur"}) {
        QDir dir(maildir + QLatin1Char('/') + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) files << dir.filePath(name);
    }
    files.sort();
    return files;
}

bool TestServers::prepareProgramFolder(const QString& dir) const {
    const store::ProgramFolder folder(dir);
    if (!folder.ensureLayout()) return false;
    QFile ini(dir + QStringLiteral("/vbmail.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return false;
    const QByteArray text = "SMTP=x\r\nPOP3=" + pop3Server().toLatin1() + "\r\nMAIL=m@x\r\nAPOP=0\r\n";
    if (ini.write(text) != text.size() || !ini.flush()) return false;
    ini.close();
    return store::AccountFile{folder.accountIni()}.store(user, password).ok();
}

QMap<QString, int> TestServers::subjectsOnServer(const QRegularExpression& subjectLine) const {
    QMap<QString, int> out;
    for (int attempt = 0; attempt < 50; ++attempt) {
        out.clear();
        bool complete = true;
        for (const QString& path : messageFiles()) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                complete = false;  // renamed by the server meanwhile: scan again
                break;
            }
            // The header only: up to the first empty line, read in pieces (a message may be large).
            QByteArray header;
            while (!f.atEnd()) {
                const QByteArray line = f.readLine(64 * 1024);
                if (line == "\r\n" || line == "\n") break;
                header += line;
            }
            const auto m = subjectLine.match(QString::fromLatin1(header));
            if (m.hasMatch()) out[m.captured(1)] += 1;
        }
        if (complete) return out;
        QThread::msleep(20);
    }
    ADD_FAILURE() << "the server's files kept moving";
    return out;
}
