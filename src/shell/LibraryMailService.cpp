/*
 * Forwards each MailService call to the single MailLibrary member. start sets up the library's
 * network layer and then its buffer-size option. end shuts that layer down. receive builds a new
 * ReceiveRun on every call and returns that run's outcome.
 */
#include "shell/LibraryMailService.h"

void LibraryMailService::start() {
    library_.NMailInitializeWinSock();
    // The option is set only after the network layer has been set up.
    library_.NMailSetOption(maillib::MailLibrary::BufferSizeOption, maillib::MailLibrary::kDefaultBufferSize);
}

void LibraryMailService::end() { library_.NMailEndWinSock(); }

receive::ReceiveOutcome LibraryMailService::receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                                    const store::ServerSettings& settings,
                                                    const receive::Account& account) {
    return receive::ReceiveRun(screen, library_, folder).ReceiveMail(settings, account);
}
