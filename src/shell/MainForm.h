#pragma once
#include "shell/IdPassForm.h"
#include "shell/MainLayout.h"
#include "shell/OptionForm.h"
#include "shell/ProgramSettings.h"
#include "shell/SetForm.h"
#include "shell/SettingsDialogs.h"
#include "shell/WindowReceiveScreen.h"
#include "shell/WindowTabs.h"
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
namespace browser {
class EnlargedView;
class MailView;
class MailWindow;
class SearchScreen;
}  // namespace browser
namespace compose {
class ComposeScreen;
class ComposeSend;
class ReplyScreen;
}  // namespace compose
namespace registries {
class AddressBookScreen;
class SpamScreen;
}  // namespace registries
namespace services {
class MailService;
}
namespace ui {
class HoverHelp;
class Navigator;
}
namespace shell {

class TabStrip;

class MainScreen;
struct HiddenBoxes;
struct MainMenus;

// The main window: builds the screens in their places under the tab strip, runs start-up in its order,
// wires clicks to the screens, and owns the state they share. Every control keeps its control name as
// object name, which is how tests find it.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs start-up on `folder`; "vbmail.ini" is read from the current directory. `mail` may be null
    // (no library: nothing is started or ended, and the receive tab only switches screens).
    explicit MainForm(store::ProgramFolder folder, services::MailService* mail = nullptr, QWidget* parent = nullptr);
    ~MainForm() override;

    const store::ProgramFolder& folder() const { return folder_; }
    ProgramSettings& settings() { return settings_; }
    const ui::ListState& state() const { return state_; }
    // The window's boxes as a receive run works with them.
    receive::ReceiveScreen& receiveScreen() { return *receiveScreen_; }
    // The resize rule's layout, and that layout as fitted into the window and placed.
    const MainLayout& layoutTwips() const { return layout_; }
    const MainLayout& placedTwips() const { return placed_; }
    // Lays the resizable controls out for a window of W × H twips (the resize rule).
    void applyLayout(double W, double H);
    // Places every control of the window for its size and the tab rows it has: the tab strip, every screen
    // under it, the mail view's parts by the resize rule, and the screens that cover the whole window. Runs on
    // every resize and every change of screen.
    void layoutWindow();
    // The one way between screens.
    ui::Navigator& navigator();

    OptionForm* optionForm() const { return dialogs_.optionForm(); }
    IdPassForm* idPassForm() const { return dialogs_.idPassForm(); }
    SetForm* setForm() const { return dialogs_.setForm(); }
    void openSetForm() { dialogs_.openSetForm(); }
    void openOptionForm() { dialogs_.openOptionForm(); }
    void openIdPassForm() { dialogs_.openIdPassForm(); }
    // A mailto: link the program was started with or handed by a later start (ComposeWiring.cpp): the window
    // comes to the front and the compose screen opens filled in; a link that cannot be used is refused in a box.
    void openMailLink(const QString& link);

signals:
    // An exit path ran: the library was ended; the program ends when this is handled.
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Start-up, in its order.
    void startUp();
    void loadRegistry();
    void loadLists();
    void growToFitScreens();
    void centreOnScreen();

    void tabClicked(int tab);
    void receive();

    void endProgram();
    void mendClick();
    void startAquarium();
    QTimer* makeTimer(const char* name, int ms, const std::function<void()>& tick);
    void setReceiving(bool running);
    // "送信" of the compose screen (ComposeWiring.cpp).
    compose::ComposeSend* makeComposeSend();
    // The toolbar, the search box and the File and Edit items of the body pane's text tools (TextToolsWiring.cpp).
    void wireTextTools();
    // The mail view's actions, the enlarged view, the reply screen and the address book (MailActionsWiring.cpp).
    void wireMailActions();
    // The parts of the window the mail view's actions fill (MailActionsWiring.cpp).
    std::unique_ptr<browser::MailWindow> makeMailWindow();
    // The search box beside the menus and the search screen (SearchWiring.cpp).
    void wireSearch();
    bool openFoundMail(int box, int n);
    friend class WindowTabs;
    friend class WindowMailParts;

    store::ProgramFolder folder_;
    services::MailService* mail_;
    ProgramSettings settings_;
    ui::ListState state_;
    SettingsDialogs dialogs_;
    ui::HoverHelp* help_;
    MainLayout layout_;
    MainLayout placed_;
    QWidget* central_;

    TabStrip* TabStrip1;
    MainScreen* Frame5;
    browser::MailView* Frame1_0;
    compose::ComposeScreen* Frame3;
    registries::AddressBookScreen* Frame2;
    registries::SpamScreen* Frame9;
    compose::ReplyScreen* Frame8;
    browser::EnlargedView* Frame6;
    browser::SearchScreen* FrameSearch = nullptr;
    QLabel* Label17;  // the status line
    std::unique_ptr<HiddenBoxes> hidden_;
    std::unique_ptr<MainMenus> menus_;
    std::unique_ptr<WindowReceiveScreen> receiveScreen_;
    std::unique_ptr<WindowTabs> tabs_;
    std::unique_ptr<browser::MailWindow> mailWindow_;
    compose::ComposeSend* composeSend_;
    QTimer* Timer1;  // 500 ms: moves Image3
    QTimer* Timer2;  // 1000 ms: the clock

    QString commonDialogFolder_;  // initial folder of the file dialogs
    double screensTop_ = MainLayout::kScreensTop;
    bool receiving_ = false;
    bool ended_ = false;
    bool serverDialogPending_ = false;  // no POP3 server known: ask once the window shows
    bool endPending_ = false;           // an exit path ran while a receive run held the library
};

}  // namespace shell
