#pragma once
#include "maillib/MailLibrary.h"
#include "services/MailService.h"

namespace services {

// The mail library as the window uses it: one library for the whole run, one receive run per tab click.
class LibraryMailService : public MailService {
public:
    void start() override;
    void end() override;
    receive::ReceiveOutcome receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                    const store::ServerSettings& settings, const receive::Account& account) override;
    SendOutcome send(const store::ServerSettings& settings, const OutgoingMail& mail) override;
    void sendEach(const store::ServerSettings& settings, int count,
                  const std::function<std::optional<OutgoingMail>(int)>& prepare,
                  const std::function<void(int, const SendOutcome&)>& done) override;
    void sendsDone() override;
    void setSendAccount(const SendAccount& account) override;
    // SMTP connections the library opened so far.
    long smtpConnectionsOpened() const { return library_.smtpConnectionsOpened(); }

private:
    maillib::MailLibrary library_;
};

}  // namespace services
