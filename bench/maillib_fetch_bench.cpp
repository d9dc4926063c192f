// Fetching from the local test Dovecot (tests/servers/start.sh; source its env first):
//   maillib_fetch_bench                 1000 mails of about 10 KB: MailLibrary (fetch + decode) against
//                                       a bare POP3 loop (LIST, RETR, DELE) on the same server
//   maillib_fetch_bench --benchmark_filter=Decode
//                                       one 10 KB text mail decoded without and with the MIME parser (no
//                                       server needed)
//   maillib_fetch_bench --big-mail [MB] [attachment] [bare]
//                                       peak memory while MailLibrary fetches one large mail (20 MB), plain
//                                       text or with a base64 attachment; "bare": the POP3 session alone
#include "maillib/MailLibrary.h"
#include "maillib/Pop3Session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace {

// Connection details of the test server, filled by env(). Every benchmark that needs the server
// checks ok first.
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

// Counter appended to each delivered file name, so two deliveries by one process in the same
// millisecond still get distinct names.
int sequence = 0;

// Writes one message into the Maildir as a delivery agent would; `write` fills the open file.
template <typename Write>
bool deliver(const Env& e, Write write) {
    // The name joins the time in milliseconds, the process id and the sequence. The same name is
    // used under tmp and under new.
    const QString name =
        QStringLiteral("%1.B%2Q%3.bench").arg(QDateTime::currentMSecsSinceEpoch()).arg(getpid()).arg(sequence++);
    const QString tmp = e.maildir + QStringLiteral("/tmp/") + name;
    QFile f(tmp);
    // The message is written under tmp and moved into new only at the end, so the server never
    // lists a half-written file. A failed open or a callback that returns false reports failure
    // and leaves the file in tmp.
    if (!f.open(QIODevice::WriteOnly) || !write(f)) return false;
    f.close();
    // Owner and group are set to 5000 before the rename. If that fails, the message is not moved
    // into new.
    if (::chown(QFile::encodeName(tmp).constData(), 5000, 5000) != 0) return false;
    return QFile::rename(tmp, e.maildir + QStringLiteral("/new/") + name);
}

// About 10 KB as a Japanese mail program writes it: ISO-2022-JP subject, sender and text.
QByteArray tenKilobyteMail(int i) {
    // The Message-ID carries i, so each mail is distinct. The subject ends in the plain number i
    // after the encoded word.
    QByteArray m = "Message-ID: <bench-" + QByteArray::number(i) +
                   "@tarnwick.test>\r\n"
                   "Date: Sun, 13 Dec 2026 10:00:00 +0900\r\n"
                   "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\n"
                   "To: tarnwick@localhost\r\n"
                   "Subject: =?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?= " +
                   QByteArray::number(i) +
                   "\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                   "Content-Transfer-Encoding: 7bit\r\n\r\n";
    // The pre-encoded line is appended whole until the mail reaches 10 KB, so the result is 10,240
    // bytes or up to one line longer.
    const QByteArray line = "\x1b$B$3$s$K$A$O!\"$*@$OC$K$J$C$F$*$j$^$9!#;qNA$rAw$j$^$9!#\x1b(B line\r\n";
    while (m.size() < 10 * 1024) m += line;
    return m;
}

// Delivers count mails numbered from 0. At the first failed delivery it marks the benchmark
// skipped and stops; mails already delivered stay in the Maildir.
void fillMailbox(benchmark::State& state, const Env& e, int count) {
    for (int i = 0; i < count; ++i) {
        const QByteArray raw = tenKilobyteMail(i);
        if (!deliver(e, [&](QFile& f) { return f.write(raw) == raw.size(); })) {
            state.SkipWithError("cannot deliver into the test Maildir");
            return;
        }
    }
}

// Mails per iteration of the server benchmarks. The library benchmark treats any other count as a
// failed login.
constexpr int kMails = 1000;

