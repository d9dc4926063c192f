#pragma once
#include "compose/ComposeStep.h"
#include "services/MailService.h"
#include "services/SendStep.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QObject>

#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace compose {

// Runs the send step off the window's thread, for the compose and the reply screen alike: the window keeps
// repainting and taking input while the library call blocks; the status line shows the progress, a second
// send is refused meanwhile, and a message box of a failure waits for its OK before the next pass.
class ComposeSend : public QObject, private services::SendView {
    Q_OBJECT
public:
    struct Window {
        QWidget* boxParent;                                      // of the error boxes
        QLabel* status;                                          // Label17
        QLineEdit* clock;                                        // Text27
        std::function<const store::ServerSettings&()> settings;  // vbmail.ini as read at start-up
        std::function<services::SendAccount()> account;           // the login of the settings, when sending asks
    };
    ComposeSend(services::MailService* service, const store::ProgramFolder& folder, Window window,
                QObject* parent = nullptr);

    bool sending() const { return sending_; }
    // One send of these fields (to `recipients` when the fields broadcast); returns when it has ended, the
    // window's events running meanwhile. nullopt when a send already runs (the status says so) or there is
    // no mail library. Resetting the screens is the caller's.
    std::optional<SendResult> run(const services::ComposeFields& fields, const QStringList& recipients);
    // The same for a screen that needs only the report (the reply screen's single recipient).
    std::optional<services::SendReport> sendFields(const services::ComposeFields& fields);

    static QString busyText() { return ComposeStep::kBusyText; }

signals:
    // After each send, with how it ended.
    void finished(const services::SendReport& report);

private:
    void setStatus(const QString& text) override;
    void sendError(const QString& text) override;
    QString clock() const override;
    void setClockText(const QString& text);
    void yieldToEvents() override {}

    services::MailService* service_;
    const store::ProgramFolder& folder_;
    Window w_;
    bool sending_ = false;
    // The clock's text as the window shows it, kept up to date by the window's thread while a send runs, so
    // that a pass reads it without waiting behind everything the window has still to do.
    mutable QMutex clockMutex_;
    QString clockText_;
};

}  // namespace compose
