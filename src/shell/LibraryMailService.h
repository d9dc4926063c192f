#pragma once
#include "maillib/MailLibrary.h"
#include "shell/MailService.h"

// The mail library as the window uses it: one library for the whole run, one receive run per tab click.
class LibraryMailService : public MailService {
public:
    void start() override;
    void end() override;
    receive::ReceiveOutcome receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                    const store::ServerSettings& settings, const receive::Account& account) override;

private:
    maillib::MailLibrary library_;
};
