// Power cuts during and just after a receive run. The program folder lies on a file system that keeps only
// what was synced (powercut_fs.py: file bytes until fsync/fdatasync, folder entries until the folder is
// fsync'ed); the run is killed at a random moment or right after it ended, then the file system with it.
// Every mail that is no longer on the server must then be whole on disk: its record in a mailbox and each
// of its files (attachments, the mail saved whole) byte for byte.
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/Quarantine.h"
#include "support/RunTool.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <optional>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kFileSystem = QStringLiteral(TARNWICK_SOURCE_DIR "/tests/powercut/powercut_fs.py");

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same bytes for the same seed, so a failure can be reproduced.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) out[i] = char(gen.generate() & 0xFF);
    return out;
}

QByteArray base64Lines(const QByteArray& bytes) {
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < all.size(); i += 76) out += all.mid(i, 76) + "\r\n";
    return out;
}

// One mail put on the server and what must be on disk for it once the server has deleted it.
struct SentMail {
    QString subject;
    QMap<QString, QByteArray> files;  // attachment name → bytes
    QByteArray raw;
    bool savedWhole = false;  // too large: the whole mail is kept as "<subject>.eml"
};

SentMail mailWithFiles(const QString& subject, const QList<qsizetype>& sizes, quint32 seed) {
    SentMail m;
    m.subject = subject;
    const QByteArray s = subject.toLatin1();
    m.raw = "From: pc@example.jp\r\nSubject: " + s + "\r\nMessage-ID: <" + s +
            "@powercut>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nbody of " +
            s + "\r\n";
    for (qsizetype j = 0; j < sizes.size(); ++j) {
        const QString name = QStringLiteral("%1-%2.bin").arg(subject).arg(j);
        const QByteArray bytes = randomBytes(sizes[j], seed + quint32(j));
        m.files[name] = bytes;
        m.raw += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
                 name.toLatin1() + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(bytes);
    }
    m.raw += "--b--\r\n";
    return m;
}

// Plain text mails enough for the mailbox to be flushed during the run (every 2 MB of records) as well as
// before QUIT: `count` records of 32 KB each.
std::vector<SentMail> plainMails(const QString& prefix, int count) {
    std::vector<SentMail> mails;
    for (int i = 0; i < count; ++i) {
        SentMail m;
        m.subject = QStringLiteral("%1-%2").arg(prefix).arg(i);
        const QByteArray s = m.subject.toLatin1();
        m.raw = "From: pc@example.jp\r\nSubject: " + s + "\r\nMessage-ID: <" + s + "@powercut>\r\n\r\nbody of " + s +
                "\r\n" + QByteArray(2000, 'p') + "\r\n";
        mails.push_back(m);
    }
    return mails;
}

// A file of the folder holding exactly `bytes` under `name` or a numbered variant of it ("name(2).ext").
bool hasFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QFileInfo info(name);
    const QString pattern = info.completeBaseName() + QStringLiteral("*.") + info.suffix();
    for (const QString& candidate : QDir(folder).entryList({pattern}, QDir::Files))
        if (readFile(QDir(folder).filePath(candidate)) == bytes) return true;
    return false;
}

// The subjects of the messages on the server, read again when the server moves a file meanwhile.
QMap<QString, int> serverSubjects(const TestServers& servers) {
    static const QRegularExpression subject(QStringLiteral("^Subject: (pc-[\\w-]+)\\r?$"),
                                            QRegularExpression::MultilineOption);
    return servers.subjectsOnServer(subject);
}

bool mounted(const QString& mountPoint) {
    const QString target = QStringLiteral(" ") + QFileInfo(mountPoint).canonicalFilePath() + QStringLiteral(" ");
    return QString::fromUtf8(readFile(QStringLiteral("/proc/mounts"))).contains(target);
}

void unmount(const QString& mountPoint) {
    // fusermount comes with the fuse package; root can also detach the mount itself.
    if (QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), mountPoint}) != 0)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
}

