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
                                        [this] {
                                            // The main screen, the selected tab unchanged.
                                            Frame5->setVisible(true);
                                            Frame1_0->setVisible(false);
                                            Frame2->setVisible(false);
                                            Frame3->setVisible(false);
                                            Frame5->List2->setVisible(true);
                                            Frame6->setVisible(false);
                                        }};
    auto* send = new compose::ComposeSend(mail_, folder_, std::move(window), this);
    connect(Frame3, &compose::ComposeScreen::sendClicked, send, &compose::ComposeSend::send);
    connect(send, &compose::ComposeSend::finished, this, [this] {
        // An exit path that ran during the send ends the program now.
        if (endPending_) endProgram();
    });
    return send;
}

}  // namespace shell
