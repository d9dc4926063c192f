#include "receive/MailSorter.h"

#include "receive/SpamFilter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace receive {

using Box = ReceiveScreen::Box;

int MailSorter::chooseMailbox(const ReceiveScreen& screen, const QString& sender) {
    for (int slot = 1; slot <= 9; ++slot)
        if (screen.sortAddress(slot) == sender) return slot;
    return 10;
}

store::Result<MailSorter::Stored> MailSorter::SortAndStore(ReceiveScreen& screen, const QString& subject,
                                                           const QString& date, const QString& sender,
                                                           const QString& body) {
    const int k = chooseMailbox(screen, sender);
    const QString oldCounter = screen.newCounter(k);
    bool numeric = false;
    const int count = oldCounter.trimmed().toInt(&numeric);
    screen.setNewCounter(k, QString::number((numeric ? count : 0) + 1));

    screen.setText(Box::Text7, subject);
    screen.setText(Box::Text8, sender);
    screen.setText(Box::Text9, date);
    screen.setText(Box::rtfEd, body);
    if (screen.text(Box::Text28).contains(QStringLiteral("attachment")))
        screen.setText(Box::rtfEd, body + QStringLiteral("\r\n") + kAttachmentNotice);
    screen.setText(Box::Text28, QString());
    screen.setText(Box::Text29, QString::number(screen.listRowCount()));

    auto stored = StoreMail(screen, k);
    if (!stored) {
        screen.setNewCounter(k, oldCounter);  // the mail is not in the box: do not announce it
        return stored.error();
    }
    return Stored{k, *stored};
}

store::Result<int> MailSorter::StoreMail(ReceiveScreen& screen, int mailbox) {
    store::Record r(store::kMailRecord);
    r.setText("Subject", trimSpaces(screen.text(Box::Text7)));
    r.setText("Date", trimSpaces(screen.text(Box::Text9)));
    r.setText("From", trimSpaces(screen.text(Box::Text8)));
    r.setText("Body", trimSpaces(screen.text(Box::rtfEd)));
    const store::RecordFile file = folder_.mailbox(mailbox);
    auto n = file.append(r);
    if (n && !touched_.contains(mailbox)) {
        const int fd = ::open(QFile::encodeName(file.path()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return store::StoreError{file.path(), store::systemReason(errno)};
        touched_.insert(mailbox, fd);
    }
    return n;
}

store::Result<void> MailSorter::syncTouched() {
    store::Result<void> result;
    for (auto it = touched_.begin(); it != touched_.end(); ++it) {
        if (result && ::fdatasync(it.value()) != 0)
            result = store::StoreError{folder_.mailboxPath(it.key()), store::systemReason(errno)};
        ::close(it.value());
    }
    touched_.clear();
    return result;
}

MailSorter::~MailSorter() {
    for (int fd : touched_) ::close(fd);
}

}  // namespace receive
