#pragma once
#include "store/Fd.h"

#include <QString>

namespace store {

// An exclusive lock held through a lock file (flock), so that two processes, or two runs in one
// process, never work on the same folder at once. The lock is tied to the open file: it goes away
// when the holder releases it, is destroyed, or its process ends in any way (a crash included), so a
// stale lock file never blocks anybody. The lock file itself stays; while the lock is held it names its holder
// (what it does, the program and its process id), so one who finds it taken can say who has it.
//
//   store::FolderLock lock(folder.dataFile(QStringLiteral("receive.lock")), QStringLiteral("import"));
//   switch (lock.acquire(3000)) { case FolderLock::Held: …; case FolderLock::Busy: …; case FolderLock::Failed: … }
class FolderLock {
public:
    enum State { Held, Busy, Failed };

    // `purpose`: what the holder does ("receive", "import"), written into the lock file while it is held.
    explicit FolderLock(QString lockFile, QString purpose = QString());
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
    // After Busy: who holds the lock, as the holder wrote it ("import (tarnwick-data, pid 1234)"); empty
    // when the holder named nobody.
    QString holder() const { return holder_; }
    // The purpose alone ("import"), empty when unknown.
    QString holderPurpose() const { return holder_.section(QStringLiteral(" ("), 0, 0); }
    // Who holds the lock of `lockFile` now, as holder() says it; empty when nobody is named.
    static QString holderOf(const QString& lockFile);

private:
    QString path_;
    QString purpose_;
    QString error_;
    QString holder_;
    bool named_ = false;
    Fd fd_;
};

}  // namespace store