// The file system over STATE/tree, mounted on a folder; cut() is the power cut.
class CutFileSystem {
public:
    CutFileSystem(QString state, QString mountPoint) : state_(std::move(state)), mountPoint_(std::move(mountPoint)) {}
    ~CutFileSystem() { cut(); }

    // Empty on success, else why the file system could not be mounted.
    QString mount() {
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) return QStringLiteral("/dev/fuse is missing");
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(kPython, {kFileSystem, state_, mountPoint_});
        if (!process_.waitForStarted()) return kPython + QStringLiteral(" did not start: ") + process_.errorString();
        for (int i = 0; i < 200; ++i) {
            if (mounted(mountPoint_)) return {};
            if (process_.waitForFinished(50))
                return QStringLiteral("the file system stopped (exit %1): %2")
                    .arg(process_.exitCode())
                    .arg(QString::fromUtf8(process_.readAllStandardError()));
        }
        return QStringLiteral("the file system was not mounted within 10 s: ") +
               QString::fromUtf8(process_.readAllStandardError());
    }

    // Kills the file system (whatever it had not written to STATE is gone), unmounts it and recovers STATE
    // as a machine finds it when the power comes back.
    void cut() {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished();
        }
        if (mounted(mountPoint_)) unmount(mountPoint_);
        QProcess::execute(kPython, {kFileSystem, QStringLiteral("recover"), state_});
    }

    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QString state_, mountPoint_;
    QProcess process_;
};

