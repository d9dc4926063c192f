#include "compose/ComposeSend.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

namespace compose {
namespace {

const QString kSendErrorTitle = QStringLiteral("送信エラー");

// The library as the send step sees it, noting the recipients whose mail the server took.
class DeliveryNotes : public services::MailService {
public:
    explicit DeliveryNotes(services::MailService& inner) : inner_(inner) {}
    void start() override { inner_.start(); }
    void end() override { inner_.end(); }
    receive::ReceiveOutcome receive(receive::ReceiveScreen& screen, const store::ProgramFolder& folder,
                                    const store::ServerSettings& settings, const receive::Account& account) override {
        return inner_.receive(screen, folder, settings, account);
    }
    services::SendOutcome send(const store::ServerSettings& settings, const services::OutgoingMail& mail) override {
        services::SendOutcome outcome = inner_.send(settings, mail);
        if (outcome.ok()) delivered << mail.to;
        return outcome;
    }
    void sendEach(const store::ServerSettings& settings, int count,
                  const std::function<std::optional<services::OutgoingMail>(int)>& prepare,
                  const std::function<void(int, const services::SendOutcome&)>& done) override {
        QStringList to(count);
        inner_.sendEach(
            settings, count,
            [&](int i) {
                std::optional<services::OutgoingMail> mail = prepare(i);
                if (mail) to[i] = mail->to;
                return mail;
            },
            [&](int i, const services::SendOutcome& outcome) {
                if (outcome.ok()) delivered << to[i];
                done(i, outcome);
            });
    }
    void sendsDone() override { inner_.sendsDone(); }

    QStringList delivered;

private:
    services::MailService& inner_;
};

// The recipients of the passes that did not go out, in order; an address listed twice counts per pass.
QStringList undelivered(const QStringList& passes, QStringList delivered) {
    QStringList missing;
    for (const QString& to : passes)
        if (!delivered.removeOne(to)) missing << to;
    return missing;
}

}  // namespace

ComposeSend::ComposeSend(services::MailService* service, const store::ProgramFolder& folder, Window window,
                         QObject* parent)
    : QObject(parent), service_(service), folder_(folder), w_(std::move(window)) {}

std::optional<SendResult> ComposeSend::run(const services::ComposeFields& fields, const QStringList& recipients) {
    if (sending_) {
        w_.status->setText(busyText());
        return std::nullopt;
    }
    if (!service_) return std::nullopt;
    sending_ = true;
    const store::ServerSettings settings = w_.settings();
    // The account as the settings hold it at this click, for every pass of a broadcast.
    service_->setSendAccount(w_.account ? w_.account() : services::SendAccount{});
    const QStringList passes = fields.broadcast ? recipients : QStringList{fields.to};

    // The library call blocks until the server conversation ends: it runs on a worker while this
    // thread goes on painting. The view's calls come back here one at a time, in the step's order.
    SendResult result;
    DeliveryNotes notes(*service_);
    setClockText(w_.clock ? w_.clock->text() : QString());
    QMetaObject::Connection clockWatch;
    if (w_.clock) clockWatch = connect(w_.clock, &QLineEdit::textChanged, this, &ComposeSend::setClockText);
    QEventLoop loop;
    QThread* worker = QThread::create([&] {
        services::SendStep step(notes, folder_, settings, *this);
        result.report = step.send(fields, recipients);
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    disconnect(clockWatch);
    result.undelivered = undelivered(passes, notes.delivered);

    sending_ = false;
    emit finished(result.report);
    return result;
}

std::optional<services::SendReport> ComposeSend::sendFields(const services::ComposeFields& fields) {
    services::ComposeFields single = fields;
    single.broadcast = false;
    const std::optional<SendResult> result = run(single, {});
    if (!result) return std::nullopt;
    return result->report;
}

// The view's calls arrive on the worker; each runs on the window's thread and returns when done there.
// The status needs no answer: it is queued behind what the window has still to do, in order, and the pass goes on.
void ComposeSend::setStatus(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { w_.status->setText(text); }, Qt::QueuedConnection);
}

void ComposeSend::sendError(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            QMessageBox box(QMessageBox::NoIcon, kSendErrorTitle, text, QMessageBox::Ok, w_.boxParent);
            box.exec();
        },
        Qt::BlockingQueuedConnection);
}

void ComposeSend::setClockText(const QString& text) {
    const QMutexLocker lock(&clockMutex_);
    clockText_ = text;
}

QString ComposeSend::clock() const {
    const QMutexLocker lock(&clockMutex_);
    return clockText_;
}

}  // namespace compose
