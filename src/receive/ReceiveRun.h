#pragma once
#include "receive/ReceiveScreen.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QMap>
#include <QString>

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
};

struct ReceiveOutcome {
    enum Kind { Normal, LoginError, StoreFailure, Unreachable };
    Kind kind = Normal;
    QString finalStatus;          // what Label17 showed before it was cleared
    QMap<int, int> stored;        // mailbox → mails stored in this run
    int spam = 0;
    QString reason;               // for Unreachable / StoreFailure / LoginError
};

// One receive run: fetch every message, attachments, spam check, sorting, storing, deletion on the server.
class ReceiveRun {
public:
    ReceiveRun(ReceiveScreen& screen, maillib::MailLibrary& library, store::ProgramFolder folder);
    ReceiveOutcome ReceiveMail(const store::ServerSettings& settings, const Account& account);

    // The attachment step for the message in hand; may rewrite all five buffers. Returns the library's status.
    int ExpandAttachments(QString& subject, QString& date, QString& from, QString& header, QString& body);

private:
    static int openWorkFile(const QString& path);

    ReceiveScreen& screen_;
    maillib::MailLibrary& library_;
    store::ProgramFolder folder_;
};

}  // namespace receive
