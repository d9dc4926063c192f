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
#include "ui/Navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

namespace shell {
namespace {
// The enlarged view's "戻る" and the main screen's note Label14 write their help into the compose screen's help line.
const QString kBackHelp = QStringLiteral("他のアプリケーションからコピーしてきた内容を本文欄に貼付できます｡");
const QString kStopHelp = QStringLiteral("送信を中止します。");

}  // namespace

// The parts of the window the mail view's actions reach: the navigator, the reply screen, the enlarged view
// and the address book. The screens are made after the mail view, so they are looked up when used.
class WindowMailParts : public browser::MailWindow {
public:
    explicit WindowMailParts(MainForm& form) : f_(form) {}
    ui::Navigator& navigator() override { return *f_.tabs_; }
    void fillReply(const QString& to, const QString& subject, const QString& body) override {
        f_.Frame8->fill(to, subject, body);
    }
    void fillEnlarged(const browser::ShownMail& mail) override { f_.Frame6->showMail(mail); }
    bool fillAddressBook() override {
        auto filled = f_.Frame2->fillEntries(f_.folder_, f_.state_);
        if (!filled) ui::fileError(&f_, filled.error());
        return filled.ok();
    }
    void setAddressBookEntry(const QString& address, const QString& name) override {
        f_.Frame2->Text11->setText(address);
        f_.Frame2->Text11->setCursorPosition(0);
        if (!name.isEmpty()) f_.Frame2->Text6->setText(name);
    }

private:
    MainForm& f_;
};

std::unique_ptr<browser::MailWindow> MainForm::makeMailWindow() { return std::make_unique<WindowMailParts>(*this); }

void MainForm::wireMailActions() {
    connect(Frame6->Command1, &QPushButton::clicked, this, [this] { Frame1_0->actions().leaveEnlarged(); });
    help_->add(Frame6->Command1, Frame3->Text14, kBackHelp);
    help_->add(Frame5->Label14, Frame3->Text14, kStopHelp);

    compose::ReplyScreen::Window reply;
    reply.setMenusEnabled = [this](bool on) { tabs_->setMenusEnabled(on); };
    reply.showMainScreen = [this] { tabs_->show(ui::ScreenState::Main); };
    reply.send = [this](const services::ComposeFields& fields) { return composeSend_->sendFields(fields); };
    reply.resetCompose = [this] { Frame3->resetAfterSend(); };
    reply.setStatus = [this](const QString& text) { Label17->setText(text); };
    Frame8->setWindow(std::move(reply));

    Frame2->editEntries(folder_, state_);
    Frame2->addHelp(*help_);
}

}  // namespace shell
