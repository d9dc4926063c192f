/*
 * Carries out the tab table's requests on the main form. widget maps each browser screen to the
 * form's frame for it. show applies a state's row: it hides the screens the row leaves out, shows
 * and raises the ones it lists, sets the strip's highlight, then has the form lay itself out
 * again. Filling lists, receiving, settings and opening a box are passed on to the form and its
 * frames.
 */
#include "shell/WindowTabs.h"

#include "browser/EnlargedView.h"
#include "browser/MailView.h"
#include "browser/SearchScreen.h"
#include "compose/ComposeScreen.h"
#include "compose/ReplyScreen.h"
#include "registries/AddressBookScreen.h"
#include "registries/SpamScreen.h"
#include "shell/HiddenBoxes.h"
#include "shell/MainForm.h"
#include "shell/MainMenus.h"
#include "shell/MainScreen.h"
#include "shell/TabStrip.h"
#include "ui/HoverHelp.h"
#include "ui/Messages.h"

#include <QLineEdit>
#include <QListView>

namespace shell {

// RegistryList is List2 inside Frame5, so it can be hidden while Main (Frame5) stays visible.
// nullptr comes back only for a value the switch does not name.
QWidget* WindowTabs::widget(browser::Screen screen) const {
    using S = browser::Screen;
    switch (screen) {
    case S::Main: return form_.Frame5;
    case S::RegistryList: return form_.Frame5->List2;
    case S::MailView: return form_.Frame1_0;
    case S::AddressBook: return form_.Frame2;
    case S::Compose: return form_.Frame3;
    case S::Spam: return form_.Frame9;
    case S::Enlarged: return form_.Frame6;
    case S::Reply: return form_.Frame8;
    case S::Search: return form_.FrameSearch;
    }
    return nullptr;
}

void WindowTabs::show(ui::ScreenState state, int tab) {
    const browser::ScreenRow& row = browser::screenRow(state);
    shown_ = state;
    form_.help_->hideAll();
    // Only screens missing from the row are hidden. The listed ones are raised in row order, so
    // the last one listed ends up on top.
    for (browser::Screen s : browser::kAllScreens)
        if (!row.shown.contains(s)) widget(s)->setVisible(false);
    for (browser::Screen s : row.shown) {
        widget(s)->setVisible(true);
        widget(s)->raise();
    }
    form_.TabStrip1->setVisible(row.tabStrip);
    // Tab 0 takes the row's tab, and a row tab of 0 means the current mailbox's tab: with
    // CurrentBox 2 that is tab 8. A negative tab leaves the highlight as it was.
    if (tab == 0) tab = row.tab == 0 ? form_.state_.CurrentBox + 6 : row.tab;
    if (tab > 0) form_.TabStrip1->setSelectedIndex(tab);
    form_.layoutWindow();
}

void WindowTabs::setMenusEnabled(bool enabled) { form_.menus_->setEnabled(enabled); }

void WindowTabs::fill(browser::Fill list) {
    // Starting at 0 makes Fill::None count as success, so no error is shown for it.
    store::Result<int> filled = 0;
    switch (list) {
    case browser::Fill::ComposeAddresses: filled = form_.Frame3->fillAddresses(form_.folder_, form_.state_); break;
    case browser::Fill::AddressBook: filled = form_.Frame2->fillEntries(form_.folder_, form_.state_); break;
    case browser::Fill::SpamKeywords: filled = form_.Frame9->fillKeywords(form_.folder_, form_.state_); break;
    case browser::Fill::None: break;
    }
    if (!filled) ui::fileError(&form_, filled.error());
}

void WindowTabs::receive() { form_.receive(); }

void WindowTabs::openSettings() { form_.openSetForm(); }

void WindowTabs::openBox(int box) {
    // Text11 on the address book frame is cleared before the mail view shows the box.
    form_.Frame2->Text11->clear();
    form_.Frame1_0->showBox(box);
}

}  // namespace shell
