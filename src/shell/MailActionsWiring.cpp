// The mail view's actions, the enlarged view, the reply screen and the address book as the main window wires them.
#include "browser/EnlargedView.h"
#include "browser/MailView.h"
#include "compose/ComposeScreen.h"
#include "compose/ComposeSend.h"
#include "compose/ReplyScreen.h"
#include "registries/AddressBookScreen.h"
#include "shell/MainForm.h"
#include "shell/MainMenus.h"
#include "shell/MainScreen.h"
#include "shell/TabStrip.h"
#include "ui/HoverHelp.h"
#include "ui/Messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

namespace shell {
namespace {
// The enlarged view's "戻る" writes its help into the compose screen's help line, which shows it next time.
const QString kBackHelp = QStringLiteral("他のアプリケーションからコピーしてきた内容を本文欄に貼付できます｡");
}  // namespace

void MainForm::wireMailActions() {
    browser::MailView::Window window;
    window.setMenusEnabled = [this](bool on) { menus_->setEnabled(on); };
    window.setScreenVisible = [this](browser::Screen screen, bool visible) {
        tabs_->setScreenVisible(screen, visible);
    };
    window.setTabStripVisible = [this](bool visible) { TabStrip1->setVisible(visible); };
    window.moveToTopLeft = [this](browser::Screen screen) {
        if (screen == browser::Screen::Reply) {
            Frame8->setGeometry(0, 0, central_->width(), central_->height());
            Frame8->raise();
        } else if (screen == browser::Screen::Enlarged) {
            Frame6->move(0, 0);
            Frame6->raise();
        }
    };
    window.fillReply = [this](const QString& to, const QString& subject, const QString& body) {
        Frame8->fill(to, subject, body);
    };
    window.fillEnlarged = [this](const browser::ShownMail& mail) { Frame6->showMail(mail); };
    window.fillAddressBook = [this] {
        auto filled = Frame2->fillEntries(folder_, state_);
        if (!filled) ui::fileError(this, filled.error());
        return filled.ok();
    };
    window.setAddressBookEntry = [this](const QString& address, const QString& name) {
        Frame2->Text11->setText(address);
        Frame2->Text11->setCursorPosition(0);
        if (!name.isEmpty()) Frame2->Text6->setText(name);
    };
    Frame1_0->setWindow(std::move(window));
    connect(Frame6->Command1, &QPushButton::clicked, this, [this] { Frame1_0->actions().leaveEnlarged(); });
    help_->add(Frame6->Command1, Frame3->Text14, kBackHelp);

    compose::ReplyScreen::Window reply;
    reply.setMenusEnabled = [this](bool on) { menus_->setEnabled(on); };
    reply.showMainScreen = [this] {
        TabStrip1->setVisible(true);
        Frame8->setVisible(false);
        Frame5->setVisible(true);
        Frame1_0->setVisible(false);
        Frame2->setVisible(false);
        Frame3->setVisible(false);
        Frame5->List2->setVisible(true);
        Frame6->setVisible(false);
    };
    reply.send = [this](const services::ComposeFields& fields) { return composeSend_->sendFields(fields); };
    reply.resetCompose = [this] { Frame3->resetAfterSend(); };
    reply.setStatus = [this](const QString& text) { Label17->setText(text); };
    Frame8->setWindow(std::move(reply));

    Frame2->editEntries(folder_, state_);
    Frame2->addHelp(*help_);
}

}  // namespace shell
