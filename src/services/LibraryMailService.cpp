/*
 * Passes the window's MailService calls to one maillib::MailLibrary held for the whole run. start
 * and end map to its start-up and WinSock end, and each receive builds a ReceiveRun over that same
 * library. Sends go through its SMTP calls with the attachment paths joined by commas. sendsDone
 * ends the SMTP session that smtpSendEach may keep open between mails.
 */
#include "services/LibraryMailService.h"

#include "store/Cp932.h"

namespace services {

void LibraryMailService::start() { library_.startUp(); }

void LibraryMailService::end() { library_.NMailEndWinSock(); }

receive::ReceiveOutcome LibraryMailService::receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                                    const store::ServerSettings& settings,
                                                    const receive::Account& account) {
    // A new ReceiveRun for each call, sharing the one library.
    return receive::ReceiveRun(screen, library_, folder).ReceiveMail(settings, account);
}

SendOutcome LibraryMailService::send(const store::ServerSettings& settings, const OutgoingMail& mail) {
    // The library takes the attachments as one list separated by commas.
    const int code =
        library_.NMailSmtpSendMail(settings.SmtpServer, mail.to, QString(), QString(), settings.MailAddress,
                                   mail.subject, mail.body, QString(), mail.attachments.join(u','), 0);
    SendOutcome outcome{code, QString()};
    // A negative code is a failure: the library's message is read into text with a length of 8192
    // and cut at its first NUL.
    if (code < 0) {
        QString text;
        int length = 8192;
        library_.NMailGetMessage(0, text, length);
        outcome.reason = store::CutAtNul(text);
    }
    return outcome;
}

void LibraryMailService::sendEach(const store::ServerSettings& settings, int count,
                                  const std::function<std::optional<OutgoingMail>(int)>& prepare,
                                  const std::function<void(int, const SendOutcome&)>& done) {
    library_.smtpSendEach(
        settings.SmtpServer, settings.MailAddress, count,
        [&](int i) -> std::optional<maillib::MailLibrary::SmtpMail> {
            const std::optional<OutgoingMail> mail = prepare(i);
            // A pass that prepare declines reaches the library as nullopt, so nothing goes out for
            // it.
            if (!mail) return std::nullopt;
            return maillib::MailLibrary::SmtpMail{mail->to, mail->subject, mail->body, mail->attachments.join(u',')};
        },
        [&](int i, int code, const QString& text) { done(i, SendOutcome{code, code < 0 ? store::CutAtNul(text) : QString()}); });
}

void LibraryMailService::sendsDone() { library_.endSmtpSession(); }

void LibraryMailService::setSendAccount(const SendAccount& account) {
    library_.setAccount(account.user, account.password);
}

}  // namespace services
