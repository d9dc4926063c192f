// A broadcast to N address-book entries (default 1000) through the compose screen's "送信" against the
// test SMTP sink on loopback (or any server whose port and Maildir are given the same way, such as the Postfix
// of bench/broadcast_postfix.sh), against the same N mails sent by a bare libcurl loop over one connection.
// Also the longest gap between ticks of a 50 ms timer on the window's thread during the broadcast. Prints the
// broadcast's speed as a ratio to the bare loop's, medians of ROUNDS rounds (default 5) taken in turn; exits 1
// unless every mail arrived and was recorded each time.
// Needs the test servers' environment (tests/servers/start.sh, then source its env file).
// Usage: ui_broadcast_bench [N [ROUNDS]]
#include "compose/ComposeScreen.h"
#include "compose/ComposeSend.h"
#include "maillib/MessageBuilder.h"
#include "services/LibraryMailService.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "ui/ListState.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void clearMaildir(const QString& maildir) {
    for (const char* sub : {"new", "cur", "tmp"}) {
        QDir d(maildir + u'/' + QLatin1String(sub));
        for (const QString& f : d.entryList(QDir::Files)) d.remove(f);
    }
}

int countMaildir(const QString& maildir) {
    return int(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size() +
               QDir(maildir + QStringLiteral("/cur")).entryList(QDir::Files).size());
}

// An MTA such as Postfix answers a mail once it is queued and delivers it a moment later: wait (outside the
// timed part) until the N mails are all there, or 60 s have passed.
int waitDelivered(const QString& maildir, int n) {
    QElapsedTimer waited;
    waited.start();
    int count = countMaildir(maildir);
    while (count < n && waited.elapsed() < 60000) {
        QThread::msleep(20);
        count = countMaildir(maildir);
    }
    return count;
}

struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

size_t readMail(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, size_t(up->data->size() - up->pos));
    std::memcpy(buffer, up->data->constData() + up->pos, n);
    up->pos += qsizetype(n);
    return n;
}

