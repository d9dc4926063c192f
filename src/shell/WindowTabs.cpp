#include "shell/WindowTabs.h"

#include "browser/MailView.h"
#include "compose/ComposeScreen.h"
#include "registries/AddressBookScreen.h"
#include "registries/SpamScreen.h"
#include "ui/Messages.h"

#include <QLineEdit>

namespace shell {

WindowTabs::WindowTabs(Screens screens, Actions actions, const store::ProgramFolder& folder, ui::ListState& state)
    : s_(screens), actions_(std::move(actions)), folder_(folder), state_(state) {}

void WindowTabs::setScreenVisible(browser::Screen screen, bool visible) {
    using S = browser::Screen;
    QWidget* w = nullptr;
    switch (screen) {
    case S::Main: w = s_.main; break;
    case S::RegistryList: w = s_.registryList; break;
    case S::MasterList: w = s_.masterList; break;
    case S::MailView: w = s_.mailView; break;
    case S::AddressBook: w = s_.addressBook; break;
    case S::Compose: w = s_.compose; break;
    case S::Spam: w = s_.spam; break;
    case S::Enlarged: w = s_.enlarged; break;
    case S::Reply: w = s_.reply; break;
    }
    if (w) w->setVisible(visible);
}

void WindowTabs::fill(browser::Fill list) {
    store::Result<int> filled = 0;
    switch (list) {
    case browser::Fill::ComposeAddresses: filled = s_.compose->fillAddresses(folder_, state_); break;
    case browser::Fill::AddressBook: filled = s_.addressBook->fillEntries(folder_, state_); break;
    case browser::Fill::SpamKeywords: filled = s_.spam->fillKeywords(folder_, state_); break;
    case browser::Fill::None: break;
    }
    if (!filled) ui::fileError(s_.main->window(), filled.error());
}

void WindowTabs::openBox(int box) {
    actions_.placeBoxBody();
    s_.addressBook->Text11->clear();
    s_.mailView->showBox(box);
}

}  // namespace shell
