// The send helper of the compose and reply screens, and the compose screen's window side, as the main window
// wires them.
#include "browser/EnlargedView.h"
#include "browser/MailView.h"
#include "compose/ComposeScreen.h"
#include "compose/ComposeSend.h"
#include "compose/MailtoLink.h"
#include "registries/AddressBookScreen.h"
#include "shell/MainForm.h"
#include "shell/MainScreen.h"
#include "ui/Messages.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace shell {
namespace {
const QString kLinkWhileBusy =
    QStringLiteral("受信中または送信中のため、メールのリンクを開けません。終わってからもう一度開いてください。");
constexpr int kComposeTab = 2;
}  // namespace

void MainForm::openMailLink(const QString& link) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    const compose::MailtoParse parsed = compose::parseMailto(link);
    if (!parsed.link) {
        ui::message(this, compose::mailtoRefusedText(link, parsed.reason));
        return;
    }
    if (receiving_ || composeSend_->sending()) {
        ui::message(this, kLinkWhileBusy);
        return;
    }
    // As a click on "新規作成" does: the compose screen with the address list filled.
    tabClicked(kComposeTab);
    Frame3->step().openLink(*parsed.link);
}

compose::ComposeSend* MainForm::makeComposeSend() {
    compose::ComposeSend::Window window{this, Label17, Frame5->Text27,
                                        [this]() -> const store::ServerSettings& { return settings_.server; },
                                        [this] {
                                            return services::SendAccount::chosen(
                                                settings_.accountConfirmed, settings_.AccountId,
                                                settings_.AccountPassword, settings_.SmtpAccountId,
                                                settings_.SmtpAccountPassword, store::AccountFile{folder_.accountIni()});
                                        }};
    auto* send = new compose::ComposeSend(mail_, folder_, std::move(window), this);
    connect(send, &compose::ComposeSend::finished, this, [this] {
        // An exit path that ran during the send ends the program now.
        if (endPending_) endProgram();
    });

    compose::ComposeScreen::Window screen;
    screen.sending = [send] { return send->sending(); };
    screen.send = [send](const services::ComposeFields& fields, const QStringList& recipients) {
        return send->run(fields, recipients);
    };
    screen.showMainScreen = [this] { tabs_->show(ui::ScreenState::Main); };
    screen.setStatus = [this](const QString& text) { Label17->setText(text); };
    Frame3->setWindow(std::move(screen));
    return send;
}

}  // namespace shell
