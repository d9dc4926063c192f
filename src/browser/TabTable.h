#pragma once
#include <QList>

namespace browser {

// The screens and lists a tab shows or hides.
enum class Screen {
    Main,          // Frame5
    RegistryList,  // List2 of the main screen, shown and hidden on its own
    MasterList,    // List1
    MailView,      // Frame1(0)
    AddressBook,   // Frame2
    Compose,       // Frame3
    Spam,          // Frame9
    Enlarged,      // Frame6
    Reply,         // Frame8
};

enum class Menus { Unchanged, On, Off };

// The list a tab fills from its record file after switching screens.
enum class Fill { None, ComposeAddresses, AddressBook, SpamKeywords };

// What a tab does beyond showing, hiding and filling.
enum class Action {
    None,
    Receive,              // a receive run inside the click
    SpamOverAddressBook,  // the spam screen placed over the address book screen
    Settings,             // the settings launcher; nothing of the window changes
    Box,                  // a mailbox or the sent history in the mail view
};

// One row per tab: a new screen is one more row.
struct TabRow {
    int tab;
    Menus menus;
    QList<Screen> shown;
    QList<Screen> hidden;
    Fill fill;
    Action action;
};

// What a tab click may touch of the window; the main window implements it.
class TabHost {
public:
    virtual ~TabHost() = default;
    virtual void setMenusEnabled(bool enabled) = 0;
    virtual void setScreenVisible(Screen screen, bool visible) = 0;
    virtual void fill(Fill list) = 0;
    virtual void receive() = 0;
    virtual void placeSpamScreen() = 0;
    virtual void openSettings() = 0;
    // Box 1…10 is a mailbox, 11 the sent history.
    virtual void openBox(int box) = 0;
};

// The table of the 17 tabs.
const QList<TabRow>& tabTable();
// The row of `tab` (1-based), or nullptr.
const TabRow* tabRow(int tab);
// A click on tab `tab`: menus, then the screens, then the list, then the tab's own action.
void TabStrip1Click(int tab, TabHost& host);

}  // namespace browser