// Baseline: Pop3Session used directly over the same mails, with no decoding.
void BM_BarePop3Loop(benchmark::State& state) {
    const Env e = env();
    if (!e.ok) return state.SkipWithError("test servers not started");
    for (auto _ : state) {
        // Refilling is untimed and needed on every iteration, because the previous iteration
        // deleted every mail.
        state.PauseTiming();
        fillMailbox(state, e, kMails);
        state.ResumeTiming();
        maillib::Pop3Session s;
        QList<qint64> sizes;
        const auto failed = [&](const store::StoreError& error) {
            state.SkipWithError(error.message().toUtf8().constData());
        };
        // On its first error each step marks the benchmark skipped through failed and returns, so
        // no further commands go over a broken session.
        if (auto c = s.connectToServer(e.server); !c) return failed(c.error());
        if (auto l = s.login(e.user, e.password, false); !l) return failed(l.error());
        if (auto listed = s.list(); !listed) {
            return failed(listed.error());
        } else {
            sizes = *listed;
        }
        qint64 bytes = 0;
        // POP3 message numbers start at 1 while sizes is indexed from 0, hence sizes[n - 1]. The
        // listed size is passed to retrieve along with the number.
        for (int n = 1; n <= sizes.size(); ++n) {
            auto raw = s.retrieve(n, sizes[n - 1]);
            if (!raw) return failed(raw.error());
            // DELE only marks the message. The quit below is what lets the server remove the
            // marked mails.
            if (auto d = s.deleteMessage(n); !d) return failed(d.error());
            bytes += raw->size();
        }
        (void)s.quit();
        // Any count other than kMails means mail was left over from an earlier run or delivery
        // fell short. The iteration stays timed but is reported as an error.
        if (sizes.size() != kMails) state.SkipWithError("unexpected message count");
        // Overwritten on each iteration, so the counter shows the bytes read in the last one.
        state.counters["bytes"] = double(bytes);
    }
}

// What the receive run asks of the library per mail: status, size, mail, delete; optionally the
// attachment step on the rebuilt mail text.
void receiveThroughLibrary(benchmark::State& state, bool attachmentStep) {
    const Env e = env();
    if (!e.ok) return state.SkipWithError("test servers not started");
    // One folder serves the whole benchmark; the attachment step writes into it on every
    // iteration.
    QTemporaryDir folder;
    for (auto _ : state) {
        state.PauseTiming();
        fillMailbox(state, e, kMails);
        state.ResumeTiming();
        maillib::MailLibrary lib;
        lib.NMailInitializeWinSock();
        lib.NMailSetOption(1, 8192);
        // A negative handle means the connect failed. Authentication is then not tried and count
        // is -1, which fails the check below.
        const int h = lib.NMailPop3Connect(e.server);
        const int count = h < 0 ? -1 : lib.NMailPop3Authenticate(h, e.user, e.password, 0);
        // Authenticate returns the number of mails waiting, so this also checks that exactly the
        // delivered 1000 are there.
        if (count != kMails) {
            state.SkipWithError("login or count failed");
            return;
        }
        qint64 chars = 0;
        QString subject, date, from, header, body;
        for (int n = 1; n <= count; ++n) {
            // For each number, status, size and mail are asked in this order. Each call overwrites
            // subject, date, from and header. Only a negative result from the mail fetch ends the
            // run.
            lib.NMailPop3GetMailStatus(h, n, subject, date, from, header, 0);
            lib.NMailPop3GetMailSize(h, n);
            if (lib.NMailPop3GetMail(h, n, subject, date, from, header, body, 0, 0) < 0) {
                state.SkipWithError("fetch failed");
                return;
            }
            if (attachmentStep) {
                // The attachment step gets the mail rebuilt as header, blank line, body, line
                // break and a final NUL character. It also gets the folder path ending in a slash
                // and 0.txt inside it.
                const QString text = header + QStringLiteral("\r\n") + body + QStringLiteral("\r\n") + QChar(u'\0');
                lib.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder.path() + u'/',
                                             folder.filePath(QStringLiteral("0.txt")), text, 0);
                lib.NMailAttachmentFileClose(0);
            }
            // The decoded lengths are summed and passed to DoNotOptimize, so the fetched text
            // counts as used.
            chars += subject.size() + body.size();
            lib.NMailPop3DeleteMail(h, n);
        }
        lib.NMailPop3Close(h);
        lib.NMailEndWinSock();
        benchmark::DoNotOptimize(chars);
    }
}

// The two receive benchmarks differ only in whether the attachment step runs on each fetched mail.
void BM_MailLibraryFetchAndDecode(benchmark::State& state) { receiveThroughLibrary(state, false); }
void BM_MailLibraryWithAttachmentStep(benchmark::State& state) { receiveThroughLibrary(state, true); }

