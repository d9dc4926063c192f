#pragma once
#include "services/MailService.h"
#include "services/SendStep.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QObject>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace compose {

class ComposeScreen;

// "送信" of the compose screen, wired to the window: the send step runs on a worker thread so that the
// window keeps repainting; the status line shows the progress, a second click is refused meanwhile,
// and a message box of a failure waits for its OK before the next pass.
class ComposeSend : public QObject, private services::SendView {
    Q_OBJECT
public:
    struct Window {
        ComposeScreen* screen;
        QLabel* status;                                          // Label17
        QLineEdit* clock;                                        // Text27
        std::function<const store::ServerSettings&()> settings;  // vbmail.ini as read at start-up
        std::function<void()> showMainScreen;
    };
    ComposeSend(services::MailService* service, const store::ProgramFolder& folder, Window window,
                QObject* parent = nullptr);

    bool sending() const { return sending_; }
    // One click of "送信"; returns when the send has ended (the window's events run meanwhile).
    void send();
    // The same step on other fields (the reply screen's), with the same status line, clock and error box;
    // nullopt when a send is already running. Resetting the screens is the caller's.
    std::optional<services::SendReport> sendFields(const services::ComposeFields& fields);

    static QString doneText() { return QStringLiteral("送信を完了しました。"); }
    static QString busyText() { return QStringLiteral("送信中です。終わるまでお待ち下さい。"); }

signals:
    // After each send, with how it ended.
    void finished(const services::SendReport& report);

private:
    void setStatus(const QString& text) override;
    void sendError(const QString& text) override;
    QString clock() const override;
    void yieldToEvents() override {}

    services::MailService* service_;
    const store::ProgramFolder& folder_;
    Window w_;
    bool sending_ = false;
};

}  // namespace compose
