#pragma once
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"

#include <QObject>

#include <memory>

class QLocalServer;

namespace shell {

// One window per program folder: two windows on one data folder would each take the same append
// positions. Returns the lock to keep for the window's life, or nullptr when another window already runs on
// this folder: a start with a mailto: link hands the link to that window (handOverLink); a start without one,
// or one whose link could not be handed over, tells the user. A folder that cannot hold a lock file is not
// refused.
std::unique_ptr<store::FolderLock> claimProgramFolder(const store::ProgramFolder& folder,
                                                      const QString& link = QString());

// The lock file of the window, in the program folder.
QString windowLockFile(const store::ProgramFolder& folder);

// Where the window of a folder takes links from later starts: "tarnwick.sock" in the program folder, or, when
// that path is too long for a local socket, a name made from the folder in $XDG_RUNTIME_DIR (else the
// temporary folder).
QString linkSocketPath(const store::ProgramFolder& folder);

// Gives a link to the window running on `folder`; true once that window has said it took it.
bool handOverLink(const store::ProgramFolder& folder, const QString& link, int timeoutMs = 5000);

// The window's side: takes the links later starts hand over. Listen only while holding the window lock.
class LinkReceiver : public QObject {
    Q_OBJECT
public:
    explicit LinkReceiver(QObject* parent = nullptr);
    ~LinkReceiver() override;
    // Starts taking links for `folder` (a socket left by a window that ended without closing it is replaced);
    // false when the socket cannot be made (the reason in error()).
    bool listen(const store::ProgramFolder& folder);
    QString error() const;

signals:
    // A link handed over, after its sender was answered.
    void linkReceived(const QString& link);

private:
    void takeConnection();
    QLocalServer* server_;
};

}  // namespace shell
