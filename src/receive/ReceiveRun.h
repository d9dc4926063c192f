#pragma once
#include "receive/ReceiveScreen.h"
#include "store/Fd.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QMap>
#include <QString>

#include <limits>

namespace maillib {
class MailLibrary;
}

namespace receive {

// The account a run logs in with: the one last confirmed in the account dialog in this program run,
// or, when none was confirmed, the one stored in "iniIdPass.ini".
struct Account {
    bool confirmed = false;
    QString id;
    QString password;

    // The account a run uses: the one confirmed in the account dialog during this run, else the stored one.
    static Account chosen(bool confirmed, const QString& id, const QString& password, const store::AccountFile& file) {
        return confirmed ? Account{true, id, password} : Account{false, file.id(), file.password()};
    }
};

struct ReceiveOutcome {
    enum Kind {
        Normal,
        LoginError,     // the server refused the login
        StoreFailure,   // a mail could not be stored: it and the later ones stay on the server
        Unreachable,    // no connection to the server
        Busy,           // another receive run holds the data folder: nothing was done
        SessionFailed,  // the session broke off after the login (lost, refused, too slow): the mails stay on the server
        QuitFailed      // all handled, but the server did not confirm the end (QUIT): the mails stay on the server
    };
    Kind kind = Normal;
    QString finalStatus;    // what Label17 showed before it was cleared
    QMap<int, int> stored;  // mailbox → mails stored in this run
    int spam = 0;
    QString reason;  // why, for every kind but Normal
};

// The final status of a run that did not get the mail (refused, unreachable, failed).
inline const QString kStatusFailed = QStringLiteral("受信に失敗しました");

// One receive run: fetch every message, attachments, spam check, sorting, storing, deletion on the server.
class ReceiveRun {
public:
    ReceiveRun(ReceiveScreen& screen, maillib::MailLibrary& library, store::ProgramFolder folder);
    ~ReceiveRun();
    ReceiveRun(const ReceiveRun&) = delete;
    ReceiveRun& operator=(const ReceiveRun&) = delete;
    // The whole run holds the data folder's lock (store::FolderLock on ProgramFolder::receiveLockFile()), so a
    // second run, in this process or another, waits up to lockWaitMs and then gives up as Busy, touching nothing.
    // The lock is let go before the final five-second status wait, so a run started meanwhile can go ahead.
    ReceiveOutcome ReceiveMail(const store::ServerSettings& settings, const Account& account);
    void setLockWaitMs(int ms) { lockWaitMs_ = ms; }

    // The attachment step for the message in hand; may rewrite all five buffers. Returns the library's status.
    // The work file "0.txt" it writes stays until the run ends (or this object goes).
    int ExpandAttachments(QString& subject, QString& date, QString& from, QString& header, QString& body);

private:
    // What became of one mail; the run's loop acts on it in one place (counts, DELE, stop).
    struct MailResult {
        enum Step {
            AlreadyStored,  // an earlier run stored it (the journal vouches for its record): deleted unstored
            Spam,           // a keyword removed it (kept in the quarantine first): deleted
            SpamLeft,       // a keyword removed it, too large to keep beside the quarantined ones: left on the server
            Stored,         // appended to `mailbox`: deleted
            StoreFailed,    // not kept: it and the later mails stay on the server
            FetchFailed,    // not fetched: the session is lost, nothing of it may be committed
        };
        Step step = Stored;
        int mailbox = 0;
        QString reason;
    };
    struct Session;
    MailResult handleMail(Session& s, int n);
    bool settleMail(Session& s, int n, const MailResult& r, ReceiveOutcome& outcome);
    void endSession(Session& s, ReceiveOutcome& outcome);
    QString libraryMessage();

    store::Fd openWorkFile(const QString& path);
    store::Fd& workFile();
    void closeWorkFile();

    ReceiveScreen& screen_;
    maillib::MailLibrary& library_;
    store::ProgramFolder folder_;
    int lockWaitMs_ = 3000;
    store::Fd workFile_;
    QString workFilePath_;
    bool workFileTried_ = false;
    qint64 workFileSize_ = std::numeric_limits<qint64>::max();  // what the work file holds; unknown: the most
    bool partialFolderSet_ = false;                               // the library was told once this run
    // The body the attachment step was last given and its code page 932 bytes.
    QString lastBody_;
    QByteArray lastBodyBytes_;
    QByteArray expandedBody(const QString& body) const;

    void receiveLocked(const store::ServerSettings& settings, const Account& account, ReceiveOutcome& outcome);
};

}  // namespace receive
