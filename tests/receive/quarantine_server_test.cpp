// Mail a spam keyword removes is kept in the quarantine before the server deletes it: listed, shown and
// restored through tarnwick-data, and never lost when the run is killed.
#include "store/ProgramFolder.h"
#include "store/Quarantine.h"
#include "store/Settings.h"
#include "support/RunTool.h"
#include "support/TestServers.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// The returned ToolRun's code, out and err are what every check below reads.
ToolRun quarantineTool(const QStringList& args, const QString& programDir) { return runTool(args, programDir); }

// A program folder that receives from the test server's mailbox, with the given spam keywords. It becomes the
// current directory, where the receive command finds "vbmail.ini".
void prepare(const QTemporaryDir& dir, const TestServers& servers, const QStringList& keywords) {
    QDir::setCurrent(dir.path());
    ASSERT_TRUE(servers.prepareProgramFolder(dir.path()));
    const store::ProgramFolder folder(dir.path());
    // Each keyword goes through the tool's "spam add" command and must exit 0; an empty list adds
    // nothing.
    for (const QString& k : keywords) ASSERT_EQ(quarantineTool({"spam", "add", k}, dir.path()).code, 0);
}

TEST(QuarantineEndToEnd, ASpamMailIsListedShownAndRestoredIntoMailboxTen) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    servers.clearMailbox();
    QTemporaryDir dir;
    // The keyword appears only in the decoded Subject below, so the match has to be made on the
    // decoded header.
    prepare(dir, servers, {QStringLiteral("未承諾広告")});
    const store::ProgramFolder folder(dir.path());

    // From and Subject are UTF-8 base64 encoded words and the body is ISO-2022-JP, so the list and
    // restore checks below show that both headers and the body are decoded.
    const QByteArray spam = "From: =?UTF-8?B?" + QStringLiteral("広告屋").toUtf8().toBase64() +
                            "?= <ads@example.com>\r\nSubject: =?UTF-8?B?" +
                            QStringLiteral("【未承諾広告】友人からの便り").toUtf8().toBase64() +
                            "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <q1@test>\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                            QByteArray("\x1b$B$3$s$K$A$O\x1b(B\r\n");  // こんにちは in ISO-2022-JP
    ASSERT_FALSE(servers.deliver(spam).isEmpty());
    // A plain mail without the keyword, so exactly one record reaches mailbox 10.
    ASSERT_FALSE(
        servers.deliver("From: friend@example.jp\r\nSubject: hello\r\nMessage-ID: <q2@test>\r\n\r\nhi\r\n").isEmpty());

    // Both mails leave the server: the good one for mailbox 10, the spam for the quarantine.
    ASSERT_EQ(quarantineTool({"receive"}, dir.path()).code, 0);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    ASSERT_EQ(folder.mailbox(10).wholeCount(), 1);  // only the good mail; the spam is not in a mailbox

    // One line of five tab-separated columns: the id first, then the keyword, the decoded From and
    // the decoded Subject in columns 2 to 4.
    const ToolRun list = quarantineTool({"quarantine", "list"}, dir.path());
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList cols = list.out.trimmed().split(u'\t');
    ASSERT_EQ(cols.size(), 5) << list.out.toStdString();
    EXPECT_EQ(cols[0], QStringLiteral("1"));
    EXPECT_EQ(cols[2], QStringLiteral("未承諾広告"));
    EXPECT_EQ(cols[3], QStringLiteral("広告屋 <ads@example.com>"));
    EXPECT_EQ(cols[4], QStringLiteral("【未承諾広告】友人からの便り"));

    const ToolRun show = quarantineTool({"quarantine", "show", "1"}, dir.path());
    EXPECT_EQ(show.code, 0);
    // Both sides go through Latin-1, where each byte maps to one character, so this compares the
    // exact bytes that were delivered.
    EXPECT_EQ(show.out.toLatin1(), QString::fromLatin1(spam).toLatin1());  // the raw bytes, unchanged

    // The restored mail follows the good mail as record 2, decoded like a received mail.
    const ToolRun restored = quarantineTool({"quarantine", "restore", "1"}, dir.path());
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    ASSERT_EQ(folder.mailbox(10).wholeCount(), 2);
    const store::Record r = *folder.mailbox(10).read(2).value();
    EXPECT_EQ(r.text(store::fields::Subject).trimmed(), QStringLiteral("【未承諾広告】友人からの便り"));
    EXPECT_EQ(r.text(store::fields::From).trimmed(), QStringLiteral("広告屋 <ads@example.com>"));
    EXPECT_TRUE(r.text(store::fields::Body).trimmed().startsWith(QStringLiteral("こんにちは")));
    // After the restore the list is empty, and restoring the same id again exits 2 and adds
    // nothing.
    EXPECT_EQ(quarantineTool({"quarantine", "list"}, dir.path()).out, QString());
    EXPECT_EQ(quarantineTool({"quarantine", "restore", "1"}, dir.path()).code, 2);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 2);
}

