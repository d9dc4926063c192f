#pragma once
#include <functional>
#include "receive/ReceiveScreen.h"
#include "receive/StoreMessage.h"
#include "store/ProgramFolder.h"

#include "store/RecordFile.h"

#include <map>
#include <memory>

namespace receive {

// Sorting into the ten mailboxes by exact sender text, and appending the record built for the mail.
class MailSorter {
public:
    explicit MailSorter(store::ProgramFolder folder);
    ~MailSorter();
    MailSorter(const MailSorter&) = delete;
    MailSorter& operator=(const MailSorter&) = delete;

    // The first slot 1…9 whose address equals the sender exactly, otherwise 10. An empty sender goes to 10.
    static int chooseMailbox(const ReceiveScreen& screen, const QString& sender);

    struct Stored {
        int mailbox = 0;
        int record = 0;
    };
    // The mail in hand as the view shows it; `sender` is also what sorting compares.
    struct Shown {
        QString subject, sender, date, body;
    };
    // Chooses the mailbox by the sender, raises its New counter, shows the mail, and appends `record` (built by
    // buildRecord: the view only displays, nothing is read back from it). On a failure the counter is put back.
    store::Result<Stored> SortAndStore(ReceiveScreen& screen, const Shown& mail, const store::Record& record);
    // Appends `record` to mailbox k; returns its record number.
    store::Result<int> StoreMail(int mailbox, const store::Record& record);
    // Called just before each append with the mailbox, the number the record is to get and the record.
    std::function<void(int mailbox, int record, const store::Record& r)> beforeAppend;

    // Flushes every mailbox file written since the last call to disk (and the data folder when a box file was
    // created); fails when a box's path no longer names the file its records were written to, or when any flush
    // of them during the run failed. `meanwhile`, when given, runs on this thread while the boxes are flushed on
    // the flush thread (the run flushes its journal there).
    store::Result<void> syncTouched(const std::function<void()>& meanwhile = {});

private:
    store::ProgramFolder folder_;
    // Each touched box stays open from its first append until it is flushed: every record of the run goes into
    // the file held, the flush reaches that very file, and a file moved or replaced meanwhile is noticed by
    // comparing it with its path at every append and at the flush.
    struct Touched {
        std::unique_ptr<store::HeldBox> box;
        qint64 unsent = 0;  // bytes appended since the box was last handed to the flush thread
    };
    std::map<int, Touched> touched_;
    // Flushes the held boxes on a thread of its own while the run goes on (started with the first request).
    class Flusher;
    std::unique_ptr<Flusher> flusher_;
};

}  // namespace receive
