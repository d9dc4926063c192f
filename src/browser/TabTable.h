#pragma once
#include "ui/Navigator.h"

#include <QList>

#include <optional>

namespace browser {

// The screens and lists a screen state shows; every one it does not name is hidden.
enum class Screen {
    Main,          // Frame5
    RegistryList,  // List2 of the main screen, shown and hidden on its own
    MailView,      // Frame1(0)
    AddressBook,   // Frame2
    Compose,       // Frame3
    Spam,          // Frame9
    Enlarged,      // Frame6
    Reply,         // Frame8
    Search,        // the search results
};
inline constexpr Screen kAllScreens[] = {Screen::Main,    Screen::RegistryList, Screen::MailView, Screen::AddressBook,
                                         Screen::Compose, Screen::Spam,         Screen::Enlarged, Screen::Reply,
                                         Screen::Search};

// One row per screen state: what it shows, whether the tab strip shows, and the tab it highlights.
struct ScreenRow {
    ui::ScreenState state;
    QList<Screen> shown;  // in stacking order: a later screen lies over an earlier one
    bool tabStrip;
    // The tab highlighted: 0 for the box tab of CurrentBox, -1 for none (the tab strip is hidden, or, for the
    // search, which has no tab, the highlight stays where it was).
    int tab;
};

// The row of `state`.
const ScreenRow& screenRow(ui::ScreenState state);

enum class Menus { Unchanged, On, Off };

// The list a tab fills from its record file after switching screens.
enum class Fill { None, ComposeAddresses, AddressBook, SpamKeywords };

// What a tab does beyond switching screens and filling.
enum class Action {
    None,
    Receive,   // a receive run inside the click
    Settings,  // the settings launcher; nothing of the window changes
    Box,       // a mailbox or the sent history in the mail view
};

// One row per tab: a new screen is one more row.
struct TabRow {
    int tab;
    Menus menus;
    std::optional<ui::ScreenState> screen;  // none: the window stays as it is
    Fill fill;
    Action action;
};

// What a tab click may touch of the window; the main window implements it.
class TabHost : public ui::Navigator {
public:
    virtual void fill(Fill list) = 0;
    virtual void receive() = 0;
    virtual void openSettings() = 0;
    // Box 1…10 is a mailbox, 11 the sent history.
    virtual void openBox(int box) = 0;
};

// The table of the 17 tabs.
const QList<TabRow>& tabTable();
// The row of `tab` (1-based), or nullptr.
const TabRow* tabRow(int tab);
// A click on tab `tab`: menus, then the screen, then the list, then the tab's own action.
void TabStrip1Click(int tab, TabHost& host);

}  // namespace browser