// Runs the receive program on the mounted folder; cuts after `cutAfterMs`, or once it ended when that is
// negative. Returns the program's exit code, or nullopt when it was killed.
std::optional<int> receiveThenCut(const QString& program, const QStringList& args, const QString& programDir,
                                  int cutAfterMs, CutFileSystem& fs) {
    QProcess p;
    p.setWorkingDirectory(programDir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted()) << program.toStdString();
    std::optional<int> code;
    if (p.waitForFinished(cutAfterMs < 0 ? 120000 : cutAfterMs)) {
        code = p.exitCode();
    } else {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    fs.cut();
    return code;
}

struct Disk {
    QTemporaryDir base;
    QString state, tree, mountPoint;
    std::vector<SentMail> mails;
};

// Subjects of the records in all ten mailboxes (a box file that does not exist holds none).
QMap<QString, int> storedSubjects(const store::ProgramFolder& folder, const QString& when) {
    QMap<QString, int> stored;
    for (int box = 1; box <= 10; ++box) {
        const store::RecordFile file = folder.mailbox(box);
        if (!QFile::exists(file.path())) continue;
        const auto records = file.readAll();
        if (!records) {
            ADD_FAILURE() << "mailbox " << box << " unreadable " << when.toStdString();
            continue;
        }
        for (const store::Record& r : *records) {
            const QString subject = r.text(store::fields::Subject).trimmed();
            EXPECT_TRUE(subject.startsWith(QStringLiteral("pc-"))) << "a record that is not whole " << when.toStdString();
            stored[subject] += 1;
        }
    }
    return stored;
}

// Each file of the mail byte for byte in the attachment folder (the mail itself when it was saved whole).
void expectFilesWhole(const store::ProgramFolder& folder, const SentMail& m, const QString& when) {
    const QString attachments = folder.attachmentFolder();
    if (m.savedWhole) {
        EXPECT_TRUE(hasFile(attachments, m.subject + QStringLiteral(".eml"), m.raw))
            << m.subject.toStdString() << ": the mail saved whole is not whole " << when.toStdString();
        return;
    }
    for (auto it = m.files.begin(); it != m.files.end(); ++it)
        EXPECT_TRUE(hasFile(attachments, it.key(), it.value()))
            << it.key().toStdString() << " (" << it.value().size() << " bytes) of " << m.subject.toStdString()
            << ": the file is not whole " << when.toStdString();
}

const QString kSpamKeyword = QStringLiteral("zzspamzz");

class ReceivePowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        ASSERT_TRUE(QFile::exists(kPython)) << "powercut tests need " << kPython.toStdString();
    }

    // A fresh disk holding a program folder, laid out before the power goes on and off (so it is durable).
    void prepareDisk(Disk& s) {
        ASSERT_TRUE(s.base.isValid());
        s.state = s.base.filePath(QStringLiteral("state"));
        s.tree = s.state + QStringLiteral("/tree");
        s.mountPoint = s.base.filePath(QStringLiteral("mnt"));
        ASSERT_TRUE(QDir().mkpath(s.tree) && QDir().mkpath(s.mountPoint));
        ASSERT_TRUE(servers.prepareProgramFolder(s.tree));
        servers.clearMailbox();
    }

    // Ten mails with one to three files, one spooled (or, withTooLarge, one saved whole) and one spam mail.
    std::vector<SentMail> roundMails(int round, bool withTooLarge) {
        std::vector<SentMail> mails;
        const quint32 seed = quint32(round) * 1000;
        for (int i = 0; i < 10; ++i) {
            QList<qsizetype> sizes;
            for (int j = 0; j <= i % 3; ++j) sizes << qsizetype(1000 + rng.bounded(30000));
            mails.push_back(mailWithFiles(QStringLiteral("pc-%1-%2").arg(round).arg(i), sizes, seed + quint32(i) * 10));
        }
        if (withTooLarge) {
            // Over the run's size limit: fetched whole into a temporary file and saved whole from there.
            SentMail whole = mailWithFiles(QStringLiteral("pc-%1-whole").arg(round), {700 * 1024}, seed + 600);
            whole.savedWhole = true;
            mails.push_back(whole);
        } else {
            // Past a megabyte a reply is spooled to a temporary file and its attachment written from there.
            mails.push_back(mailWithFiles(QStringLiteral("pc-%1-big").arg(round), {1500 * 1024}, seed + 500));
        }
        SentMail spam;
        spam.subject = QStringLiteral("pc-%1-spam").arg(round);
        spam.raw = "From: ad@example.jp\r\nSubject: " + spam.subject.toLatin1() +
                   "\r\nMessage-ID: <spam@powercut>\r\n\r\nbuy " + kSpamKeyword.toLatin1() + " now\r\n";
        mails.push_back(spam);
        return mails;
    }

    // Every mail gone from the server is whole on the disk that survived the cut: its record and files, or a
    // spam mail its quarantine entry. Returns how many were gone.
    int checkNothingLost(const Disk& s, const QString& when) {
        const QMap<QString, int> onServer = serverSubjects(servers);
        const store::ProgramFolder folder(s.tree);
        const QMap<QString, int> stored = storedSubjects(folder, when);
        const store::Quarantine quarantine(folder.quarantineFolder());
        const auto kept = quarantine.entries();
        EXPECT_TRUE(kept) << "the quarantine is unreadable " << when.toStdString();
        int gone = 0;
        for (const SentMail& m : s.mails) {
            if (onServer.value(m.subject) > 0) continue;
            ++gone;
            if (m.subject.endsWith(QStringLiteral("-spam"))) {
                EXPECT_EQ(stored.value(m.subject), 0) << m.subject.toStdString() << " stored though it is spam";
                int found = 0;
                for (int n = 0; kept && n < int(kept->size()); ++n) {
                    const auto raw = quarantine.raw(kept->at(n));
                    if (kept->at(n).subject == m.subject && raw.ok() && *raw == m.raw) ++found;
                }
                EXPECT_EQ(found, 1) << m.subject.toStdString() << " left the server, not whole in the quarantine "
                                    << when.toStdString();
                continue;
            }
            EXPECT_EQ(stored.value(m.subject), 1) << m.subject.toStdString() << " left the server, its record "
                                                  << (stored.value(m.subject) ? "twice" : "lost") << " "
                                                  << when.toStdString();
            expectFilesWhole(folder, m, when);
        }
        return gone;
    }

    // Rounds on fresh disks: `prepare` sets up the disk, the program runs on the mounted folder and is cut,
    // `check` looks at what survived. The first round is cut right after the program ended, the second a third
    // into the run; in the others the cut falls at a random moment, half of them around the end of the run.
    using Prepare = std::function<void(Disk&, int round)>;
    using Check = std::function<void(const Disk&, std::optional<int> code, const QString& when)>;
    void cutRounds(int count, const QString& program, const QStringList& args, const Prepare& prepare,
                   const Check& check) {
        int killed = 0;
        int runMs = 0;  // how long the uncut run took
        for (int round = 0; round < count; ++round) {
            Disk s;
            prepareDisk(s);
            if (HasFatalFailure()) return;
            prepare(s, round);
            if (HasFatalFailure()) return;
            CutFileSystem fs(s.state, s.mountPoint);
            const QString problem = fs.mount();
            ASSERT_TRUE(problem.isEmpty()) << "cannot mount the power-cut file system (FUSE: /dev/fuse, root, "
                                              "python3-fusepy and fuse installed): "
                                           << problem.toStdString();
            int cutAfter = -1;
            if (round > 0)
                cutAfter = round == 1  ? runMs / 3
                           : round % 2 ? int(rng.bounded(runMs / 2 + 1))
                                       : runMs * 9 / 10 + int(rng.bounded(runMs / 2 + 1));
            QElapsedTimer clock;
            clock.start();
            QStringList all = args;
            all.replaceInStrings(QStringLiteral("@MOUNT@"), s.mountPoint);
            all.replaceInStrings(QStringLiteral("@BASE@"), s.base.path());
            const auto code = receiveThenCut(program, all, s.mountPoint, cutAfter, fs);
            if (round == 0) {
                ASSERT_EQ(code, std::optional<int>(0)) << "the uncut run failed: " << fs.errors().toStdString();
            }
            // The fastest whole run sets the times: the first one is slower than the others.
            if (code == 0) runMs = round == 0 ? std::max(1, int(clock.elapsed())) : std::min(runMs, std::max(1, int(clock.elapsed())));
            if (!code) {
                ++killed;
                QThread::msleep(300);  // the server notices the dropped session and settles its files
            }
            check(s, code, QStringLiteral("after a cut at %1 ms of a %2 ms run (round %3)").arg(cutAfter).arg(runMs).arg(round));
            if (HasFailure()) return;
        }
        EXPECT_GT(killed, 0) << "no cut fell inside a run";
    }

    void receiveRounds(int count, const QString& program, const QStringList& args, bool withTooLarge) {
        int afterDeletion = 0;
        cutRounds(
            count, program, args,
            [&](Disk& s, int round) {
                ASSERT_EQ(runTool({QStringLiteral("spam"), QStringLiteral("add"), kSpamKeyword}, s.tree).code, 0);
                // Mail received before: the run makes no mailbox file (whose folder it would flush).
                store::Record old(store::kMailRecord);
                old.setText(store::fields::Subject, QStringLiteral("pc-old"));
                old.setFlag(1);
                ASSERT_TRUE(store::ProgramFolder(s.tree).mailbox(10).append(old));
                // The first run also makes the attachment folder it writes into.
                if (round == 0) {
                    ASSERT_TRUE(QDir(store::ProgramFolder(s.tree).attachmentFolder()).removeRecursively());
                }
                s.mails = roundMails(round, withTooLarge);
                for (const SentMail& m : s.mails) {
                    ASSERT_FALSE(servers.deliver(m.raw).isEmpty());
                    QThread::msleep(2);
                }
            },
            [&](const Disk& s, std::optional<int>, const QString& when) {
                const int gone = checkNothingLost(s, when);
                if (gone > 0) ++afterDeletion;
                if (when.endsWith(QStringLiteral("(round 0)"))) {
                    EXPECT_EQ(gone, int(s.mails.size())) << "the uncut run left mail on the server";
                }
            });
        RecordProperty("cutsAfterDeletion", afterDeletion);
    }

    TestServers servers;
    QRandomGenerator rng{QRandomGenerator::global()->generate()};
};

