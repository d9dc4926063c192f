#include "shell/MainForm.h"

#include "browser/EnlargedView.h"
#include "browser/MailView.h"
#include "browser/SearchScreen.h"
#include "compose/ComposeScreen.h"
#include "compose/ComposeSend.h"
#include "compose/ReplyScreen.h"
#include "registries/AddressBookScreen.h"
#include "registries/RegistryCard.h"
#include "registries/SpamScreen.h"
#include "services/MailService.h"
#include "shell/HiddenBoxes.h"
#include "shell/Icons.h"
#include "shell/Launchers.h"
#include "shell/MainMenus.h"
#include "shell/MainScreen.h"
#include "shell/StartUpLoad.h"
#include "shell/TabStrip.h"
#include "ui/HoverHelp.h"
#include "ui/Make.h"
#include "ui/Messages.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace shell {
namespace {

const QString kCaption = QStringLiteral("Tarnwick");
const QString kStatusCaption = QStringLiteral("ZUV9001");
const QString kEnding = QStringLiteral("終了します。");
const QString kServerIni = QStringLiteral("vbmail.ini");

// Start-up size of the window and of the screens under the tab strip, in twips.
constexpr double kWindowWidth = 11300, kWindowHeight = 9300;
constexpr double kScreenWidth = 11200, kScreenHeight = 7400;

}  // namespace

