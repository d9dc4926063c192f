#pragma once
#include "store/Fd.h"

#include <QString>

namespace store {

// An exclusive lock held through a lock file (flock), so that two processes, or two runs in one
// process, never work on the same folder at once. The lock is tied to the open file: it goes away
// when the holder releases it, is destroyed, or its process ends in any way (a crash included), so a
// stale lock file never blocks anybody. The lock file itself stays (it holds nothing).
//
//   store::FolderLock lock(folder.dataFile(QStringLiteral("receive.lock")));
//   switch (lock.acquire(3000)) { case FolderLock::Held: …; case FolderLock::Busy: …; case FolderLock::Failed: … }
class FolderLock {
public:
    enum State { Held, Busy, Failed };

    explicit FolderLock(QString lockFile);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock, trying again until waitMs milliseconds have passed while another holder has it.
    // Held: taken (or already held by this object). Busy: somebody else still holds it after the wait.
    // Failed: the lock file cannot be opened (error() says why).
    State acquire(int waitMs = 0);
    void release();
    bool held() const { return fd_.ok(); }

    const QString& path() const { return path_; }
    QString error() const { return error_; }

private:
    QString path_;
    QString error_;
    Fd fd_;
};

}  // namespace store
