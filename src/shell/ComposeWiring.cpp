// The compose screen's "送信" as the main window wires it.
#include "browser/EnlargedView.h"
#include "browser/MailView.h"
#include "compose/ComposeScreen.h"
#include "compose/ComposeSend.h"
#include "registries/AddressBookScreen.h"
#include "shell/MainForm.h"
#include "shell/MainScreen.h"

#include <QListView>
#include <QPushButton>

namespace shell {

compose::ComposeSend* MainForm::makeComposeSend() {
    compose::ComposeSend::Window window{Frame3, Label17, Frame5->Text27,
                                        [this]() -> const store::ServerSettings& { return settings_.server; },
                                        [this] { tabs_->show(ui::ScreenState::Main); }};
    auto* send = new compose::ComposeSend(mail_, folder_, std::move(window), this);
    connect(Frame3, &compose::ComposeScreen::sendClicked, send, &compose::ComposeSend::send);
    connect(send, &compose::ComposeSend::finished, this, [this] {
        // An exit path that ran during the send ends the program now.
        if (endPending_) endProgram();
    });
    return send;
}

}  // namespace shell
