#pragma once
#include "services/MailService.h"
#include "store/RecordFile.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

// The mail library as a send sees it: records each mail, refuses the addresses it is told to refuse.
// The window calls it from its send worker, so what it records is guarded.
class SendRecorder : public services::MailService {
public:
    void start() override {}
    void end() override {}
    receive::ReceiveOutcome receive(receive::ReceiveScreen&, const store::ProgramFolder&, const store::ServerSettings&,
                                    const receive::Account&) override {
        return {};
    }
    services::SendOutcome send(const store::ServerSettings& settings, const services::OutgoingMail& mail) override {
        if (during) during();
        QMutexLocker lock(&mutex);
        sent.append(mail);
        servers.append(settings.SmtpServer);
        // What the history holds when the mail goes out: its own record must be there already.
        historyAtSend.append(history ? history->wholeCount() : -1);
        if (refuse.contains(mail.to))
            return {-1, QStringLiteral("550 5.1.1 <%1>: Recipient address rejected").arg(mail.to)};
        return {0, QString()};
    }
    QMutex mutex;
    QList<services::OutgoingMail> sent;
    QStringList servers;
    QList<int> historyAtSend;
    QStringList refuse;
    const store::RecordFile* history = nullptr;
    std::function<void()> during;  // runs on the sending thread before each mail
};
