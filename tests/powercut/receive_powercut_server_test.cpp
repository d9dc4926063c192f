// Power cuts during and just after a receive run. The program folder lies on a file system that keeps only
// what was synced (powercut_fs.py: file bytes until fsync/fdatasync, folder entries until the folder is
// fsync'ed); the run is killed at a random moment or right after it ended, then the file system with it.
// Every mail that is no longer on the server must then be whole on disk: its record in a mailbox and each
// of its files (attachments, the mail saved whole) byte for byte.
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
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
            const auto m = subject.match(QString::fromLatin1(f.read(4096)));
            if (m.hasMatch()) out[m.captured(1)] += 1;
        }
        if (complete) return out;
        QThread::msleep(20);
    }
    ADD_FAILURE() << "the server's files kept moving";
    return out;
}

bool mounted(const QString& mountPoint) {
    const QString target = QStringLiteral(" ") + QFileInfo(mountPoint).canonicalFilePath() + QStringLiteral(" ");
    return QString::fromUtf8(readFile(QStringLiteral("/proc/mounts"))).contains(target);
}

void unmount(const QString& mountPoint) {
    QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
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

class ReceivePowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        ASSERT_TRUE(QFile::exists(kPython)) << "powercut tests need " << kPython.toStdString();
    }

    // A fresh disk holding a program folder (laid out before the power goes on and off, so it is durable),
    // and the mails of this round on the server.
    void prepare(Disk& s, int round, bool withTooLarge) {
        ASSERT_TRUE(s.base.isValid());
        s.state = s.base.filePath(QStringLiteral("state"));
        s.tree = s.state + QStringLiteral("/tree");
        s.mountPoint = s.base.filePath(QStringLiteral("mnt"));
        ASSERT_TRUE(QDir().mkpath(s.tree) && QDir().mkpath(s.mountPoint));
        ASSERT_TRUE(servers.prepareProgramFolder(s.tree));
        servers.clearMailbox();
        const quint32 seed = quint32(round) * 1000;
        for (int i = 0; i < 10; ++i) {
            QList<qsizetype> sizes;
            for (int j = 0; j <= i % 3; ++j) sizes << qsizetype(1000 + rng.bounded(30000));
            s.mails.push_back(mailWithFiles(QStringLiteral("pc-%1-%2").arg(round).arg(i), sizes, seed + quint32(i) * 10));
        }
        if (withTooLarge) {
            // Over the run's size limit: fetched whole into a temporary file and saved whole from there.
            SentMail whole = mailWithFiles(QStringLiteral("pc-%1-whole").arg(round), {700 * 1024}, seed + 600);
            whole.savedWhole = true;
            s.mails.push_back(whole);
        } else {
            // Past a megabyte a reply is spooled to a temporary file and its attachment written from there.
            s.mails.push_back(mailWithFiles(QStringLiteral("pc-%1-big").arg(round), {1500 * 1024}, seed + 500));
        }
        for (const SentMail& m : s.mails) {
            ASSERT_FALSE(servers.deliver(m.raw).isEmpty());
            QThread::msleep(2);
        }
    }

    // Every mail gone from the server is whole on the disk that survived the cut. Returns how many were gone.
    int checkNothingLost(const Disk& s, const QString& when) {
        const QMap<QString, int> onServer = serverSubjects(servers);
        const store::ProgramFolder folder(s.tree);
        QMap<QString, int> stored;
        for (int box = 1; box <= 10; ++box) {
            const auto records = folder.mailbox(box).readAll();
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
        const QString attachments = folder.attachmentFolder();
        int gone = 0;
        for (const SentMail& m : s.mails) {
            if (onServer.value(m.subject) > 0) continue;
            ++gone;
            EXPECT_EQ(stored.value(m.subject), 1) << m.subject.toStdString() << " left the server, its record "
                                                  << (stored.value(m.subject) ? "twice" : "lost") << " " << when.toStdString();
            if (m.savedWhole) {
                EXPECT_TRUE(hasFile(attachments, m.subject + QStringLiteral(".eml"), m.raw))
                    << m.subject.toStdString() << " left the server, the mail saved whole is not whole "
                    << when.toStdString();
                continue;
            }
            for (auto it = m.files.begin(); it != m.files.end(); ++it)
                EXPECT_TRUE(hasFile(attachments, it.key(), it.value()))
                    << it.key().toStdString() << " (" << it.value().size() << " bytes) of " << m.subject.toStdString()
                    << " left the server, the file is not whole " << when.toStdString();
        }
        return gone;
    }

    // Rounds on fresh disks: the first cut comes right after the run ended, the others at random moments.
    void rounds(int count, const QString& program, const QStringList& extraArgs, bool withTooLarge) {
        int killed = 0, afterQuit = 0;
        int runMs = 0;  // how long an uncut run took
        for (int round = 0; round < count; ++round) {
            Disk s;
            prepare(s, round, withTooLarge);
            if (HasFatalFailure()) return;
            CutFileSystem fs(s.state, s.mountPoint);
            const QString problem = fs.mount();
            ASSERT_TRUE(problem.isEmpty()) << "cannot mount the power-cut file system (FUSE; as root, with "
                                              "python3-fusepy and fuse installed): "
                                           << problem.toStdString();
            const int cutAfter = round == 0 ? -1 : int(rng.bounded(runMs + runMs / 2 + 1));
            QElapsedTimer clock;
            clock.start();
            const auto code = receiveThenCut(program, QStringList{QStringLiteral("--folder"), s.mountPoint} + extraArgs,
                                             s.mountPoint, cutAfter, fs);
            if (round == 0) {
                ASSERT_EQ(code, std::optional<int>(0)) << "an uncut run failed: " << fs.errors().toStdString();
                runMs = int(clock.elapsed());
            }
            if (!code) {
                ++killed;
                QThread::msleep(300);  // the server notices the dropped session and settles its files
            }
            const int gone = checkNothingLost(s, QStringLiteral("after a cut at %1 ms (round %2)").arg(cutAfter).arg(round));
            if (gone > 0) ++afterQuit;
            if (round == 0) {
                EXPECT_EQ(gone, int(s.mails.size())) << "the uncut run left mail on the server";
            }
            if (HasFailure()) return;
        }
        EXPECT_GT(killed, 0) << "no cut fell inside a run";
        RecordProperty("cutsInsideRun", killed);
        RecordProperty("cutsAfterDeletion", afterQuit);
    }

    TestServers servers;
    QRandomGenerator rng{QRandomGenerator::global()->generate()};
};

TEST_F(ReceivePowerCut, EveryMailThatLeftTheServerIsWholeOnDisk) {
    rounds(8, QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"), {QStringLiteral("receive")}, false);
}

// The same run with a size limit under one mail, which is then fetched and saved whole as a file.
TEST_F(ReceivePowerCut, AMailSavedWholeIsWholeOnDisk) {
    rounds(4, QStringLiteral(POWERCUT_RECEIVER), {QStringLiteral("--max-mail-size"), QStringLiteral("500000")}, true);
}

}  // namespace
