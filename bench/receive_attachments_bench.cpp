// A whole receive run (ReceiveRun, as `tarnwick-data receive` does it) of 200 mails that each carry N
// attachments of 8 KB, from the local test Dovecot (tests/servers/start.sh; source its env first), into a
// program folder on the disk of TMPDIR. Every file a run writes is flushed before the QUIT that deletes its
// mail, so the figure includes those flushes.
//   receive_attachments_bench [--benchmark_filter=...]
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Mails delivered per iteration. The run must store every one of them.
constexpr int kMails = 200;
// Each attachment is 8 KB of random bytes. Its base64 form is 10,924 characters spread over 144
// lines of up to 76.
constexpr qsizetype kFileBytes = 8 * 1024;

struct Env {
    QString server, user, password, maildir;
    bool ok = false;
};

Env env() {
    Env e;
    const QString port = qEnvironmentVariable("TARNWICK_TEST_POP3_PORT");
    e.user = qEnvironmentVariable("TARNWICK_TEST_USER");
    e.password = qEnvironmentVariable("TARNWICK_TEST_PASSWORD");
    e.maildir = qEnvironmentVariable("TARNWICK_TEST_MAILDIR");
    e.server = QStringLiteral("127.0.0.1:") + port;
    e.ok = !port.isEmpty() && !e.user.isEmpty() && !e.password.isEmpty() && !e.maildir.isEmpty();
    return e;
}

int sequence = 0;

// Writes under tmp, hands the file to owner and group 5000, then renames it into new, so the
// server never lists a partial file. Any failed step returns false.
bool deliver(const Env& e, const QByteArray& raw) {
    const QString name =
        QStringLiteral("%1.B%2Q%3.bench").arg(QDateTime::currentMSecsSinceEpoch()).arg(getpid()).arg(sequence++);
    const QString tmp = e.maildir + QStringLiteral("/tmp/") + name;
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(raw) != raw.size()) return false;
    f.close();
    if (::chown(QFile::encodeName(tmp).constData(), 5000, 5000) != 0) return false;
    return QFile::rename(tmp, e.maildir + QStringLiteral("/new/") + name);
}

QByteArray mail(int i, int files) {
    // The Message-ID includes sequence, which deliver increments for every mail, so ids differ
    // from one iteration to the next.
    QByteArray m = "Message-ID: <att-bench-" + QByteArray::number(i) + "-" + QByteArray::number(sequence) +
                   "@tarnwick.test>\r\nFrom: someone@example.jp\r\nSubject: bench " + QByteArray::number(i) +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                   "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nthe text of the mail\r\n";
    for (int j = 0; j < files; ++j) {
        QByteArray bytes(kFileBytes, Qt::Uninitialized);
        // Random bytes make every attachment different from every other.
        for (char& c : bytes) c = char(QRandomGenerator::global()->generate() & 0xFF);
        const QByteArray b64 = bytes.toBase64();
        m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f" +
             QByteArray::number(j) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        for (qsizetype k = 0; k < b64.size(); k += 76) m += b64.mid(k, 76) + "\r\n";
    }
    return m + "--b--\r\n";
}

void BM_ReceiveRunWithAttachments(benchmark::State& state) {
    const Env e = env();
    if (!e.ok) {
        state.SkipWithError("test servers not started: source the env of tests/servers/start.sh");
        return;
    }
    // range 0 is the number of attachments per mail: 0, 1 or 3.
    const int files = int(state.range(0));
    for (auto _ : state) {
        // Setup and delivery are untimed. Each iteration gets a new program folder with its layout
        // and account file.
        state.PauseTiming();
        QTemporaryDir dir;
        const store::ProgramFolder folder(dir.path());
        if (!folder.ensureLayout() || !store::AccountFile{folder.accountIni()}.store(e.user, e.password)) {
            state.SkipWithError("cannot prepare the program folder");
            return;
        }
        for (int i = 0; i < kMails; ++i)
            if (!deliver(e, mail(i, files))) {
                state.SkipWithError("cannot deliver into the test Maildir");
                return;
            }
        state.ResumeTiming();
        receive::HeadlessScreen screen;
        maillib::MailLibrary library;
        library.startUp();
        receive::ReceiveRun run(screen, library, folder);
        store::ServerSettings settings;
        settings.Pop3Server = e.server;
        // The run takes the server from settings and a default Account. outcome.stored holds
        // counts that are summed below into the total stored.
        const receive::ReceiveOutcome outcome = run.ReceiveMail(settings, receive::Account{});
        library.NMailEndWinSock();
        int stored = 0;
        for (int v : outcome.stored) stored += v;
        if (outcome.kind != receive::ReceiveOutcome::Normal || stored != kMails) {
            state.SkipWithError("the run did not store every mail");
            return;
        }
        state.PauseTiming();
        // The number of saved files must equal kMails times files, e.g. 600 for three attachments.
        // The count itself is untimed.
        if (QDir(folder.attachmentFolder()).entryList(QDir::Files).size() != kMails * files) {
            state.SkipWithError("not every attachment was saved");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["mails"] = kMails;
}

// One iteration per repetition, since each one delivers and receives 200 mails. There are five
// repetitions, reported as aggregates only, in real time, because the run waits on the server and
// the disk.
BENCHMARK(BM_ReceiveRunWithAttachments)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