// One 10 KB single-part text mail decoded by the plain road (no MIME parser) and by the parser's road, as the
// receive sets have them: range 0 ISO-2022-JP 7bit, range 1 UTF-8 base64. No server needed
// (--benchmark_filter=Decode).
QByteArray tenKilobyteMail(bool jis) {
    // The two heads differ only in the subject's charset and the body's transfer encoding. Both
    // subjects end in " 1".
    const QByteArray head = QByteArray("Message-ID: <cmp-1@tarnwick.test>\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\n"
                                       "From: yamada1@example.jp\r\nTo: tarnwick@localhost\r\nSubject: ") +
                            (jis ? "=?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?= 1" : "=?UTF-8?B?6LOH5paZ6YCB5LuY?= 1") +
                            "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" +
                            (jis ? "ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit" : "UTF-8\r\nContent-Transfer-Encoding: base64") +
                            "\r\n\r\n";
    // This line is used as UTF-8 text for the base64 variant; the ISO-2022-JP variant appends the
    // pre-encoded line below instead.
    const QString line = QStringLiteral("こんにちは、お世話になっております。資料を送ります。 line\r\n");
    QByteArray body;
    if (jis) {
        const QByteArray encoded = "\x1b$B$3$s$K$A$O!\"$*@$OC$K$J$C$F$*$j$^$9!#;qNA$rAw$j$^$9!#\x1b(B line\r\n";
        while (head.size() + body.size() < 10 * 1024) body += encoded;
    } else {
        // plain grows until the head plus its estimated base64 size (four thirds) reaches 10 KB.
        // For example, with a 340-byte head it stops once plain passes 7,425 bytes.
        QByteArray plain;
        while (head.size() + plain.size() * 4 / 3 < 10 * 1024) plain += line.toUtf8();
        const QByteArray b64 = plain.toBase64();
        // The base64 text is cut into lines of 76 characters, each ending in CRLF, with a shorter
        // last line. The estimate leaves out these line breaks, so the mail ends somewhat above 10
        // KB.
        for (qsizetype at = 0; at < b64.size(); at += 76) body += b64.mid(at, 76) + "\r\n";
    }
    return head + body;
}

void BM_DecodePlainRoad(benchmark::State& state) {
    // The bool overload of tenKilobyteMail is picked here: range 0 gives the ISO-2022-JP mail and
    // range 1 the UTF-8 base64 one.
    const store::Blob raw(tenKilobyteMail(state.range(0) == 0));
    // Checked once before timing, because a mail the plain road refuses would be timed as a cheap
    // refusal instead of a decode.
    if (!maillib::MimeDecoder::decodePlainText(raw)) state.SkipWithError("the plain road refused the mail");
    for (auto _ : state) benchmark::DoNotOptimize(maillib::MimeDecoder::decodePlainText(raw));
}
void BM_DecodeParserRoad(benchmark::State& state) {
    const store::Blob raw(tenKilobyteMail(state.range(0) == 0));
    for (auto _ : state) benchmark::DoNotOptimize(maillib::MimeDecoder::decodeWithParser(raw));
}
// Both mails get five repetitions, reported in microseconds. These two benchmarks need no server.
BENCHMARK(BM_DecodePlainRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DecodeParserRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Real time is used because most of a fetch is spent waiting on the server, not on this process's
// processor. Each repetition runs three iterations of 1000 mails.
BENCHMARK(BM_BarePop3Loop)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_MailLibraryFetchAndDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_MailLibraryWithAttachmentStep)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseRealTime();