TEST_F(ReceivePowerCut, EveryMailThatLeftTheServerIsWholeOnDisk) {
    receiveRounds(8, QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
                  {QStringLiteral("--folder"), QStringLiteral("@MOUNT@"), QStringLiteral("receive")}, false);
}

// Enough mail that the mailbox is flushed while the run goes on, not only before QUIT.
TEST_F(ReceivePowerCut, AMailboxFlushedDuringTheRunLosesNothing) {
    cutRounds(
        5, QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
        {QStringLiteral("--folder"), QStringLiteral("@MOUNT@"), QStringLiteral("receive")},
        [&](Disk& s, int round) {
            s.mails = plainMails(QStringLiteral("pc-%1-many").arg(round), 150);
            for (const SentMail& m : s.mails) ASSERT_FALSE(servers.deliver(m.raw).isEmpty());
        },
        [&](const Disk& s, std::optional<int>, const QString& when) {
            const int gone = checkNothingLost(s, when);
            if (when.endsWith(QStringLiteral("(round 0)"))) {
                EXPECT_EQ(gone, int(s.mails.size())) << "the uncut run left mail on the server";
            }
        });
}

// A flush of the mailbox that fails while the run goes on (the disk reports it once, to the flush that met it)
// fails the run: no mail is deleted on the server. The next run deletes them without storing them twice.
TEST_F(ReceivePowerCut, AFlushFailingDuringTheRunLeavesEveryMailOnTheServer) {
    Disk s;
    prepareDisk(s);
    ASSERT_FALSE(HasFatalFailure());
    s.mails = plainMails(QStringLiteral("pc-flush"), 150);
    for (const SentMail& m : s.mails) ASSERT_FALSE(servers.deliver(m.raw).isEmpty());
    const QStringList args{QStringLiteral("--folder"), s.mountPoint, QStringLiteral("receive")};
    const QString program = QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data");
    {
        // The box's first flush is the one made during the run (2 MB in), the one before QUIT comes later.
        QFile fail(s.state + QStringLiteral("/fail-fsync"));
        ASSERT_TRUE(fail.open(QIODevice::WriteOnly) && fail.write("vbmdata10.data 1\n") > 0);
    }
    {
        CutFileSystem fs(s.state, s.mountPoint);
        const QString problem = fs.mount();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        EXPECT_EQ(receiveThenCut(program, args, s.mountPoint, -1, fs), std::optional<int>(2));
    }
    EXPECT_EQ(checkNothingLost(s, QStringLiteral("after a failed flush")), 0) << "mail left the server";
    EXPECT_EQ(serverSubjects(servers).size(), qsizetype(s.mails.size()));

    ASSERT_TRUE(QFile::remove(s.state + QStringLiteral("/fail-fsync")));
    CutFileSystem fs(s.state, s.mountPoint);
    ASSERT_TRUE(fs.mount().isEmpty());
    EXPECT_EQ(receiveThenCut(program, args, s.mountPoint, -1, fs), std::optional<int>(0));
    EXPECT_EQ(checkNothingLost(s, QStringLiteral("after the next run")), int(s.mails.size()));
}

