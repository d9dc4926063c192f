// The search box beside the menus and the search screen as the main window wires them.
#include "browser/MailView.h"
#include "browser/SearchScreen.h"
#include "browser/TabTable.h"
#include "compose/ComposeSend.h"
#include "search/SearchService.h"
#include "shell/MainForm.h"
#include "shell/MainMenus.h"
#include "shell/TabStrip.h"
#include "shell/WindowTabs.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QTreeView>

namespace shell {
namespace {

// Tabs 7 to 17 show boxes 1 to 11.
constexpr int kFirstBoxTab = 7;
// A mailbox whose registry entry has no name has an empty tab; the result list still names it.
const QString kUnnamedBox = QStringLiteral("ボックス%1");

}  // namespace

void MainForm::wireSearch() {
    // The window's own writes (receiving, deleting, sending) keep the index current as they happen.
    search::keepIndexCurrent();
    browser::SearchScreen::Window window;
    window.boxName = [this](int box) {
        const QString caption = TabStrip1->tabText(box + kFirstBoxTab - 1).trimmed();
        return caption.isEmpty() ? kUnnamedBox.arg(box) : caption;
    };
    window.showScreen = [this] {
        // A receive run uses the view boxes as working storage, a send the library: no screen may switch.
        if (receiving_ || composeSend_->sending()) return false;
        tabs_->show(ui::ScreenState::Search);
        tabs_->setMenusEnabled(false);
        return true;
    };
    window.openMail = [this](int box, int n) { return openFoundMail(box, n); };
    FrameSearch = new browser::SearchScreen(folder_, search::openSearch(folder_), std::move(window), central_);
    FrameSearch->setVisible(false);
    // Beside the menus: the same place on every screen.
    menuBar()->setCornerWidget(FrameSearch->SearchBar, Qt::TopRightCorner);
    FrameSearch->SearchBar->setVisible(true);
}

bool MainForm::openFoundMail(int box, int n) {
    if (receiving_ || composeSend_->sending()) return false;
    // Exactly what a click on the box's tab does, then the row of the mail, as a click on it would.
    TabStrip1->setSelectedIndex(box + kFirstBoxTab - 1);
    browser::TabStrip1Click(box + kFirstBoxTab - 1, *tabs_);
    QTreeView* list = Frame1_0->MailListView;
    const QModelIndex row = list->model()->index(n - 1, 0);
    if (!row.isValid()) return true;  // the list shows the box as it is now
    list->setCurrentIndex(QModelIndex());
    list->setCurrentIndex(row);  // a new current row shows its mail
    list->scrollTo(row, QAbstractItemView::PositionAtCenter);
    list->setFocus();
    return true;
}

}  // namespace shell
