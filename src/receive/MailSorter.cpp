#include "receive/MailSorter.h"
#include "store/Cp932.h"


#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace receive {

using Box = ReceiveScreen::Box;

int MailSorter::chooseMailbox(const ReceiveScreen& screen, const QString& sender) {
    // A slot nobody registered holds the empty text: a mail without a sender belongs to none of them.
    if (sender.isEmpty()) return 10;
    for (int slot = 1; slot <= 9; ++slot)
        if (screen.sortAddress(slot) == sender) return slot;
    return 10;
}

store::Result<MailSorter::Stored> MailSorter::SortAndStore(ReceiveScreen& screen, const Shown& mail,
                                                           const store::Record& record) {
    const int k = chooseMailbox(screen, mail.sender);
    const QString oldCounter = screen.newCounter(k);
    bool numeric = false;
    const int count = oldCounter.trimmed().toInt(&numeric);
    screen.setNewCounter(k, QString::number((numeric ? count : 0) + 1));

    screen.setText(Box::Text7, mail.subject);
    screen.setText(Box::Text8, mail.sender);
    screen.setText(Box::Text9, mail.date);
    screen.setText(Box::rtfEd, mail.body);
    screen.setText(Box::Text28, QString());
    screen.setText(Box::Text29, QString::number(screen.listRowCount()));

    auto stored = StoreMail(k, record);
    if (!stored) {
        screen.setNewCounter(k, oldCounter);  // the mail is not in the box: do not announce it
        return stored.error();
    }
    return Stored{k, *stored};
}

namespace {

bool sameFile(int fd, const QString& path) {
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

constexpr qint64 kWritebackBytes = 2 * 1024 * 1024;

const QString kReplaced = QStringLiteral("受信中にファイルが移動されたか置き換えられました");

}  // namespace

store::Result<int> MailSorter::StoreMail(int mailbox, const store::Record& r) {
    if (!touched_.contains(mailbox)) {
        // Held open from before the first append, so every record of the run is known to go into this file.
        // Its name is looked up once per run: a file that takes the name later is caught as replaced below.
        const QString boxPath = folder_.mailboxPath(mailbox);
        const QByteArray path = QFile::encodeName(boxPath);
        struct stat st {};
        const bool existed = ::lstat(path.constData(), &st) == 0;
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return store::StoreError{boxPath, store::systemReason(errno)};
        touched_.insert(mailbox, Touched{fd, boxPath, !existed});
    }
    const store::RecordFile file(touched_[mailbox].path, store::kMailRecord);
    if (beforeAppend) beforeAppend(mailbox, file.wholeCount() + 1, r);
    auto n = file.append(r);
    if (!n) return n;
    // Records written earlier in this run went into the file held open; if another one now has its name,
    // they are no longer in the box and their mails must stay on the server.
    Touched& t = touched_[mailbox];
    if (!sameFile(t.fd, file.path())) return store::StoreError{file.path(), kReplaced};
    // The disk starts on the records while the run goes on, so the flush before QUIT has less left to wait
    // for. Only a hint: the flush itself is what makes them durable.
    t.unsent += store::kMailRecord.length;
    if (t.unsent >= kWritebackBytes) {
        (void)::sync_file_range(t.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        t.unsent = 0;
    }
    return n;
}

store::Result<void> MailSorter::syncTouched() {
    store::Result<void> result;
    bool created = false;
    for (auto it = touched_.begin(); it != touched_.end(); ++it) {
        const Touched& t = it.value();
        // The records are flushed in the file written, and that file must still be the one its path names.
        if (result && ::fdatasync(t.fd) != 0) result = store::StoreError{t.path, store::systemReason(errno)};
        if (result && !sameFile(t.fd, t.path)) result = store::StoreError{t.path, kReplaced};
        created = created || t.created;
        ::close(t.fd);
    }
    // A box file made by this run is in its folder for good only once the folder is flushed too.
    if (result && created) {
        if (auto synced = store::syncFolder(folder_.dataFolder()); !synced) result = synced.error();
    }
    touched_.clear();
    return result;
}

MailSorter::~MailSorter() {
    for (const Touched& t : touched_) ::close(t.fd);
}

}  // namespace receive
