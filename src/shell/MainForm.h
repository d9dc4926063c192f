#pragma once
#include "browser/ListState.h"
#include "receive/ReceiveScreen.h"
#include "shell/MainLayout.h"
#include "shell/ProgramSettings.h"
#include "store/ProgramFolder.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class AddressBookScreen;
class ComposeScreen;
class EnlargedView;
class HoverHelp;
class IdPassForm;
class MailService;
class MailView;
class MainScreen;
class OptionForm;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QTimer;
class ReplyScreen;
class SetForm;
class SpamScreen;
class TabStrip;

// The main window: start-up, the tab strip and its screens, the menus, the timers, the exit paths,
// and the boxes a receive run works in.
class MainForm : public QMainWindow, public receive::ReceiveScreen {
    Q_OBJECT
public:
    // Runs start-up on `folder`; "vbmail.ini" is read from the current directory. `mail` may be null
    // (no library: nothing is started or ended, and the receive tab only switches screens).
    explicit MainForm(store::ProgramFolder folder, MailService* mail = nullptr, QWidget* parent = nullptr);
    ~MainForm() override;

    const store::ProgramFolder& folder() const { return folder_; }
    ProgramSettings& settings() { return settings_; }
    const ListState& state() const { return state_; }
    // The resize rule's layout, and that layout as fitted into the window and placed.
    const MainLayout& layoutTwips() const { return layout_; }
    const MainLayout& placedTwips() const { return placed_; }
    // Lays the resizable controls out for a window of W × H twips (the resize rule).
    void applyLayout(double W, double H);

    OptionForm* optionForm() const;
    IdPassForm* idPassForm() const;
    SetForm* setForm() const;
    void openSetForm();
    void openOptionForm();
    void openIdPassForm();

    receive::ReceiveScreen& receiveScreen() { return *this; }

    // ReceiveScreen
    QString text(Box box) const override;
    void setText(Box box, const QString& text) override;
    QString newCounter(int mailbox) const override;
    void setNewCounter(int mailbox, const QString& text) override;
    QString sortAddress(int slot) const override;
    int listRowCount() const override;
    QString status() const override;
    void setStatus(const QString& text) override;
    void message(const QString& title, const QString& text) override;
    void setReceiving(bool running) override;
    void yieldToEvents() override;
    void selectText(Box box, int start, int length) override;
    void WaitWithEvents(int ms) override;

    TabStrip* TabStrip1;
    MainScreen* Frame5;
    MailView* Frame1_0;
    ComposeScreen* Frame3;
    AddressBookScreen* Frame2;
    SpamScreen* Frame9;
    ReplyScreen* Frame8;
    EnlargedView* Frame6;
    QLabel* Label15;                   // ZUV9001, caption of the status line
    QLabel* Label17;                   // the status line
    QListWidget* List1;                // hidden: PersonName of every record of VBMASTER.INI
    QLineEdit* Text1;                  // hidden: rows of List1
    QLineEdit* Text3;                  // hidden
    QLineEdit* Text13;                 // hidden, emptied at start-up
    QLineEdit* Text17;                 // hidden, restored at start-up
    QCheckBox* Check2;                 // hidden, cleared at start-up
    QLineEdit* Text20;                 // hidden: keyword under test during a receive
    QPlainTextEdit* Text28;            // hidden: raw body as fetched
    QPlainTextEdit* Text47;            // hidden: copy of the body for the spam check
    QList<QLineEdit*> SortAddressBoxes;  // hidden: Text30 … Text37, Text39
    QMenu *mFile, *msetti, *medit, *mhp;
    QAction *mnew, *mopen, *msave, *mprint, *mline, *mend, *midpass, *mall, *matamajump, *mbunmatujump, *mline3,
        *mkensaku, *mline2, *mcut, *mcopy, *mpaste, *mhp2;
    QTimer* Timer1;                    // 500 ms: moves Image3
    QTimer* Timer2;                    // 1000 ms: the clock

signals:
    // An exit path ran: the library was ended; the program ends when this is handled.
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void startUp();
    void TabStrip1Click(int tab);
    void openBoxTab(int box);
    void setMenusEnabled(bool enabled);
    void placeScreens();
    void centreOnScreen();
    void growToFitScreens();
    void endProgram();
    void mendClick();
    void startAquarium();
    void openHomePage();
    void Timer1Tick();
    void Timer2Tick();

    store::ProgramFolder folder_;
    MailService* mail_;
    ProgramSettings settings_;
    ListState state_;
    HoverHelp* help_;
    MainLayout layout_;
    MainLayout placed_;
    QWidget* central_;
    QString commonDialogFolder_;       // initial folder of the file dialogs
    QPointer<SetForm> setForm_;
    QPointer<OptionForm> optionForm_;
    QPointer<IdPassForm> idPassForm_;
    double screensTop_ = MainLayout::kScreensTop;
    int image3Step_ = 0;
    bool receiving_ = false;
    bool ended_ = false;
    bool serverDialogPending_ = false;  // no POP3 server known: ask once the window shows
    bool endPending_ = false;  // an exit path ran while a receive run held the library
};
