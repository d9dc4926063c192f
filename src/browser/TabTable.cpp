#include "browser/TabTable.h"

namespace browser {
namespace {

using enum Screen;

// Every box tab shows the mail view and hides the other screens; the box itself is tab − 6.
TabRow boxTab(int tab) {
    return {tab, Menus::On, {MailView}, {AddressBook, Spam, Compose, Main, RegistryList}, Fill::None, Action::Box};
}

QList<TabRow> makeTable() {
    QList<TabRow> rows = {
        {1, Menus::Off, {Main, RegistryList}, {MailView, AddressBook, Compose, Spam}, Fill::None, Action::None},
        {2,
         Menus::Unchanged,
         {Compose},
         {AddressBook, MailView, Main, RegistryList, Spam},
         Fill::ComposeAddresses,
         Action::None},
        {3,
         Menus::Off,
         {Main, RegistryList},
         {MasterList, MailView, AddressBook, Spam, Compose},
         Fill::None,
         Action::Receive},
        {4,
         Menus::Off,
         {AddressBook},
         {MasterList, MailView, Main, Compose, RegistryList, Spam},
         Fill::AddressBook,
         Action::None},
        {5,
         Menus::Off,
         {AddressBook, Spam},
         {MasterList, MailView, Main, Compose, Enlarged, Reply, RegistryList},
         Fill::SpamKeywords,
         Action::SpamOverAddressBook},
        {6, Menus::Unchanged, {}, {}, Fill::None, Action::Settings},
    };
    for (int tab = 7; tab <= 17; ++tab) rows.append(boxTab(tab));
    return rows;
}

}  // namespace

const QList<TabRow>& tabTable() {
    static const QList<TabRow> table = makeTable();
    return table;
}

const TabRow* tabRow(int tab) {
    for (const TabRow& row : tabTable())
        if (row.tab == tab) return &row;
    return nullptr;
}

void TabStrip1Click(int tab, TabHost& host) {
    const TabRow* row = tabRow(tab);
    if (!row) return;
    if (row->menus != Menus::Unchanged) host.setMenusEnabled(row->menus == Menus::On);
    for (Screen s : row->shown) host.setScreenVisible(s, true);
    for (Screen s : row->hidden) host.setScreenVisible(s, false);
    if (row->action == Action::SpamOverAddressBook) host.placeSpamScreen();
    if (row->fill != Fill::None) host.fill(row->fill);
    switch (row->action) {
    case Action::Receive: host.receive(); break;
    case Action::Settings: host.openSettings(); break;
    case Action::Box: host.openBox(tab - 6); break;
    case Action::None:
    case Action::SpamOverAddressBook: break;
    }
}

}  // namespace browser
