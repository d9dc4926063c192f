#pragma once
#include "browser/TabTable.h"
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QWidget>

#include <functional>

namespace browser {
class MailView;
}
namespace compose {
class ComposeScreen;
}
namespace registries {
class AddressBookScreen;
class SpamScreen;
}  // namespace registries

namespace shell {

// What a tab click does to the main window: the screens it shows and hides, the lists it fills, and
// the window's part of the tabs' own actions. The rules themselves are the tab table's.
class WindowTabs : public browser::TabHost {
public:
    struct Screens {
        QWidget* main;
        QWidget* registryList;
        QWidget* masterList;
        browser::MailView* mailView;
        registries::AddressBookScreen* addressBook;
        compose::ComposeScreen* compose;
        registries::SpamScreen* spam;
        QWidget* enlarged;
        QWidget* reply;
    };
    struct Actions {
        std::function<void(bool)> setMenusEnabled;
        std::function<void()> receive;
        std::function<void()> openSettings;
        std::function<void()> placeSpamScreen;
        std::function<void()> placeBoxBody;  // the body pane as a box tab places it
    };
    WindowTabs(Screens screens, Actions actions, const store::ProgramFolder& folder, ui::ListState& state);

    void setMenusEnabled(bool enabled) override { actions_.setMenusEnabled(enabled); }
    void setScreenVisible(browser::Screen screen, bool visible) override;
    void fill(browser::Fill list) override;
    void receive() override { actions_.receive(); }
    void placeSpamScreen() override { actions_.placeSpamScreen(); }
    void openSettings() override { actions_.openSettings(); }
    void openBox(int box) override;

private:
    Screens s_;
    Actions actions_;
    const store::ProgramFolder& folder_;
    ui::ListState& state_;
};

}  // namespace shell