// On Linux ru_maxrss is the peak resident size in kilobytes. A peak never goes down, so the
// differences below show how far each step raised it, not what is still held.
long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One large text mail written in pieces, so that delivering it does not itself raise the peak.
int bigMail(const Env& e, int megabytes, bool withAttachment, bool bare) {
    // Target size in bytes: 20 MB gives 20 << 20 = 20,971,520.
    const qint64 target = qint64(megabytes) << 20;
    qint64 written = 0;
    const bool ok = deliver(e, [&](QFile& f) {
        QByteArray head =
            "Message-ID: <big@tarnwick.test>\r\nFrom: a@example.jp\r\nSubject: big\r\nMIME-Version: 1.0\r\n";
        if (withAttachment)
            head +=
                "Content-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n--bb\r\nContent-Type: text/plain\r\n\r\n"
                "see attached\r\n--bb\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
                "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        else
            head += "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
        // written counts the head as well, so the target covers the whole mail.
        written += f.write(head);
        // With an attachment each line is 76 'Q' characters, which is valid base64 text. Otherwise
        // each line is a 57-byte sentence.
        const QByteArray line = withAttachment ? QByteArray(76, 'Q') + "\r\n"
                                               : "The quick brown fox jumps over the lazy dog 0123456789.\r\n";
        QByteArray block;
        // Lines are written in blocks of 1000, so the mail passes the target by less than one
        // block: 78,000 bytes with the attachment, 57,000 without.
        for (int i = 0; i < 1000; ++i) block += line;
        while (written < target) written += f.write(block);
        // The closing boundary goes after the attachment's last block.
        if (withAttachment) written += f.write("--bb--\r\n");
        return true;
    });
    if (!ok) {
        std::fprintf(stderr, "cannot deliver into the test Maildir\n");
        return 1;
    }
    // Read after delivery, so building and writing the mail are already in the baseline.
    const long before = maxRssKb();
    if (bare) {  // the POP3 session alone: what fetching costs before any decoding
        maillib::Pop3Session s;
        qint64 size = 0;
        const auto failed = [](const store::StoreError& error) {
            std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
            return 1;
        };
        if (auto c = s.connectToServer(e.server); !c) return failed(c.error());
        if (auto l = s.login(e.user, e.password, false); !l) return failed(l.error());
        // listOne(1) asks the size of mail 1 alone, and retrieve then receives that size.
        if (auto one = s.listOne(1); !one) {
            return failed(one.error());
        } else {
            size = *one;
        }
        {
            // raw lives only inside this block, but the reading taken after it still shows the
            // peak it caused.
            auto raw = s.retrieve(1, size);
            if (!raw) return failed(raw.error());
        }
        if (auto d = s.deleteMessage(1); !d) return failed(d.error());
        if (auto q = s.quit(); !q) return failed(q.error());
        const long after = maxRssKb();
        // Sizes are in units of 1,048,576 bytes. The ratio is the extra peak divided by the mail
        // size, so +50 MB for a 20 MB mail prints 2.50x.
        const double mb = size / 1048576.0;
        std::printf("bare RETR of %.1f MB: peak RSS %.1f MB -> %.1f MB (+%.1f MB = %.2fx the mail)\n", mb,
                    before / 1024.0, after / 1024.0, (after - before) / 1024.0, (after - before) / 1024.0 / mb);
        return 0;
    }
    maillib::MailLibrary lib;
    QTemporaryDir folder;
    const int h = lib.NMailPop3Connect(e.server);
    // Authentication must report exactly one mail, so the Maildir must hold nothing but the mail
    // just delivered.
    if (h < 0 || lib.NMailPop3Authenticate(h, e.user, e.password, 0) != 1) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    QString subject, date, from, header, body;
    lib.NMailPop3GetMailStatus(h, 1, subject, date, from, header, 0);
    // The size the server reports, in bytes; all the MB figures printed below are based on it.
    const int size = lib.NMailPop3GetMailSize(h, 1);
    lib.NMailPop3GetMail(h, 1, subject, date, from, header, body, 0, 0);
    // Peak after status, size and fetch, taken before the attachment step.
    const long afterFetch = maxRssKb();
    // Rebuilt the same way as in receiveThroughLibrary: header, blank line, body, line break and a
    // NUL character.
    const QString text = header + QStringLiteral("\r\n") + body + QStringLiteral("\r\n") + QChar(u'\0');
    const int status = lib.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder.path() + u'/',
                                                    folder.filePath(QStringLiteral("0.txt")), text, 0);
    const long afterAttachments = maxRssKb();
    // Deleting and closing leave the mailbox empty for the next run; both happen after every
    // reading.
    lib.NMailPop3DeleteMail(h, 1);
    lib.NMailPop3Close(h);
    const double mb = size / 1048576.0;
    std::printf("mail: %s, %.1f MB on the server (%d bytes), body %lld characters\n",
                withAttachment ? "multipart with a base64 attachment" : "plain text", mb, size,
                static_cast<long long>(body.size()));
    std::printf("peak RSS before fetching: %.1f MB\n", before / 1024.0);
    std::printf("peak RSS after status, size and mail: %.1f MB (+%.1f MB = %.2fx the mail)\n", afterFetch / 1024.0,
                (afterFetch - before) / 1024.0, (afterFetch - before) / 1024.0 / mb);
    std::printf("peak RSS after the attachment step (status %d): %.1f MB (+%.1f MB = %.2fx the mail)\n", status,
                afterAttachments / 1024.0, (afterAttachments - before) / 1024.0,
                (afterAttachments - before) / 1024.0 / mb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Env e = env();
    // Only the decoding benchmarks run without the servers.
    if (!e.ok) std::fprintf(stderr, "test servers not started: run tests/servers/start.sh DIR and source DIR/env\n");
    // --big-mail bypasses the benchmark library and needs the server. It returns 1 when the
    // environment is not set.
    if (argc >= 2 && std::strcmp(argv[1], "--big-mail") == 0) {
        if (!e.ok) return 1;
        // The size is read from the second argument with atoi. Zero, a negative value or text that
        // is not a number all give 20.
        const int mb = argc >= 3 ? std::atoi(argv[2]) : 20;
        bool attachment = false, bare = false;
        // The options are searched for from the third argument on, in any order.
        for (int i = 3; i < argc; ++i) {
            attachment = attachment || std::strcmp(argv[i], "attachment") == 0;
            bare = bare || std::strcmp(argv[i], "bare") == 0;
        }
        return bigMail(e, mb > 0 ? mb : 20, attachment, bare);
    }
    // Without --big-mail the registered benchmarks run. Those that need the server mark themselves
    // skipped when ok is false.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