MainForm::MainForm(store::ProgramFolder folder, services::MailService* mail, QWidget* parent)
    : QMainWindow(parent),
      folder_(std::move(folder)),
      mail_(mail),
      dialogs_(settings_, kServerIni, folder_.accountIni(), this),
      help_(new ui::HoverHelp(this)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    setWindowIcon(Icons::aquariumPicture());

    central_ = ui::make<QWidget>(this, "MainFormClient");
    setCentralWidget(central_);
    central_->installEventFilter(this);

    tabs_ = std::make_unique<WindowTabs>(*this);
    mailWindow_ = makeMailWindow();
    TabStrip1 = new TabStrip(central_);
    Frame5 = new MainScreen(*help_, central_);
    Frame1_0 = new browser::MailView(folder_, state_, *help_, *mailWindow_, central_);
    Frame3 = new compose::ComposeScreen(central_);
    Frame2 = new registries::AddressBookScreen(central_);
    Frame9 = new registries::SpamScreen(central_);
    Frame8 = new compose::ReplyScreen(central_);
    Frame6 = new browser::EnlargedView(central_);
    hidden_ = std::make_unique<HiddenBoxes>(central_);

    statusBar()->addWidget(ui::make<QLabel>(this, "Label15", {}, kStatusCaption));
    Label17 = ui::make<QLabel>(this, "Label17");
    Label17->setStyleSheet(QStringLiteral("QLabel { background: #1f8f3a; color: white; padding: 1px 8px; }"));
    statusBar()->addWidget(Label17, 1);
    statusBar()->setSizeGripEnabled(true);
    menus_ = std::make_unique<MainMenus>(menuBar());

    receiveScreen_ = WindowReceiveScreen::ofWindow(this, *Frame1_0, *Frame5, *hidden_, Label17,
                                                   [this](bool running) { setReceiving(running); });

    composeSend_ = makeComposeSend();
    wireTextTools();
    wireMailActions();
    wireSearch();
    connect(TabStrip1, &TabStrip::tabClicked, this, &MainForm::tabClicked);
    connect(Frame1_0, &browser::MailView::pastCountChanged, this,
            [this](int box, const QString& text) { Frame5->Text19[box - 1]->setText(text); });
    connect(Frame1_0, &browser::MailView::newCountChanged, this,
            [this](int box, const QString& text) { Frame5->Text21[box - 1]->setText(text); });
    const auto endAndClose = [this] {
        endProgram();
        close();
    };
    connect(Frame5->Command2, &QPushButton::clicked, this, endAndClose);
    Frame5->editRegistry(folder_.registry(), state_);
    Frame9->editKeywords(folder_, state_);
    connect(Frame5, &MainScreen::endRequested, this, endAndClose);
    connect(Frame5, &MainScreen::sortAddress9Changed, hidden_->SortAddressBoxes[8], &QLineEdit::setText);
    connect(Frame5->Command21, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(Frame5->Command22, &QPushButton::clicked, this, &MainForm::startAquarium);
    connect(menus_->mend, &QAction::triggered, this, &MainForm::mendClick);
    connect(menus_->midpass, &QAction::triggered, this, [this] { dialogs_.openSetForm(); });
    connect(menus_->mhp2, &QAction::triggered, this, [this] { Launchers::openHomePage(this); });

    Timer1 = makeTimer("Timer1", 500, [this] { Frame5->stepImage3(); });
    Timer2 = makeTimer("Timer2", 1000, [this] { Frame5->showClock(QDateTime::currentDateTime()); });

    startUp();
}

MainForm::~MainForm() = default;

void MainForm::startUp() {
    // When the folders cannot be made, that one message says it all: the reads below fail for the same reason.
    QList<store::CompanionOutcome> resolved;
    const auto laid = folder_.ensureLayout(&resolved);
    if (!laid) ui::fileError(this, laid.error());
    // A record file found beside an interrupted rewrite: what was kept is said once.
    for (const store::CompanionOutcome& outcome : resolved) ui::message(this, outcome.text());
    auto report = [&](const store::StoreError& error) {
        if (laid) ui::fileError(this, error);
    };

    Frame3->addGreetingTemplates();
    const QStringList captions = loadRecords(folder_, *Frame5, *hidden_, state_, report);

    resize(ui::toPixels(kWindowWidth), ui::toPixels(kWindowHeight));
    addTabs(*TabStrip1, captions);
    growToFitScreens();
    // The main screen, every other one hidden, tab 1 highlighted.
    tabs_->show(ui::ScreenState::Main);

    const store::RestoredTexts restored = store::RestoredTexts::read(folder_.restoreIni());
    hidden_->Text13->clear();
    Frame3->Text14->setPlainText(restored.name3);
    Frame6->Text15->setPlainText(restored.name5);
    Frame5->Card->box(store::fields::Address)->setText(restored.name7);
    hidden_->Text17->setText(restored.name9);

    if (auto read = settings_.server.read(kServerIni); !read) ui::fileError(this, read.error());
    commonDialogFolder_ = QDir::currentPath();
    if (mail_) mail_->start();

    Timer1->start();
    Timer2->start();
    Frame5->showClock(QDateTime::currentDateTime());

    // The menus as tab 1 sets them.
    menus_->setEnabled(false);
    centreOnScreen();
    // The server dialog waits until this window is on screen, so that it opens over it.
    serverDialogPending_ = settings_.server.Pop3Server.isEmpty();
}

void MainForm::growToFitScreens() {
    // Long mailbox names need more rows of tabs; the window grows so the screens under them stay whole.
    const int stripHeight = TabStrip1->heightForWidth(width());
    const double top = std::max<double>(MainLayout::kScreensTop, ui::fromPixels(stripHeight));
    const int needed =
        ui::toPixels(top + kScreenHeight) + menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    int limit = needed;
    if (QScreen* screen = QGuiApplication::primaryScreen()) limit = screen->availableGeometry().height();
    if (needed > height()) resize(width(), std::min(needed, limit));
}

void MainForm::centreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

ui::Navigator& MainForm::navigator() { return *tabs_; }

void MainForm::layoutWindow() {
    const int width = central_->width() > 0 ? central_->width() : ui::toPixels(kWindowWidth);
    const int stripHeight = TabStrip1->heightForWidth(width);
    // The screens start under the tab strip: at 1200 twips, lower only when the tabs need more rows.
    screensTop_ = std::max<double>(MainLayout::kScreensTop, ui::fromPixels(stripHeight));
    TabStrip1->setGeometry(0, 0, width, stripHeight);
    for (QWidget* screen :
         {static_cast<QWidget*>(Frame5), static_cast<QWidget*>(Frame2), static_cast<QWidget*>(Frame3)})
        ui::place(screen, 0, screensTop_, kScreenWidth, kScreenHeight);
    Frame9->placeAt(screensTop_, kScreenWidth, kScreenHeight);
    // The resize rule works from the window's outer size.
    const QSize window = frameGeometry().size();
    applyLayout(ui::fromPixels(window.width()), ui::fromPixels(window.height()));
    // The reply screen covers the whole window.
    Frame8->setGeometry(0, 0, central_->width(), central_->height());
}

void MainForm::applyLayout(double W, double H) {
    layout_ = MainLayout::compute(W, H, screensTop_);
    placed_ = layout_.fittedInto(ui::fromPixels(central_->width()), ui::fromPixels(central_->height()),
                                 ui::fromPixels(Frame1_0->dateWidth()));
    // The frame first: its parts are placed inside the size it has.
    ui::place(Frame1_0, placed_.Frame1);
    if (FrameSearch) ui::place(FrameSearch, placed_.Frame1);
    Frame1_0->placeParts(placed_.MailListView, placed_.Text7, placed_.Text8, placed_.Text9, placed_.Picture1_1,
                         placed_.rtfEd);
    TabStrip1->resize(ui::toPixels(placed_.TabStrip1Width), TabStrip1->height());
    ui::place(Frame6, placed_.Frame6);
    Frame6->placeBody(placed_.Text15);
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) layoutWindow();
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::tabClicked(int tab) {
    if (receiving_ || composeSend_->sending()) {
        // A receive run uses the view boxes as working storage, a send the library: no screen may switch.
        TabStrip1->setSelectedIndex(receiving_ ? 3 : 2);
        return;
    }
    browser::TabStrip1Click(tab, *tabs_);
}

void MainForm::receive() {
    if (!mail_) return;
    mail_->receive(*receiveScreen_, folder_, settings_.server,
                   receive::Account::chosen(settings_.accountConfirmed, settings_.AccountId, settings_.AccountPassword,
                                            store::AccountFile{folder_.accountIni()}));
    if (endPending_) endProgram();
}

void MainForm::setReceiving(bool running) {
    receiving_ = running;
    Frame1_0->setRefusing(running);
}

// Exit paths.

void MainForm::endProgram() {
    if (ended_) return;
    if (receiving_ || composeSend_->sending()) {
        // The run is in the middle of a POP3 session or a send: the library ends as soon as the run lets go of it.
        endPending_ = true;
        hide();
        return;
    }
    ended_ = true;
    Timer1->stop();
    Timer2->stop();
    if (mail_) mail_->end();
    dialogs_.closeAll();
    emit programEnded();
}

void MainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!serverDialogPending_) return;
    serverDialogPending_ = false;
    // After the window is placed: the dialog opens centred over it and stays in front.
    QTimer::singleShot(0, this, [this] { dialogs_.openOptionFormOver(this); });
}

void MainForm::closeEvent(QCloseEvent* event) {
    endProgram();
    event->accept();
}

void MainForm::mendClick() {
    ui::message(this, kEnding);
    endProgram();
    close();
}

void MainForm::startAquarium() {
    // Minimised only once the aquarium runs, so that a failure is reported on a window the user sees.
    if (Launchers::startAquarium(folder_, this)) showMinimized();
}

QTimer* MainForm::makeTimer(const char* name, int ms, const std::function<void()>& tick) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, tick);
    return timer;
}

}  // namespace shell
