// The index at the edges: a box made by its first append, another writer holding the index's lock, a full disk, a
// box cut short while it is read. Each time the answer stays the plain scan's and nothing in the boxes is lost.
#include "MailBoxes.h"
#include "search/SearchIndex.h"
#include "search/SearchService.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace store;

namespace {

TEST(SearchIndexEdges, ABoxMadeByItsFirstAppendIsKeptCurrentAsItGrows) {
    IndexedFolder f;
    ASSERT_FALSE(QFileInfo::exists(f.folder.mailboxPath(7)));
    auto s = search::openSearch(f.folder);
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    // Mailbox 7 gets its first mail: the append makes the file, and the index follows it like any other append.
    addMail(f.folder, 7, QStringLiteral("初めての振り分け"), QStringLiteral("new@example.jp"),
            QStringLiteral("Wed, 16 Dec 2026 12:00:00 +0900"), QStringLiteral("見積の件"));
    search::writeIndexNotes();
    EXPECT_TRUE(indexMatches(f.folder, 7));
    EXPECT_EQ(where(s->find({QStringLiteral("振り分け")})).section(u' ', 0, 0), QStringLiteral("vbmdata7.data#1"));
    f.expectAllAsOracle(*s, "after the first append");
    addMail(f.folder, 7, QStringLiteral("二通目"), QStringLiteral("new@example.jp"),
            QStringLiteral("Thu, 17 Dec 2026 12:00:00 +0900"), QStringLiteral("山田様"));
    search::writeIndexNotes();
    EXPECT_TRUE(indexMatches(f.folder, 7));
    f.expectAllAsOracle(*s, "after the second append");
    // The next prepare indexes those two alone, and the box is answered from the index.
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    auto index = search::SearchIndex::open(f.folder.dataFile(search::SearchIndex::fileName()), false);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->state(6).indexed, 2);
    f.expectAllAsOracle(*s, "prepared");
}

// Who holds the index's write lock: a second connection of this process (as a build on a worker thread), or
// another program (as tarnwick-data building the index, or Python's sqlite3 here).
enum class Holder { ThisProcess, AnotherProcess };

// A transaction left open on the index at `path` until release().
class WriteLock {
public:
    WriteLock(Holder holder, const QString& path) {
        if (holder == Holder::ThisProcess) {
            held_ = sqlite3_open(QFile::encodeName(path).constData(), &db_) == SQLITE_OK &&
                    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            return;
        }
        // Says "locked" once it holds the lock, and lets go at the end of its input.
        python_.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sqlite3, sys\n"
                                      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                      "c.execute('BEGIN IMMEDIATE')\n"
                                      "print('locked', flush=True)\n"
                                      "sys.stdin.read()\n"
                                      "c.execute('ROLLBACK')\n"),
                       path});
        while (python_.waitForReadyRead(30000) && !python_.canReadLine()) {
        }
        held_ = python_.readLine().trimmed() == "locked";
    }
    ~WriteLock() { release(); }
    bool held() const { return held_; }
    bool release() {
        if (db_) {
            const bool ok = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db_);
            db_ = nullptr;
            return ok;
        }
        if (python_.state() == QProcess::NotRunning) return false;
        python_.closeWriteChannel();
        return python_.waitForFinished(30000) && python_.exitStatus() == QProcess::NormalExit &&
               python_.exitCode() == 0;
    }

private:
    sqlite3* db_ = nullptr;
    QProcess python_;
    bool held_ = false;
};

// Another connection holds the index's write lock (here a transaction left open; in use a build's batch or its
// closing merge, for seconds). The window deletes a mail and compacts the box, and a mail is appended to it: none
// of those waits for the lock, and the window's question whether the index is ready answers at once (no). Once
// the lock is let go, every note is written, in the order taken: the index describes the box again. Searches
// meanwhile neither wait nor miss anything.
class LockHeldElsewhere : public ::testing::TestWithParam<Holder> {};

TEST_P(LockHeldElsewhere, HoldsUpNeitherTheStoreNorTheWindowAndLosesNoNote) {
    IndexedFolder f;
    auto s = search::openSearch(f.folder);
    ASSERT_TRUE(prepared(*s));
    ASSERT_TRUE(s->ready());
    WriteLock lock(GetParam(), f.folder.dataFile(search::SearchIndex::fileName()));
    ASSERT_TRUE(lock.held());

    // Had any of these waited for the lock, it would have given up after 10 s with its note unwritten.
    ASSERT_TRUE(f.folder.mailbox(3).markDeleted(1).ok());
    ASSERT_TRUE(f.folder.mailbox(3).CompactFile().ok());
    addMail(f.folder, 3, QStringLiteral("鍵の待ちの御見積"), QStringLiteral("wait@example.jp"),
            QStringLiteral("Thu, 17 Dec 2026 08:00:00 +0900"), QStringLiteral("山田様"));
    EXPECT_FALSE(s->ready());
    EXPECT_FALSE(indexMatches(f.folder, 3));
    // Searches do not wait for the notes either: the box they describe is read instead.
    f.expectAllAsOracle(*s, "while another writer holds the lock");

    ASSERT_TRUE(lock.release());
    search::writeIndexNotes();
    EXPECT_TRUE(indexMatches(f.folder, 3));
    f.expectAllAsOracle(*s, "after the lock was let go");
    EXPECT_EQ(where(s->find({QStringLiteral("鍵の待ち")})).section(u' ', 0, 0), QStringLiteral("vbmdata3.data#3"));
    ASSERT_TRUE(prepared(*s));  // the appended mail alone
    EXPECT_TRUE(s->ready());
}

