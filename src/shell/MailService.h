#pragma once
#include "receive/ReceiveRun.h"
#include "receive/ReceiveScreen.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

// What the window needs of the mail library: starting it, ending it, and one receive run.
class MailService {
public:
    virtual ~MailService() = default;
    // Start-up: initialise the network layer, then option 1 = 8192.
    virtual void start() = 0;
    // Every exit path, just before the program ends.
    virtual void end() = 0;
    virtual receive::ReceiveOutcome receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                            const store::ServerSettings& settings, const receive::Account& account) = 0;
};