// The same run with a size limit under one mail, which is then fetched and saved whole as a file.
TEST_F(ReceivePowerCut, AMailSavedWholeIsWholeOnDisk) {
    receiveRounds(4, QStringLiteral(POWERCUT_RECEIVER),
                  {QStringLiteral("--folder"), QStringLiteral("@MOUNT@"), QStringLiteral("--max-mail-size"),
                   QStringLiteral("500000")},
                  true);
}

// The first piece of a split mail leaves the server in one run, the power goes, the last piece comes in the next
// run on what survived: the piece kept on disk completes the set and its file is saved.
TEST_F(ReceivePowerCut, APieceKeptFromASplitMailSurvivesTheCut) {
    Disk s;
    prepareDisk(s);
    if (HasFatalFailure()) return;
    const QString program = QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data");
    const QStringList args{QStringLiteral("--folder"), s.mountPoint, QStringLiteral("receive")};
    for (const char* piece : {"partial-1-of-2.eml", "partial-2-of-2.eml"}) {
        SCOPED_TRACE(piece);
        ASSERT_FALSE(servers.deliver(readFile(QStringLiteral(TARNWICK_FIXTURES "/") + QLatin1String(piece))).isEmpty());
        CutFileSystem fs(s.state, s.mountPoint);
        const QString problem = fs.mount();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_EQ(receiveThenCut(program, args, s.mountPoint, -1, fs), std::optional<int>(0)) << fs.errors().toStdString();
        EXPECT_TRUE(servers.messageFiles().isEmpty()) << "the piece is still on the server";
    }
    QByteArray binary;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) binary.append(char(b));
    EXPECT_TRUE(hasFile(store::ProgramFolder(s.tree).attachmentFolder(), QStringLiteral("split.bin"), binary))
        << "the file of the split mail is lost";
}

