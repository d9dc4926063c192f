#include "compose/ComposeSend.h"

#include "compose/ComposeScreen.h"
#include "ui/Messages.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

namespace compose {
namespace {
const QString kSendErrorTitle = QStringLiteral("送信エラー");
}

ComposeSend::ComposeSend(services::MailService* service, const store::ProgramFolder& folder, Window window,
                         QObject* parent)
    : QObject(parent), service_(service), folder_(folder), w_(std::move(window)) {}

void ComposeSend::send() {
    if (sending_) {
        w_.status->setText(busyText());
        return;
    }
    if (!service_) return;
    sending_ = true;
    w_.screen->setSending(true);
    const services::ComposeFields fields = w_.screen->fields();
    QStringList recipients;
    if (fields.broadcast) {
        auto read = services::BroadcastRecipients(folder_, w_.screen->addressRecords());
        if (!read) {
            ui::fileError(w_.screen, read.error());
            sending_ = false;
            w_.screen->setSending(false);
            return;
        }
        recipients = *read;
    }
    w_.screen->prepareSend();
    const store::ServerSettings settings = w_.settings();

    // The library call blocks until the server conversation ends: it runs on a worker while this
    // thread goes on painting. The view's calls come back here one at a time, in the step's order.
    services::SendReport report;
    QEventLoop loop;
    QThread* worker = QThread::create([&] {
        services::SendStep step(*service_, folder_, settings, *this);
        report = step.send(fields, recipients);
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;

    if (report.ok()) {
        w_.screen->resetAfterSend();
        if (w_.showMainScreen) w_.showMainScreen();
        w_.status->setText(doneText());
    }
    // A failure keeps the screen as it was, and the step's status says how many passes failed.
    sending_ = false;
    w_.screen->setSending(false);
    emit finished(report);
}

std::optional<services::SendReport> ComposeSend::sendFields(const services::ComposeFields& fields) {
    if (sending_) {
        w_.status->setText(busyText());
        return std::nullopt;
    }
    if (!service_) return std::nullopt;
    sending_ = true;
    const store::ServerSettings settings = w_.settings();
    services::SendReport report;
    QEventLoop loop;
    QThread* worker = QThread::create([&] {
        services::SendStep step(*service_, folder_, settings, *this);
        report = step.send(fields, {});
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    sending_ = false;
    emit finished(report);
    return report;
}

// The view's calls arrive on the worker; each runs on the window's thread and returns when done there.
void ComposeSend::setStatus(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { w_.status->setText(text); }, Qt::BlockingQueuedConnection);
}

void ComposeSend::sendError(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            QMessageBox box(QMessageBox::NoIcon, kSendErrorTitle, text, QMessageBox::Ok, w_.screen);
            box.exec();
        },
        Qt::BlockingQueuedConnection);
}

QString ComposeSend::clock() const {
    QString text;
    QMetaObject::invokeMethod(
        const_cast<ComposeSend*>(this), [this, &text] { text = w_.clock->text(); }, Qt::BlockingQueuedConnection);
    return text;
}

}  // namespace compose
