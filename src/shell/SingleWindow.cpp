#include "shell/SingleWindow.h"

#include "ui/Messages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace shell {
namespace {
const QString kAlreadyRunning =
    QStringLiteral("このフォルダのTarnwickは既に起動しています。\n起動中のウィンドウをお使いください。\nフォルダ: %1");
const QString kLinkNotHandedOver = QStringLiteral("\nメールのリンクを起動中のウィンドウに渡せませんでした。");
constexpr int kWaitMs = 1000;
// A local socket's path holds at most 107 bytes on Linux; leave room.
constexpr qsizetype kMaxSocketPath = 100;
// A link is one line; more than this is no link.
constexpr qsizetype kMaxLinkBytes = 1 << 20;
constexpr int kIdleMs = 10000;  // a sender that says nothing for this long is dropped
const QByteArray kTaken = "ok\n";
}  // namespace

QString windowLockFile(const store::ProgramFolder& folder) { return folder.root() + QStringLiteral("/tarnwick.lock"); }

QString linkSocketPath(const store::ProgramFolder& folder) {
    const QString beside = folder.root() + QStringLiteral("/tarnwick.sock");
    if (QFile::encodeName(beside).size() <= kMaxSocketPath) return beside;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(dir)) dir = QDir::tempPath();
    const QByteArray id = QCryptographicHash::hash(folder.root().toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return dir + QStringLiteral("/tarnwick-%1-%2.sock").arg(::getuid()).arg(QString::fromLatin1(id));
}

bool handOverLink(const store::ProgramFolder& folder, const QString& link, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(linkSocketPath(folder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray line = link.toUtf8();
    line.replace('\n', ' ');
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        answer += socket.readAll();
    }
    return answer.startsWith(kTaken);
}

std::unique_ptr<store::FolderLock> claimProgramFolder(const store::ProgramFolder& folder, const QString& link) {
    auto lock = std::make_unique<store::FolderLock>(windowLockFile(folder));
    // A link goes to a running window at once; the wait is for a window that is just closing.
    store::FolderLock::State state = lock->acquire(link.isEmpty() ? kWaitMs : 0);
    if (state == store::FolderLock::Busy && !link.isEmpty()) {
        if (handOverLink(folder, link)) return nullptr;
        state = lock->acquire(kWaitMs);
    }
    if (state == store::FolderLock::Busy) {
        ui::message(nullptr, kAlreadyRunning.arg(folder.root()) + (link.isEmpty() ? QString() : kLinkNotHandedOver));
        return nullptr;
    }
    return lock;
}

LinkReceiver::LinkReceiver(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    // Only this user may hand links over (the socket of the temporary folder is shared ground).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LinkReceiver::takeConnection);
}

LinkReceiver::~LinkReceiver() = default;

bool LinkReceiver::listen(const store::ProgramFolder& folder) {
    const QString path = linkSocketPath(folder);
    // The window lock is held: a socket found there is left by a window that has ended.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

QString LinkReceiver::error() const { return server_->errorString(); }

void LinkReceiver::takeConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(kIdleMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("taken").toBool()) return;
            QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
            const qsizetype end = buffered.indexOf('\n');
            if (end < 0) {
                if (buffered.size() > kMaxLinkBytes) socket->abort();
                else socket->setProperty("buffer", buffered);
                return;
            }
            socket->setProperty("taken", true);
            socket->write(kTaken);
            socket->flush();
            socket->disconnectFromServer();
            // The window may ask the user about the link: the sender has its answer already.
            const QString link = QString::fromUtf8(buffered.left(end));
            QTimer::singleShot(0, this, [this, link] { emit linkReceived(link); });
        });
    }
}

}  // namespace shell