// An import is all or nothing, and once its records are there its attachments are whole too.
TEST_F(ReceivePowerCut, AnImportKeepsItsRecordsAndFilesOrNothing) {
    std::vector<SentMail> mails;
    cutRounds(
        4, QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
        {QStringLiteral("--folder"), QStringLiteral("@MOUNT@"), QStringLiteral("import"), QStringLiteral("@BASE@/in.mbox")},
        [&](Disk& s, int round) {
            mails = roundMails(round, false);
            mails.pop_back();  // no spam: an import keeps every mail
            QByteArray mbox;
            for (const SentMail& m : mails)
                mbox += "From pc@example.jp Mon Dec 14 01:02:03 2026\n" + QByteArray(m.raw).replace("\r\n", "\n") + "\n";
            QFile f(s.base.filePath(QStringLiteral("in.mbox")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(mbox) == mbox.size());
        },
        [&](const Disk& s, std::optional<int> code, const QString& when) {
            const store::ProgramFolder folder(s.tree);
            const QMap<QString, int> stored = storedSubjects(folder, when);
            ASSERT_TRUE(stored.isEmpty() || stored.size() == qsizetype(mails.size())) << "a part of an import " << when.toStdString();
            if (code == 0) {
                EXPECT_EQ(stored.size(), qsizetype(mails.size())) << "an import that reported success is gone " << when.toStdString();
            }
            if (stored.isEmpty()) return;
            for (const SentMail& m : mails) expectFilesWhole(folder, m, when);
        });
}

// A mail restored from the quarantine is in mailbox 10 once it has left the quarantine.
TEST_F(ReceivePowerCut, ARestoredMailIsInItsMailboxOnceItLeftTheQuarantine) {
    const QString subject = QStringLiteral("pc-restored");
    cutRounds(
        4, QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
        {QStringLiteral("--folder"), QStringLiteral("@MOUNT@"), QStringLiteral("quarantine"), QStringLiteral("restore"),
         QStringLiteral("1")},
        [&](Disk& s, int) {
            // Mailbox 10 does not exist yet: the restore makes its file.
            const store::ProgramFolder folder(s.tree);
            const QByteArray raw = "From: ad@example.jp\r\nSubject: " + subject.toLatin1() + "\r\n\r\nnot spam\r\n";
            ASSERT_TRUE(store::Quarantine(folder.quarantineFolder()).add(raw, kSpamKeyword, QStringLiteral("ad@example.jp"), subject));
            ASSERT_FALSE(QFile::exists(folder.mailbox(10).path()));
        },
        [&](const Disk& s, std::optional<int> code, const QString& when) {
            const store::ProgramFolder folder(s.tree);
            const int inQuarantine = store::Quarantine(folder.quarantineFolder()).count();
            const int restored = storedSubjects(folder, when).value(subject);
            EXPECT_EQ(inQuarantine + restored, 1) << "the mail is " << (inQuarantine ? "in both places " : "lost ")
                                                  << when.toStdString();
            if (code == 0) {
                EXPECT_EQ(restored, 1) << when.toStdString();
            }
        });
}

}  // namespace
