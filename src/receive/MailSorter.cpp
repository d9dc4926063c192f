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

constexpr qint64 kWritebackBytes = 2 * 1024 * 1024;

}  // namespace

store::Result<int> MailSorter::StoreMail(int mailbox, const store::Record& r) {
    auto it = touched_.find(mailbox);
    if (it == touched_.end()) {
        // Held open from before the first append, so every record of the run is known to go into this file.
        // Its name is looked up once per run: a file that takes the name later is caught as replaced.
        auto box = std::make_unique<store::HeldBox>(folder_.mailbox(mailbox));
        if (auto opened = box->open(); !opened) return opened.error();
        it = touched_.emplace(mailbox, Touched{std::move(box), 0}).first;
    }
    Touched& t = it->second;
    auto n = t.box->append(r, [&](int number) {
        if (beforeAppend) beforeAppend(mailbox, number, r);
    });
    if (!n) return n;
    // The disk starts on the records while the run goes on, so the flush before QUIT has less left to wait
    // for. Only a hint: the flush itself is what makes them durable.
    t.unsent += store::kMailRecord.length;
    if (t.unsent >= kWritebackBytes) {
        (void)::sync_file_range(t.box->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        t.unsent = 0;
    }
    return n;
}

store::Result<void> MailSorter::syncTouched() {
    store::Result<void> result;
    bool created = false;
    for (auto& [mailbox, t] : touched_) {
        // The records are flushed in the file written, and that file must still be the one its path names.
        if (result) {
            if (auto synced = t.box->sync(); !synced) result = synced.error();
        }
        created = created || t.box->created();
    }
    // A box file made by this run is in its folder for good only once the folder is flushed too.
    if (result && created) {
        if (auto synced = store::syncFolder(folder_.dataFolder()); !synced) result = synced.error();
    }
    touched_.clear();
    return result;
}

}  // namespace receive
