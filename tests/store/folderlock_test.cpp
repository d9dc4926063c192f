/*
 * Checks store::FolderLock, whose `acquire` returns Held, Busy or Failed. A busy lock is waited
 * for up to the given number of milliseconds. A holder that acquires again gets Held. A release
 * lets the next waiter take the lock. Two FolderLock objects in the same process exclude each
 * other just as two processes do. A killed holder frees the lock. Paths that are not plain files,
 * such as a symlink, a directory or a path with a missing parent, fail with an error message that
 * starts with the path.
 */
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using store::FolderLock;

TEST(FolderLock, OneHolderAtATimeAndTheNextOneGetsItOnRelease) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receive.lock"));
    // Two objects on one path conflict even within a single process, so the lock belongs to the
    // object, not to the process.
    FolderLock first(path), second(path);
    ASSERT_EQ(first.acquire(), FolderLock::Held);
    EXPECT_EQ(first.acquire(), FolderLock::Held) << "taking a held lock again is no conflict with itself";

    QElapsedTimer clock;
    clock.start();
    // The timeout is in milliseconds, and Busy comes only after the full wait.
    EXPECT_EQ(second.acquire(300), FolderLock::Busy);
    EXPECT_GE(clock.elapsed(), 300) << "a busy lock is waited for, not refused at once";
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_EQ(second.acquire(), FolderLock::Held);
    {
        // A third object that tried and failed goes out of scope without freeing the lock that
        // `second` holds.
        FolderLock third(path);
        EXPECT_EQ(third.acquire(50), FolderLock::Busy);
    }
    second.release();
    FolderLock fourth(path);
    EXPECT_EQ(fourth.acquire(), FolderLock::Held);
    // Releasing leaves the lock file in place.
    EXPECT_TRUE(QFile::exists(path));
}

// Another process holds the lock, then dies without letting go: the lock goes with it.
TEST(FolderLock, IsHeldAcrossProcessesAndFreedWhenItsHolderIsKilled) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receive.lock"));
    // The pipe lets the parent wait until the child really holds the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FolderLock lock(path);
        const char c = lock.acquire() == FolderLock::Held ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        // `pause` keeps the child alive and holding the lock until it is killed.
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    FolderLock lock(path);
    EXPECT_EQ(lock.acquire(200), FolderLock::Busy);

    // Freed while a waiter waits: the waiter gets it within its wait.
    const pid_t killer = ::fork();
    if (killer == 0) {
        ::usleep(300 * 1000);
        ::kill(child, SIGKILL);
        ::_exit(0);
    }
    EXPECT_EQ(lock.acquire(5000), FolderLock::Held);
    ::waitpid(killer, nullptr, 0);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FolderLock, RefusesWhatIsNoPlainFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link.lock"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.lock")));
    for (const QString& path :
         {link, dir.filePath(QStringLiteral("folder.lock")), dir.filePath(QStringLiteral("missing/receive.lock"))}) {
        FolderLock lock(path);
        EXPECT_EQ(lock.acquire(), FolderLock::Failed) << path.toStdString();
        EXPECT_TRUE(lock.error().startsWith(path)) << lock.error().toStdString();
        EXPECT_FALSE(lock.held());
    }
    // The symlink's target would exist if the link had been followed.
    EXPECT_FALSE(QFile::exists(target)) << "the link was followed";
}
