#pragma once
#include "receive/ReceiveRun.h"
#include "receive/ReceiveScreen.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace services {

// One mail to send, as a screen hands it over.
struct OutgoingMail {
    QString to, subject, body;
    QStringList attachments;  // full paths
};

// The outcome of one send: 0 when the server took the mail, else the library's code and the server's text.
struct SendOutcome {
    int code = 0;
    QString reason;
    bool ok() const { return code >= 0; }
};

// The account a send logs in with when the server offers a login (SMTP AUTH); an empty user: no login.
struct SendAccount {
    QString user, password;

    // The separate sending account when it names a user, else the POP account (as mail programs do).
    static SendAccount of(const QString& popId, const QString& popPassword, const QString& smtpId,
                          const QString& smtpPassword) {
        return smtpId.isEmpty() ? SendAccount{popId, popPassword} : SendAccount{smtpId, smtpPassword};
    }
    // What the account dialog confirmed in this program run, else what "iniIdPass.ini" keeps.
    static SendAccount chosen(bool confirmed, const QString& popId, const QString& popPassword, const QString& smtpId,
                              const QString& smtpPassword, const store::AccountFile& file) {
        if (confirmed) return of(popId, popPassword, smtpId, smtpPassword);
        return of(file.id(), file.password(), file.smtpId(), file.smtpPassword());
    }
};

// What the screens need of the mail library: starting it, ending it, one receive run, one send.
// UI-free, so the screens' steps are tested with a fake.
class MailService {
public:
    virtual ~MailService() = default;
    // Start-up: initialise the network layer, then option 1 = 8192.
    virtual void start() = 0;
    // Every exit path, just before the program ends.
    virtual void end() = 0;
    virtual receive::ReceiveOutcome receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                            const store::ServerSettings& settings, const receive::Account& account) = 0;
    // Sends `mail` through the SMTP server of `settings`, from its mail address.
    virtual SendOutcome send(const store::ServerSettings& settings, const OutgoingMail& mail) = 0;
    // The passes of one click: `prepare(i)` is called for each pass in order just before its mail goes out
    // (nullopt: nothing goes out for it), `done(i, outcome)` once it has ended. A service may have several
    // passes in flight at once (their outcomes then come in the order the server answers); this one sends
    // them one after the other.
    virtual void sendEach(const store::ServerSettings& settings, int count,
                          const std::function<std::optional<OutgoingMail>(int)>& prepare,
                          const std::function<void(int, const SendOutcome&)>& done) {
        for (int i = 0; i < count; ++i)
            if (const std::optional<OutgoingMail> mail = prepare(i)) done(i, send(settings, *mail));
    }
    // After the last mail of a click: a service that kept its connection for the next mail closes it.
    virtual void sendsDone() {}
    // The account the following sends log in with; set before each send or broadcast.
    virtual void setSendAccount(const SendAccount& account) { (void)account; }
};

}  // namespace services