// The same N mails with one easy handle: libcurl keeps the connection and reuses it.
int bareCurlLoop(quint16 port, const QStringList& recipients, const maillib::OutgoingMail& mail) {
    const maillib::MessageBuilder::Built built = maillib::MessageBuilder::build(mail);
    CURL* curl = curl_easy_init();
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(port) + "/bench";
    int ok = 0;
    for (const QString& to : recipients) {
        Upload upload{&built.bytes};
        curl_slist* rcpt = curl_slist_append(nullptr, ('<' + to.toLatin1() + '>').constData());
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<bench@localhost>");
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMail);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(built.bytes.size()));
        if (curl_easy_perform(curl) == CURLE_OK) ++ok;
        curl_slist_free_all(rcpt);
    }
    curl_easy_cleanup(curl);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const quint16 port = quint16(qEnvironmentVariableIntValue("TARNWICK_TEST_SMTP_PORT"));
    const QString maildir = qEnvironmentVariable("TARNWICK_TEST_MAILDIR");
    if (port == 0 || maildir.isEmpty()) {
        std::fprintf(stderr, "test servers not started: run tests/servers/start.sh and source its env file\n");
        return 2;
    }

    QTemporaryDir dir;
    const store::ProgramFolder folder(dir.path());
    if (!folder.ensureLayout().ok()) return 1;
    QStringList recipients;
    for (int i = 1; i <= n; ++i) {
        store::Record entry(store::kAddressEntry);
        entry.setText(store::fields::Name, QStringLiteral("宛先%1").arg(i));
        const QString address = QStringLiteral("user%1@localhost").arg(i);
        entry.setText(store::fields::Address, address);
        recipients << address;
        if (!folder.addressBook().append(entry).ok()) return 1;
    }
    store::ServerSettings settings;
    settings.SmtpServer = QStringLiteral("127.0.0.1:%1").arg(port);
    settings.MailAddress = QStringLiteral("bench@localhost");
    const QString subject = QStringLiteral("一括送信の測定");
    const QString body = QStringLiteral("いつもお世話になっております。\n一括送信の本文です。\n");

    // The window's way.
    services::LibraryMailService library;
    library.start();
    compose::ComposeScreen screen;
    QLabel status;
    QLineEdit clock(QStringLiteral("2026/12/13 19:00:00"));
    compose::ComposeSend send(&library, folder,
                              {&screen, &status, &clock, [&]() -> const store::ServerSettings& { return settings; },
                               [] { return services::SendAccount{}; }});  // the sink takes mail without a login
    compose::ComposeScreen::Window window;
    window.sending = [&] { return send.sending(); };
    window.send = [&](const services::ComposeFields& fields, const QStringList& to) { return send.run(fields, to); };
    screen.setWindow(std::move(window));
    ui::ListState state;
    if (!screen.fillAddresses(folder, state).ok()) return 1;
    screen.show();
    clearMaildir(maildir);

    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid()) longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
    });
    // Each round sends the N mails both ways, in turn first, so that a slow moment of the machine or of the
    // disk falls on both alike; the medians are compared.
    std::vector<double> windowTimes, curlTimes;
    bool allThere = true;
    long connections = 0;
    maillib::OutgoingMail mail{QStringLiteral("bench@localhost"), recipients.first(), subject, body, {}};
    auto throughWindow = [&] {
        screen.Option2->setChecked(true);  // the screen is reset after each send
        screen.SubjectText->setText(subject);
        screen.BodyText->setPlainText(body);
        const int recordsBefore = folder.sentHistory().wholeCount();
        const long connectionsBefore = library.smtpConnectionsOpened();
        sinceTick.invalidate();
        tick.start(50);
        QElapsedTimer t;
        t.start();
        screen.step().send();
        windowTimes.push_back(t.elapsed() / 1000.0);
        tick.stop();
        connections = library.smtpConnectionsOpened() - connectionsBefore;
        const int delivered = waitDelivered(maildir, n);
        const int records = folder.sentHistory().wholeCount() - recordsBefore;
        if (delivered != n || records != n) {
            std::fprintf(stderr, "broadcast: %d delivered, %d history records of %d\n", delivered, records, n);
            allThere = false;
        }
        clearMaildir(maildir);
    };
    auto throughCurl = [&] {
        QElapsedTimer t;
        t.start();
        const int ok = bareCurlLoop(port, recipients, mail);
        curlTimes.push_back(t.elapsed() / 1000.0);
        const int delivered = waitDelivered(maildir, n);
        if (ok != n || delivered != n) {
            std::fprintf(stderr, "bare loop: %d accepted, %d delivered of %d\n", ok, delivered, n);
            allThere = false;
        }
        clearMaildir(maildir);
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            throughWindow();
            throughCurl();
        } else {
            throughCurl();
            throughWindow();
        }
        std::printf("round %d: broadcast %.2f s, bare loop %.2f s (%.2fx)\n", round + 1, windowTimes.back(),
                    curlTimes.back(), curlTimes.back() / windowTimes.back());
    }
    library.end();
    const double windowSeconds = median(windowTimes);
    const double curlSeconds = median(curlTimes);

    std::printf("broadcast through the compose screen: %d mails, median %.2f s = %.1f mails/s (%ld SMTP connections)\n",
                n, windowSeconds, n / windowSeconds, connections);
    std::printf("window thread during the broadcasts: %d ticks of a 50 ms timer, longest gap %lld ms\n", ticks,
                static_cast<long long>(longestGap));
    std::printf("bare libcurl loop, one connection:   %d mails, median %.2f s = %.1f mails/s\n", n, curlSeconds,
                n / curlSeconds);
    std::printf("broadcast speed: %.2fx the bare loop's, medians of %d rounds (target at least 1.20x); longest timer "
                "gap %lld ms (target under 100 ms)\n",
                curlSeconds / windowSeconds, rounds, static_cast<long long>(longestGap));
    return allThere ? 0 : 1;
}