// Kills receive runs at random moments while every third mail hits a keyword: each mail is on the server,
// in mailbox 10 or in the quarantine, never lost.
TEST(QuarantineCrash, KillingTheRunNeverLosesAQuarantinedMail) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    // Every third mail, starting with crash-0, carries the keyword in its body: 30 of the 90.
    constexpr int kMails = 90;
    static const QRegularExpression subjectLine(QStringLiteral("^Subject: (crash-\\d+)\\r?$"),
                                                QRegularExpression::MultilineOption);
    // Rescans up to 50 times, 20 ms apart, while any listed file cannot be opened (the server may
    // be renaming it); the last scan is returned even if it never completed. Files without a crash
    // subject line are not counted.
    const auto onServer = [&] {
        QMap<QString, int> out;
        for (int attempt = 0; attempt < 50; ++attempt) {
            out.clear();
            bool complete = true;
            for (const QString& path : servers.messageFiles()) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly)) {
                    complete = false;
                    break;
                }
                const auto m = subjectLine.match(QString::fromLatin1(f.readAll()));
                if (m.hasMatch()) out[m.captured(1)] += 1;
            }
            if (complete) break;
            QThread::msleep(20);
        }
        return out;
    };
    QRandomGenerator rng(QRandomGenerator::global()->generate());
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
        servers.clearMailbox();
        QTemporaryDir dir;
        prepare(dir, servers, {QStringLiteral("SPAMWORD")});
        const store::ProgramFolder folder(dir.path());
        for (int i = 0; i < kMails; ++i) {
            const QByteArray s = "crash-" + QByteArray::number(i);
            const QByteArray hit = i % 3 == 0 ? "SPAMWORD " : "";
            ASSERT_FALSE(servers
                             .deliver("From: x@example.jp\r\nSubject: " + s + "\r\nMessage-ID: <q" + s + "@t>\r\n\r\n" +
                                      hit + "body of " + s + "\r\n" + QByteArray(8000, 'b') + "\r\n")
                             .isEmpty());
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
                {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
        ASSERT_TRUE(p.waitForStarted());
        // The wait lasts between 5 and 149 ms; a run still going then is killed with SIGKILL, so
        // it gets no chance to clean up.
        if (!p.waitForFinished(int(rng.bounded(5, 150)))) {
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished();
            ++killed;
            // Gives the server time to notice the dropped session and settle its files before they
            // are scanned.
            QThread::msleep(300);
        }
        // Counts each subject once per record in mailbox 10 and once per quarantine entry.
        const auto counted = [&] {
            QMap<QString, int> kept;
            const auto stored = folder.mailbox(10).readAll();
            for (const store::Record& r : stored.value()) kept[r.text(store::fields::Subject).trimmed()] += 1;
            const auto quarantined = store::Quarantine(folder.quarantineFolder()).entries();
            for (const store::Quarantine::Entry& e : quarantined.value()) kept[e.subject] += 1;
            return kept;
        };
        // Right after the kill every mail must be somewhere: on the server, in mailbox 10 or in
        // the quarantine.
        const QMap<QString, int> server = onServer(), kept = counted();
        for (int i = 0; i < kMails; ++i) {
            const QString s = QStringLiteral("crash-%1").arg(i);
            ASSERT_GE(server.value(s) + kept.value(s), 1) << s.toStdString() << " lost";
        }
        // A full run takes whatever the killed run left on the server.
        ASSERT_EQ(quarantineTool({"receive"}, dir.path()).code, 0);
        const QMap<QString, int> after = counted();
        const store::Quarantine q(folder.quarantineFolder());
        const auto entries = q.entries();
        // A subject "crash-N" gives N through mid(6); only multiples of 3 carry the keyword.
        for (const store::Quarantine::Entry& e : entries.value())
            EXPECT_EQ(e.subject.mid(6).toInt() % 3, 0) << e.subject.toStdString();  // only mails with the keyword
        for (int i = 0; i < kMails; ++i) {
            const QString s = QStringLiteral("crash-%1").arg(i);
            EXPECT_GE(after.value(s), 1) << s.toStdString();
            // After the second run every mail is kept at least once and at most twice across
            // mailbox 10 and the quarantine.
            EXPECT_LE(after.value(s), 2) << s.toStdString();
        }
    }
    EXPECT_GT(killed, 0) << "no run was killed";
}

