#pragma once
#include <functional>
#include "receive/ReceiveScreen.h"
#include "store/ProgramFolder.h"

#include <QMap>

namespace receive {

inline const QString kAttachmentNotice =
    QStringLiteral("♪♪♪　添付ファイルがありましので、添付フォルダに展開しました。♪♪♪");

// Sorting into the ten mailboxes by exact sender text, and storing the mail shown in the view.
class MailSorter {
public:
    explicit MailSorter(store::ProgramFolder folder) : folder_(std::move(folder)) {}

    // The first slot 1…9 whose address equals the sender exactly, otherwise 10.
    static int chooseMailbox(const ReceiveScreen& screen, const QString& sender);

    struct Stored {
        int mailbox = 0;
        int record = 0;
    };
    // Chooses the mailbox, raises its New counter, shows the mail, adds the attachment notice when the raw
    // body mentions "attachment", and appends the record. On a failure the counter is put back.
    store::Result<Stored> SortAndStore(ReceiveScreen& screen, const QString& subject, const QString& date,
                                       const QString& sender, const QString& body);
    // Appends the mail shown in the view (subject, date, sender, body, each trimmed) to mailbox k.
    store::Result<int> StoreMail(ReceiveScreen& screen, int mailbox);
    // Called just before each append with the mailbox, the number the record is to get and the record.
    std::function<void(int mailbox, int record, const store::Record& r)> beforeAppend;

    // Flushes every mailbox file written since the last call to disk (and the data folder when a box file was
    // created); fails when a box's path no longer names the file its records were written to.
    store::Result<void> syncTouched();
    ~MailSorter();

private:
    store::ProgramFolder folder_;
    // Each touched box stays open until it is flushed, so the flush reaches the very file that was
    // written, and a file replaced or moved meanwhile is noticed by comparing it with its path.
    struct Touched {
        int fd = -1;
        QString path;
        bool created = false;  // the run made the file
        qint64 unsent = 0;     // bytes appended since the system was last told to start writing them
    };
    QMap<int, Touched> touched_;
};

}  // namespace receive
