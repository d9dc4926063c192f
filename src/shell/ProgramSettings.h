#pragma once
#include "store/Settings.h"

#include <QString>

namespace shell {

// The program settings held for the whole run: the server settings of "vbmail.ini" and the account
// last confirmed in the account dialog (kept in memory whether or not it was saved to the file).
struct ProgramSettings {
    store::ServerSettings server;
    bool accountConfirmed = false;
    QString AccountId;
    QString AccountPassword;
    // The sending login, when it differs from the POP account (empty: sending logs in as the POP account).
    QString SmtpAccountId;
    QString SmtpAccountPassword;
};

}  // namespace shell
