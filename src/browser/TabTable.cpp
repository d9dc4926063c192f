/*
 * Tab clicks and screen states both go through lookup tables. screenRow scans a fixed list of
 * screen states and falls back to its first row. tabTable is built once, from six fixed tabs and
 * then tabs 7 to 17, which all open a box. TabStrip1Click finds a tab's row and applies it to the
 * host in a set order: menus, then screen, then the list to fill, then the tab's own action.
 */
#include "browser/TabTable.h"

namespace browser {
namespace {

using enum Screen;
using State = ui::ScreenState;

// Tabs 7 to 17 are the boxes 1 to 11.
constexpr int kFirstBoxTab = 7, kLastBoxTab = 17;

const QList<ScreenRow>& screenTable() {
    static const QList<ScreenRow> table = {
        {State::Main, {Main, RegistryList}, true, 1},
        {State::Compose, {Compose}, true, 2},
        {State::AddressBook, {AddressBook}, true, 4},
        {State::Spam, {AddressBook, Spam}, true, 5},
        {State::MailView, {MailView}, true, 0},
        {State::Enlarged, {Enlarged}, false, -1},
        {State::Reply, {Reply}, false, -1},
        {State::Search, {Search}, true, -1},
    };
    return table;
}

// Every box tab shows the mail view; the box itself is tab − 6.
TabRow boxTab(int tab) { return {tab, Menus::On, State::MailView, Fill::None, Action::Box}; }

QList<TabRow> makeTable() {
    QList<TabRow> rows = {
        {1, Menus::Off, State::Main, Fill::None, Action::None},
        {2, Menus::Unchanged, State::Compose, Fill::ComposeAddresses, Action::None},
        {3, Menus::Off, State::Main, Fill::None, Action::Receive},
        {4, Menus::Off, State::AddressBook, Fill::AddressBook, Action::None},
        {5, Menus::Off, State::Spam, Fill::SpamKeywords, Action::None},
        {6, Menus::Unchanged, std::nullopt, Fill::None, Action::Settings},
    };
    for (int tab = kFirstBoxTab; tab <= kLastBoxTab; ++tab) rows.append(boxTab(tab));
    return rows;
}

}  // namespace

const ScreenRow& screenRow(ui::ScreenState state) {
    for (const ScreenRow& row : screenTable())
        if (row.state == state) return row;
    // A state with no row falls back to the Main row, never to null.
    return screenTable().front();
}

const QList<TabRow>& tabTable() {
    // Built on the first call only; later calls share the same rows, so pointers from tabRow stay
    // valid.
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
    // A tab outside 1 to 17, such as 0 or 18, changes nothing.
    if (!row) return;
    if (row->menus != Menus::Unchanged) host.setMenusEnabled(row->menus == Menus::On);
    // Tab 6 has no screen, so the window stays as it is.
    if (row->screen) host.show(*row->screen, tab);
    if (row->fill != Fill::None) host.fill(row->fill);
    switch (row->action) {
    case Action::Receive: host.receive(); break;
    case Action::Settings: host.openSettings(); break;
    // Tab 7 gives box 1 and tab 17 gives box 11, the sent history.
    case Action::Box: host.openBox(tab - kFirstBoxTab + 1); break;
    case Action::None: break;
    }
}

}  // namespace browser