INSTANTIATE_TEST_SUITE_P(SearchIndexEdges, LockHeldElsewhere,
                         ::testing::Values(Holder::ThisProcess, Holder::AnotherProcess), [](const auto& info) {
                             return info.param == Holder::ThisProcess ? "ThisProcess" : "AnotherProcess";
                         });

// Files of this process may not grow past `bytes` while it lives: to what is written then, the disk is full.
struct DiskFull {
    rlimit saved{};
    explicit DiskFull(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tight = saved;
        tight.rlim_cur = bytes;
        std::signal(SIGXFSZ, SIG_IGN);  // a refused write is an error, not the end of the process
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~DiskFull() { ::setrlimit(RLIMIT_FSIZE, &saved); }
};

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray allBoxes(const ProgramFolder& folder) {
    QByteArray all;
    for (const search::Box& box : search::allBoxes()) all += contents(folder.dataFile(box.name)) + '|';
    return all;
}

TEST(SearchIndexEdges, OnAFullDiskTheAnswerStaysRightTheUserIsToldAndTheIndexIsKept) {
    IndexedFolder f;
    const QByteArray boxes = allBoxes(f.folder);
    const QString root = f.folder.root();
    {
        // No room for an index at all: the window's prepare fails with the reason, tarnwick-data says so, and
        // both answer from the boxes.
        DiskFull full(0);
        auto s = search::openSearch(f.folder);
        EXPECT_FALSE(s->prepare(nullptr));
        EXPECT_FALSE(s->lastError().isEmpty());
        f.expectAllAsOracle(*s, "no room for the index");
        const ToolRun r = runTool({QStringLiteral("search"), QStringLiteral("見積")}, root);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.count(u'\n'), 3);
        EXPECT_TRUE(r.err.contains(QStringLiteral("search index"))) << r.err.toStdString();
    }
    EXPECT_EQ(allBoxes(f.folder), boxes);

    // An index made, then the disk fills up: the index already there is neither thrown away nor trusted
    // beyond what it matches.
    {
        auto s = search::openSearch(f.folder);
        ASSERT_TRUE(prepared(*s)) << s->lastError().toStdString();
    }
    const QString db = f.folder.dataFile(search::SearchIndex::fileName());
    const qint64 size = QFileInfo(db).size();
    ASSERT_GT(size, 0);
    addMail(f.folder, 3, QStringLiteral("満杯の日の御見積"), QStringLiteral("full@example.jp"),
            QStringLiteral("Thu, 17 Dec 2026 08:00:00 +0900"), QStringLiteral("山田様"));
    {
        DiskFull full(0);
        search::writeIndexNotes();  // the note of that append may find no room either
        auto s = search::openSearch(f.folder);
        EXPECT_FALSE(s->prepare(nullptr));
        EXPECT_FALSE(s->lastError().isEmpty());
        f.expectAllAsOracle(*s, "disk full with an index");
        EXPECT_EQ(where(s->find({QStringLiteral("満杯")})).section(u' ', 0, 0), QStringLiteral("vbmdata3.data#4"));
    }
    EXPECT_TRUE(QFileInfo::exists(db));
    EXPECT_GE(QFileInfo(db).size(), size);
    // Room again: the index is brought up to date, not made anew.
    auto s = search::openSearch(f.folder);
    ASSERT_TRUE(prepared(*s)) << s->lastError().toStdString();
    EXPECT_TRUE(s->ready());
    f.expectAllAsOracle(*s, "room again");
}

// Cuts the last record of mailbox 3 off in place, as another program compacting it would.
void cutLastRecord(const ProgramFolder& folder) {
    const QString path = folder.mailboxPath(3);
    const qint64 size = QFileInfo(path).size();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd < 0) return;
    if (size >= kMailRecord.length) {
        [[maybe_unused]] const int r = ::ftruncate(fd, size - kMailRecord.length);
    }
    ::close(fd);
}

// Runs `body` in a child process: whether it ended by itself with exit code 0 (a fault such as SIGBUS kills it).
bool survives(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SearchIndexEdges, ABoxCutShortInPlaceWhileTheIndexReadsItIsNoCrash) {
    IndexedFolder f;
    for (int i = 0; i < 20; ++i)
        addMail(f.folder, 3, QStringLiteral("見積の続き%1").arg(i), QStringLiteral("more@example.jp"),
                QStringLiteral("Thu, 17 Dec 2026 08:%1:00 +0900").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("山田様"));
    // At each report of the build's progress another program cuts the box's last record off: the build reads
    // what is left, and the answer is the plain scan's of the box as it is now.
    EXPECT_TRUE(survives([&] {
        auto s = search::openSearch(f.folder);
        (void)s->prepare([&](qint64, qint64) { cutLastRecord(f.folder); });
        for (const QString& term : {QStringLiteral("見積"), QStringLiteral("見積の続き")}) {
            const QStringList terms{term};
            if (where(s->find(terms)) != oracle(f.folder, terms)) return 1;
        }
        return QFileInfo(f.folder.mailboxPath(3)).size() < 20 * kMailRecord.length ? 0 : 2;
    }));
}

}  // namespace