// The same tarnwick-data binary that the shell scripts below run as "$1".
QString toolPath() { return QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"); }

// The subject doubles as the Message-ID's local part, so each mail has a distinct id.
QByteArray quarantineMail(const QByteArray& subject, const QByteArray& body) {
    return "From: x@example.jp\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject + "@t>\r\n\r\n" + body + "\r\n";
}

// Subjects of mailbox 10, of the quarantine and of the mail still on the server, counted.
QMap<QString, int> everywhere(const store::ProgramFolder& folder, const TestServers& servers) {
    QMap<QString, int> seen;
    const auto stored = folder.mailbox(10).readAll();
    for (const store::Record& r : stored.value()) seen[r.text(store::fields::Subject).trimmed()] += 1;
    const auto quarantined = store::Quarantine(folder.quarantineFolder()).entries();
    for (const store::Quarantine::Entry& e : quarantined.value()) seen[e.subject] += 1;
    // Any one-word subject counts, and only the first 4096 bytes are read, where the Subject line
    // sits in these mails; a file that cannot be opened is skipped, with no retry.
    static const QRegularExpression subjectLine(QStringLiteral("^Subject: (\\S+)\\r?$"),
                                                QRegularExpression::MultilineOption);
    for (const QString& path : servers.messageFiles()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const auto m = subjectLine.match(QString::fromLatin1(f.read(4096)));
        if (m.hasMatch()) seen[m.captured(1)] += 1;
    }
    return seen;
}

// Ids name one entry for good: restoring one id twice restores it once, and the ids of the others do not move.
TEST(QuarantineRestore, AnIdNamesOneMailForGood) {
    QTemporaryDir dir;
    const store::ProgramFolder folder(dir.path());
    // No test server prepares this folder, so the layout is made here before the quarantine is
    // used.
    ASSERT_TRUE(folder.ensureLayout());
    const store::Quarantine q(folder.quarantineFolder());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(q.add(quarantineMail("mail-" + QByteArray::number(i), "text"), QStringLiteral("k"), QString(),
                          QStringLiteral("mail-%1").arg(i))
                        .ok());
    // Restoring id 1 takes mail-1 out; the other two keep ids 2 and 3.
    ASSERT_EQ(quarantineTool({"quarantine", "restore", "1"}, dir.path()).code, 0);
    // Entry 2 is still entry 2, not the one that moved up.
    const ToolRun again = quarantineTool({"quarantine", "restore", "1"}, dir.path());
    // Exit code 2: id 1 no longer names anything, and it is not given to the entry after it.
    EXPECT_EQ(again.code, 2) << again.out.toStdString();
    // Id 3 still names mail-3 after the removal of id 1.
    ASSERT_EQ(quarantineTool({"quarantine", "restore", "3"}, dir.path()).code, 0);
    const auto box = folder.mailbox(10).readAll();
    ASSERT_EQ(box->size(), 2);
    EXPECT_EQ(box->at(0).text(store::fields::Subject).trimmed(), QStringLiteral("mail-1"));
    EXPECT_EQ(box->at(1).text(store::fields::Subject).trimmed(), QStringLiteral("mail-3"));
    const QStringList left = quarantineTool({"quarantine", "list"}, dir.path()).out.trimmed().split(u'\t');
    ASSERT_EQ(left.size(), 5);
    // The one entry left is still listed as 2, with mail-2 as its subject.
    EXPECT_EQ(left[0], QStringLiteral("2"));
    EXPECT_EQ(left[4], QStringLiteral("mail-2"));
}

// A restore stopped after its record was written but before the entry left (the note it keeps meanwhile is
// still there) does not restore the mail a second time; one stopped before its append restores it.
TEST(QuarantineRestore, ARestoreStoppedHalfWayIsFinishedNotRepeated) {
    QTemporaryDir dir;
    const store::ProgramFolder folder(dir.path());
    ASSERT_TRUE(folder.ensureLayout());
    const store::Quarantine q(folder.quarantineFolder());
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(q.add(quarantineMail("mail-" + QByteArray::number(i), "text"), QStringLiteral("k"), QString(),
                          QStringLiteral("mail-%1").arg(i))
                        .ok());
    // Entry 1: restored, then the run stopped before removing it. Entry 2 stays as it was.
    QFile keep(q.find(1).value()->path);
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    // Saves entry 1's file so it can be put back after the restore removes it.
    const QByteArray kept = keep.readAll();
    keep.close();
    // A real restore appends mail-1 to mailbox 10 and removes the entry.
    ASSERT_EQ(quarantineTool({"quarantine", "restore", "1"}, dir.path()).code, 0);
    QFile back(keep.fileName());
    // Writing the file back and leaving the note makes the folder look like a restore that stopped
    // after its append.
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    back.write(kept);
    back.close();
    QFile note(QDir(q.folder()).filePath(QStringLiteral("restore.note")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("1 0");
    note.close();

    const ToolRun r = quarantineTool({"quarantine", "restore", "1"}, dir.path());
    // The tool finishes the leftover step instead of appending again: exit 2, still one record,
    // entry 1 and the note gone.
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 1);
    EXPECT_FALSE(q.find(1).value().has_value());
    EXPECT_FALSE(note.exists());

    // A note whose append never happened: the entry stays and is restored once.
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    // Second case: this note's entry was never appended, so the restore below adds mail-2 once and
    // reports success.
    note.write("2 1");
    note.close();
    ASSERT_EQ(quarantineTool({"quarantine", "restore", "2"}, dir.path()).code, 0);
    const auto box = folder.mailbox(10).readAll();
    ASSERT_EQ(box->size(), 2);
    EXPECT_EQ(box->at(1).text(store::fields::Subject).trimmed(), QStringLiteral("mail-2"));
}

// Four restore loops over the same entries, a receive run and an import, all at once on one folder: every
// mail ends up exactly once (mailbox 10, the quarantine, the server, or the mailbox file of an import that
// gave up waiting); every restored one left the quarantine.
TEST(QuarantineRestore, RestoresAReceiveAndAnImportAtOnceKeepEveryMailExactlyOnce) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    servers.clearMailbox();
    QTemporaryDir dir;
    prepare(dir, servers, {});
    const store::ProgramFolder folder(dir.path());
    // 12 entries start in the quarantine, 100 mails on the server and 300 in the mbox file to
    // import.
    constexpr int kQuarantined = 12, kOnServer = 100, kImported = 300;
    const store::Quarantine q(folder.quarantineFolder());
    for (int i = 0; i < kQuarantined; ++i)
        ASSERT_TRUE(q.add(quarantineMail("kept-" + QByteArray::number(i), "text " + QByteArray(3000, 'k')),
                          QStringLiteral("k"), QString(), QStringLiteral("kept-%1").arg(i))
                        .ok());
    for (int i = 0; i < kOnServer; ++i)
        ASSERT_FALSE(servers.deliver(quarantineMail("recv-" + QByteArray::number(i), QByteArray(4000, 'r'))).isEmpty());

    QByteArray mbox;
    // mbox format: each message starts with a "From " line, and a blank line ends it.
    for (int i = 0; i < kImported; ++i)
        mbox += "From a@example.jp Sun Dec 13 10:00:00 2026\nSubject: imp-" + QByteArray::number(i) + "\n\nbody\n\n";
    const QString mboxPath = dir.filePath(QStringLiteral("in.mbox"));
    QFile mboxFile(mboxPath);
    ASSERT_TRUE(mboxFile.open(QIODevice::WriteOnly));
    mboxFile.write(mbox);
    mboxFile.close();

    QList<QProcess*> running;
    // The script gets "sh" as $0, the tool as $1 and the folder as $2, so paths reach the command
    // as quoted arguments; stdout is discarded.
    const auto start = [&](const QString& script) {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), toolPath(), dir.path()});
        running << p;
    };
    for (int loop = 0; loop < 4; ++loop) {
        // Each loop goes through the ids in its own order.
        QStringList ids;
        // Even loops go 1 to 12 and odd loops 12 to 1, so the loops meet on the same ids from both
        // ends.
        for (int i = 1; i <= kQuarantined; ++i) ids << QString::number(loop % 2 ? kQuarantined + 1 - i : i);
        // Restores of ids another loop already took fail; their stderr is dropped, and the final
        // "true" lets the script end with 0.
        start(QStringLiteral("for n in %1; do \"$1\" --folder \"$2\" quarantine restore $n 2>/dev/null; "
                             "done; true")
                  .arg(ids.join(u' ')));
    }
    start(QStringLiteral("\"$1\" --folder \"$2\" receive"));
    // The import is started last, so it is running.last() below.
    start(QStringLiteral("\"$1\" --folder \"$2\" import \"$2/in.mbox\""));
    int importCode = -1;
    // Waits for the processes in start order and frees each one after its wait.
    for (QProcess* p : running) {
        EXPECT_TRUE(p->waitForFinished(240000));
        if (p == running.last()) importCode = p->exitCode();
        delete p;
    }
    // An import waits for the others and gives up (4) when they keep the folder too long: all or nothing.
    EXPECT_TRUE(importCode == 0 || importCode == 4) << importCode;
    QMap<QString, int> seen = everywhere(folder, servers);
    // An import that gave up leaves its 300 mails in in.mbox, so they are counted once here.
    for (int i = 0; i < kImported; ++i) seen[QStringLiteral("imp-%1").arg(i)] += importCode == 4 ? 1 : 0;
    int lost = 0, twice = 0;
    // Counts subjects seen nowhere (lost) and subjects seen more than once (twice) across all
    // three kinds.
    for (const auto& [prefix, count] : {std::pair{QStringLiteral("kept-%1"), kQuarantined},
                                         std::pair{QStringLiteral("recv-%1"), kOnServer},
                                         std::pair{QStringLiteral("imp-%1"), kImported}}) {
        for (int i = 0; i < count; ++i) {
            const int n = seen.value(prefix.arg(i));
            lost += n == 0;
            twice += n > 1;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    // The totals must match too: mailbox 10 plus the quarantine plus the server equals all the
    // mail, with the imported mail counted only if the import succeeded.
    EXPECT_EQ(folder.mailbox(10).wholeCount() + q.count() + servers.messageFiles().size(),
              kQuarantined + kOnServer + (importCode == 0 ? kImported : 0));
    // The tool's check command must report the folder as "clean" after all this concurrent work.
    EXPECT_EQ(quarantineTool({"check"}, dir.path()).out.trimmed(), QStringLiteral("clean"));
}

// A spam mail larger than the limit is kept beside the others, never in their place; mail older than the
// limit's days goes, and the run and the list both say so.
TEST(QuarantineLimits, ABigSpamKeepsTheOthersAndEveryPruningIsReported) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    servers.clearMailbox();
    QTemporaryDir dir;
    prepare(dir, servers, {QStringLiteral("SPAMWORD")});
    const store::ProgramFolder folder(dir.path());
    const store::Quarantine q(folder.quarantineFolder());
    // An entry dated 40 days back, past the 30-day age that the pruned row below reports.
    ASSERT_TRUE(q.add(quarantineMail("ancient", "SPAMWORD"), QStringLiteral("SPAMWORD"), QString(), QStringLiteral("ancient"),
                      QDateTime::currentDateTimeUtc().addDays(-40))
                    .ok());
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(servers.deliver(quarantineMail("small-" + QByteArray::number(i), "SPAMWORD small")).isEmpty());
    // This run removes the old entry and says so on stderr with a count of 1.
    const ToolRun first = quarantineTool({"receive"}, dir.path());
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QStringLiteral("隔離していた迷惑メール 1 通を削除しました"))) << first.err.toStdString();

    QByteArray lines;
    lines.reserve(store::Quarantine::kMaxBytes + 200000);
    while (lines.size() < store::Quarantine::kMaxBytes + 100000) lines += QByteArray(76, 'b') + "\r\n";
    ASSERT_FALSE(servers.deliver(quarantineMail("big", "SPAMWORD\r\n" + lines)).isEmpty());
    ASSERT_FALSE(servers.deliver(quarantineMail("after", "fine")).isEmpty());
    const ToolRun second = quarantineTool({"receive"}, dir.path());
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    QStringList subjects;
    const auto kept = q.entries();
    for (const auto& e : kept.value()) subjects << e.subject;
    // The three small entries stay in place, and the big one is added after them.
    EXPECT_EQ(subjects, QStringList({"small-0", "small-1", "small-2", "big"}));

    const ToolRun list = quarantineTool({"quarantine", "list"}, dir.path());
    ASSERT_EQ(list.code, 0);
    // Four entry rows, then a pruned row last, with seven columns: "pruned", the reason in column
    // 3 and the subject in column 6.
    const QStringList rows = list.out.trimmed().split(u'\n');
    ASSERT_EQ(rows.size(), 5) << list.out.toStdString();
    const QStringList pruned = rows.last().split(u'\t');
    ASSERT_EQ(pruned.size(), 7) << rows.last().toStdString();
    EXPECT_EQ(pruned[0], QStringLiteral("pruned"));
    EXPECT_EQ(pruned[3], QStringLiteral("older than 30 days"));
    EXPECT_EQ(pruned[6], QStringLiteral("ancient"));

    // Without room on the disk for it, a big spam stays on the server, the run says so and goes on.
    ASSERT_FALSE(servers.deliver(quarantineMail("big2", "SPAMWORD\r\n" + lines)).isEmpty());
    ASSERT_FALSE(servers.deliver(quarantineMail("after2", "fine")).isEmpty());
    // The probe reports 10 MiB free during the third run only; nullptr afterwards puts the default
    // back.
    store::setQuarantineFreeSpaceProbe([](const QString&) { return qint64(10) * 1024 * 1024; });
    const ToolRun third = quarantineTool({"receive"}, dir.path());
    store::setQuarantineFreeSpaceProbe(nullptr);
    EXPECT_EQ(third.code, 0) << third.err.toStdString();
    EXPECT_TRUE(third.err.contains(QStringLiteral("サーバーに残しました"))) << third.err.toStdString();
    // Only big2 stays on the server; the quarantine keeps its four entries, and mailbox 10 holds
    // "after" and "after2".
    EXPECT_EQ(servers.messageFiles().size(), 1);
    EXPECT_EQ(q.count(), 4);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 2);  // "after" and "after2"
}

}  // namespace
