#include "shell/MainForm.h"

#include "browser/EnlargedView.h"
#include "browser/HoverHelp.h"
#include "browser/ListFill.h"
#include "browser/MailView.h"
#include "browser/Messages.h"
#include "browser/TextTools.h"
#include "browser/Twips.h"
#include "compose/ComposeScreen.h"
#include "compose/ReplyScreen.h"
#include "receive/WaitWithEvents.h"
#include "registries/AddressBookScreen.h"
#include "registries/SpamScreen.h"
#include "shell/IdPassForm.h"
#include "shell/Launchers.h"
#include "shell/Icons.h"
#include "shell/MailService.h"
#include "shell/MainScreen.h"
#include "shell/OptionForm.h"
#include "shell/SetForm.h"
#include "shell/TabStrip.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace {

const QString kCaption = QStringLiteral("Tarnwick");
const QString kStatusCaption = QStringLiteral("ZUV9001");
const QString kEnding = QStringLiteral("終了します。");
const QString kServerIni = QStringLiteral("vbmail.ini");
// The system's short date and long time, as a Japanese desktop writes them.
const QString kClockFormat = QStringLiteral("yyyy/MM/dd H:mm:ss");

struct TabDef { const char* caption; int image; };
// Tabs 7…15 take their captions from the registry at start-up.
constexpr TabDef kTabs[17] = {
    {"メイン画面", 1}, {"新規作成", 7}, {"受信", 3}, {"アドレス帳", 4}, {"Spam/迷惑撃退", 5},
    {"設定（ID・PASS・サーバー)", 6}, {"", 8}, {"", 8}, {"", 8}, {"", 8}, {"", 8}, {"", 8}, {"", 8}, {"", 8},
    {"", 8}, {"着信 その他", 2}, {"送信履歴", 6},
};
constexpr int kCaptionLength = 16;

// Start-up size of the window and of the screens under the tab strip, in twips.
constexpr double kWindowWidth = 11300, kWindowHeight = 9300;
constexpr double kScreenWidth = 11200, kScreenHeight = 7400;
constexpr double kSpamListHeight = 7100;
constexpr double kBoxBodyTop = 3900, kBoxBodyHeight = 3700;

const char* const kSortAddressNames[9] = {"Text30", "Text31", "Text32", "Text33", "Text34",
                                          "Text35", "Text36", "Text37", "Text39"};

template <class W>
W* hidden(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setVisible(false);
    return w;
}

}  // namespace

MainForm::MainForm(store::ProgramFolder folder, MailService* mail, QWidget* parent)
    : QMainWindow(parent), folder_(std::move(folder)), mail_(mail), help_(new HoverHelp(this)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    setWindowIcon(Icons::aquariumPicture());

    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("MainFormClient"));
    setCentralWidget(central_);
    central_->installEventFilter(this);

    TabStrip1 = new TabStrip(central_);
    Frame5 = new MainScreen(*help_, central_);
    Frame1_0 = new MailView(folder_, state_, *help_, central_);
    Frame3 = new ComposeScreen(central_);
    Frame2 = new AddressBookScreen(central_);
    Frame9 = new SpamScreen(central_);
    Frame8 = new ReplyScreen(central_);
    Frame6 = new EnlargedView(central_);

    List1 = hidden<QListWidget>(central_, "List1");
    Text1 = hidden<QLineEdit>(central_, "Text1");
    Text3 = new QLineEdit(central_);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text13 = hidden<QLineEdit>(central_, "Text13");
    Text17 = hidden<QLineEdit>(central_, "Text17");
    Check2 = hidden<QCheckBox>(central_, "Check2");
    Text20 = hidden<QLineEdit>(central_, "Text20");
    Text28 = hidden<QPlainTextEdit>(central_, "Text28");
    Text47 = hidden<QPlainTextEdit>(central_, "Text47");
    for (const char* name : kSortAddressNames) SortAddressBoxes.append(hidden<QLineEdit>(central_, name));

    Label15 = new QLabel(kStatusCaption, this);
    Label15->setObjectName(QStringLiteral("Label15"));
    Label17 = new QLabel(this);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setStyleSheet(QStringLiteral("QLabel { background: #1f8f3a; color: white; padding: 1px 8px; }"));
    statusBar()->addWidget(Label15);
    statusBar()->addWidget(Label17, 1);
    statusBar()->setSizeGripEnabled(true);

    buildMenus();

    connect(TabStrip1, &TabStrip::tabClicked, this, &MainForm::TabStrip1Click);
    connect(Frame1_0, &MailView::pastCountChanged, this,
            [this](int box, const QString& text) { Frame5->Text19[box - 1]->setText(text); });
    connect(Frame1_0, &MailView::newCountChanged, this,
            [this](int box, const QString& text) { Frame5->Text21[box - 1]->setText(text); });
    connect(Frame5->Command2, &QPushButton::clicked, this, [this] {
        endProgram();
        close();
    });
    connect(Frame5->Command21, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(Frame5->Command22, &QPushButton::clicked, this, &MainForm::startAquarium);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &MainForm::Timer1Tick);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &MainForm::Timer2Tick);

    startUp();
}

MainForm::~MainForm() {
    // The dialogs have no owner; they go with the window.
    delete setForm_;
    delete optionForm_;
    delete idPassForm_;
}

void MainForm::buildMenus() {
    auto menu = [this](const char* name, const QString& title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [](QMenu* m, const char* name, const QString& text) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto line = [](QMenu* m, const char* name) {
        QAction* a = m->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mFile = menu("mFile", QStringLiteral("ファイル(&F)"));
    mnew = item(mFile, "mnew", QStringLiteral("新規作成"));
    mopen = item(mFile, "mopen", QStringLiteral("開く"));
    msave = item(mFile, "msave", QStringLiteral("名前を付けて保存"));
    mprint = item(mFile, "mprint", QStringLiteral("印刷"));
    mline = line(mFile, "mline");
    mend = item(mFile, "mend", QStringLiteral("終了"));
    msetti = menu("msetti", QStringLiteral("設定"));
    midpass = item(msetti, "midpass", QStringLiteral("ID,PASS,パスワード"));
    medit = menu("medit", QStringLiteral("編集(&E)"));
    mall = item(medit, "mall", QStringLiteral("全て選択"));
    matamajump = item(medit, "matamajump", QStringLiteral("文頭へジャンプ"));
    mbunmatujump = item(medit, "mbunmatujump", QStringLiteral("文末へジャンプ"));
    mline3 = line(medit, "mline3");
    mkensaku = item(medit, "mkensaku", QStringLiteral("検索"));
    mline2 = line(medit, "mline2");
    mcut = item(medit, "mcut", QStringLiteral("切り取り"));
    mcopy = item(medit, "mcopy", QStringLiteral("コピー"));
    mpaste = item(medit, "mpaste", QStringLiteral("貼付け"));
    mhp = menu("mhp", QStringLiteral("HomePage"));
    mhp2 = item(mhp, "mhp2", QStringLiteral("作者ホームページ"));

    connect(mend, &QAction::triggered, this, &MainForm::mendClick);
    connect(midpass, &QAction::triggered, this, &MainForm::openSetForm);
    connect(mhp2, &QAction::triggered, this, &MainForm::openHomePage);
}

void MainForm::startUp() {
    // When the folders cannot be made, that one message says it all: the reads below fail for the same reason.
    const auto laid = folder_.ensureLayout();
    if (!laid) Messages::fileError(this, laid.error());
    auto report = [&](const store::StoreError& error) {
        if (laid) Messages::fileError(this, error);
    };

    // Initial control states.
    Frame5->Text45->setVisible(false);
    Frame5->Command20->setEnabled(false);
    Frame3->Option2->setChecked(false);
    Frame8->setVisible(false);
    Text3->setVisible(false);
    Frame3->Command9->setEnabled(false);
    Frame6->setVisible(false);
    Frame5->List2->setVisible(true);
    Frame9->setVisible(false);
    Check2->setChecked(false);

    // The registry is ten short records: read once, used by the card, the list, the slots and the tabs.
    QList<store::Record> registry;
    if (auto read = folder_.registry().readAll(); read) registry = read.value();
    else report(read.error());

    // The card shows record 10.
    if (registry.size() >= 10) {
        const store::Record& r = registry[9];
        Frame5->Text38->setText(trimSpaces(r.text("Name")));
        const char* const fields[] = {"PersonName", "PersonKana", "Department", "Title", "PostalCode",
                                      "Prefecture", "City", "Town", "Street"};
        for (int n = 1; n <= 9; ++n) Frame5->Text57[n]->setText(trimSpaces(r.text(fields[n - 1])));
        Frame5->Text16->setText(trimSpaces(r.text("Address")));
        const QString memo = store::ReplaceMarker(r.text("Memo"), QStringLiteral("//"), QStringLiteral("\r\n"));
        Frame5->txtMemo->setPlainText(trimSpaces(memo).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    state_.RowRecords.clear();
    Frame3->addGreetingTemplates();

    List1->clear();
    if (auto master = folder_.master().readAll(); master) {
        int r = 0;
        for (const store::Record& record : master.value()) {
            List1->addItem(record.text("PersonName"));
            state_.RowRecords.append(qint16(++r));
        }
    } else {
        report(master.error());
    }
    Text1->setText(QString::number(List1->count()));

    for (int k = 1; k <= 10; ++k) {
        const store::RecordFile box = folder_.mailbox(k);
        if (!QFileInfo::exists(box.path()))
            if (auto created = box.readSlices(0, 0); !created) report(created.error());
        Frame5->Text19[k - 1]->setText(QString::number(box.count()));
    }

    state_.RowRecords.clear();
    Frame5->List2->clear();
    for (int r = 1; r <= registry.size(); ++r) {
        auto* row = new QListWidgetItem(registry[r - 1].text("Name"), Frame5->List2);
        row->setSizeHint(QSize(0, MainScreen::registryRowHeight()));
        state_.RowRecords.append(qint16(r));
    }
    // Set directly: selecting row 10 must not run the list's own press handling.
    if (Frame5->List2->count() >= 10) Frame5->List2->setCurrentRow(9);

    QStringList captions;
    for (int k = 1; k <= 9; ++k) {
        const bool present = k <= registry.size();
        captions.append(present ? registry[k - 1].text("Name").left(kCaptionLength) : QString());
        SortAddressBoxes[k - 1]->setText(present ? trimSpaces(registry[k - 1].text("Address")) : QString());
    }

    resize(twips::toPixels(kWindowWidth), twips::toPixels(kWindowHeight));
    Frame3->List4->setVisible(false);
    Frame5->Text18->setVisible(false);

    Frame1_0->setVisible(false);
    Frame2->setVisible(false);
    Frame1_0->Text5->setVisible(false);
    Frame3->setVisible(false);
    Frame5->setVisible(true);

    for (int t = 0; t < 17; ++t)
        TabStrip1->addTab(t >= 6 && t <= 14 ? captions[t - 6] : QString::fromUtf8(kTabs[t].caption),
                          Icons::tabImage(kTabs[t].image));
    TabStrip1->setSelectedIndex(1);
    growToFitScreens();
    placeScreens();

    const store::RestoredTexts restored = store::RestoredTexts::read(folder_.restoreIni());
    Text13->clear();
    Frame3->Text14->setPlainText(restored.name3);
    Frame6->Text15->setPlainText(restored.name5);
    Frame5->Text16->setText(restored.name7);
    Text17->setText(restored.name9);

    if (auto read = settings_.server.read(kServerIni); !read) Messages::fileError(this, read.error());
    commonDialogFolder_ = QDir::currentPath();
    if (mail_) mail_->start();

    Timer1->start();
    Timer2->start();
    Timer2Tick();

    // The screen tab 1 gives: the main screen with the menus off.
    setMenusEnabled(false);
    centreOnScreen();
    // The server dialog waits until this window is on screen, so that it opens over it.
    serverDialogPending_ = settings_.server.Pop3Server.isEmpty();
}

void MainForm::growToFitScreens() {
    // Long mailbox names need more rows of tabs; the window grows so the screens under them stay whole.
    const int stripHeight = TabStrip1->heightForWidth(width());
    const double top = std::max<double>(MainLayout::kScreensTop, twips::fromPixels(stripHeight));
    const int needed = twips::toPixels(top + kScreenHeight) + menuBar()->sizeHint().height() +
                       statusBar()->sizeHint().height();
    int limit = needed;
    if (QScreen* screen = QGuiApplication::primaryScreen()) limit = screen->availableGeometry().height();
    if (needed > height()) resize(width(), std::min(needed, limit));
}

void MainForm::centreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
}

void MainForm::placeScreens() {
    const int width = central_->width() > 0 ? central_->width() : twips::toPixels(kWindowWidth);
    const int stripHeight = TabStrip1->heightForWidth(width);
    // The screens start under the tab strip: at 1200 twips, lower only when the tabs need more rows.
    screensTop_ = std::max<double>(MainLayout::kScreensTop, twips::fromPixels(stripHeight));
    TabStrip1->setGeometry(0, 0, width, stripHeight);
    for (QWidget* screen : {static_cast<QWidget*>(Frame5), static_cast<QWidget*>(Frame2),
                            static_cast<QWidget*>(Frame3)})
        twips::place(screen, 0, screensTop_, kScreenWidth, kScreenHeight);
    twips::place(Frame9, 0, screensTop_, kScreenWidth, kScreenHeight);
    twips::place(Frame9->List7, 120, 120, 7000, kSpamListHeight);
    // The resize rule works from the window's outer size.
    const QSize window = frameGeometry().size();
    applyLayout(twips::fromPixels(window.width()), twips::fromPixels(window.height()));
}

void MainForm::applyLayout(double W, double H) {
    layout_ = MainLayout::compute(W, H, screensTop_);
    placed_ = layout_.fittedInto(twips::fromPixels(central_->width()), twips::fromPixels(central_->height()),
                                 twips::fromPixels(Frame1_0->dateWidth()));
    twips::place(Frame1_0->MailListView, placed_.MailListView);
    twips::place(Frame1_0->Text7, placed_.Text7);
    twips::place(Frame1_0->Text8, placed_.Text8);
    twips::place(Frame1_0->Text9, placed_.Text9);
    twips::place(Frame1_0->Picture1_1, placed_.Picture1_1);
    twips::place(Frame1_0->rtfEd, placed_.rtfEd);
    TabStrip1->resize(twips::toPixels(placed_.TabStrip1Width), TabStrip1->height());
    twips::place(Frame1_0, placed_.Frame1);
    twips::place(Frame6, placed_.Frame6);
    twips::place(Frame6->Text15, placed_.Text15);
    Frame1_0->fitColumns();
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) placeScreens();
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::setMenusEnabled(bool enabled) {
    for (QMenu* m : {mFile, msetti, medit, mhp}) m->menuAction()->setEnabled(enabled);
}

void MainForm::TabStrip1Click(int tab) {
    if (receiving_) {
        // A receive run uses the view boxes as working storage: no screen may switch under it.
        TabStrip1->setSelectedIndex(3);
        return;
    }
    ListState& s = state_;
    switch (tab) {
    case 1:
        setMenusEnabled(false);
        Frame5->show();
        Frame1_0->hide();
        Frame2->hide();
        Frame3->hide();
        Frame5->List2->show();
        Frame9->hide();
        break;
    case 2: {
        Frame2->hide();
        Frame1_0->hide();
        Frame3->show();
        Frame5->hide();
        Frame5->List2->hide();
        Frame9->hide();
        auto filled = ListFill(folder_.addressBook(), Frame3->List5,
                               [](const store::Record& r) { return r.text("Name"); }, Frame3->Text12, s);
        if (!filled) Messages::fileError(this, filled.error());
        break;
    }
    case 3: {
        setMenusEnabled(false);
        List1->hide();
        Frame5->show();
        Frame1_0->hide();
        Frame2->hide();
        Frame9->hide();
        Frame3->hide();
        Frame5->List2->show();
        if (!mail_) break;
        receive::Account account{settings_.accountConfirmed, settings_.AccountId, settings_.AccountPassword};
        if (!account.confirmed) {
            const store::AccountFile file{folder_.accountIni()};
            account.id = file.id();
            account.password = file.password();
        }
        mail_->receive(*this, folder_, settings_.server, account);
        if (endPending_) endProgram();
        break;
    }
    case 4: {
        setMenusEnabled(false);
        auto filled = ListFill(
            folder_.addressBook(), Frame2->List3,
            [](const store::Record& r) { return r.text("Address") + QStringLiteral("  ") + r.text("Name"); },
            Frame2->Text10, s);
        if (!filled) Messages::fileError(this, filled.error());
        List1->hide();
        Frame2->show();
        Frame1_0->hide();
        Frame5->hide();
        Frame3->hide();
        Frame5->List2->hide();
        Frame9->hide();
        break;
    }
    case 5: {
        setMenusEnabled(false);
        List1->hide();
        Frame2->show();
        Frame1_0->hide();
        Frame5->hide();
        Frame3->hide();
        Frame6->hide();
        Frame8->hide();
        Frame5->List2->hide();
        Frame9->show();
        Frame9->raise();
        twips::place(Frame9->List7, 120, 120, 7000, kSpamListHeight);
        twips::place(Frame9, 0, screensTop_, kScreenWidth, kScreenHeight);
        auto filled = ListFill(folder_.spamKeywords(), Frame9->List7,
                               [](const store::Record& r) { return r.text("Keyword"); }, Frame9->Text44, s);
        if (!filled) Messages::fileError(this, filled.error());
        break;
    }
    case 6:
        openSetForm();
        break;
    default:
        if (tab >= 7 && tab <= 17) openBoxTab(tab - 6);
        break;
    }
}

void MainForm::openBoxTab(int box) {
    setMenusEnabled(true);
    twips::place(Frame1_0->rtfEd, placed_.bodyAt(kBoxBodyTop, kBoxBodyHeight));
    Frame1_0->show();
    Frame2->hide();
    Frame9->hide();
    Frame3->hide();
    Frame5->hide();
    Frame5->List2->hide();
    Frame2->Text11->clear();
    Frame1_0->showBox(box);
}

OptionForm* MainForm::optionForm() const { return optionForm_; }
IdPassForm* MainForm::idPassForm() const { return idPassForm_; }
SetForm* MainForm::setForm() const { return setForm_; }

void MainForm::openSetForm() {
    if (!setForm_) {
        setForm_ = new SetForm();
        connect(setForm_, &SetForm::accountRequested, this, &MainForm::openIdPassForm);
        connect(setForm_, &SetForm::serverRequested, this, &MainForm::openOptionForm);
    }
    setForm_->show();
    setForm_->raise();
}

void MainForm::openOptionForm() {
    if (!optionForm_) optionForm_ = new OptionForm(settings_.server, kServerIni);
    optionForm_->show();
    optionForm_->raise();
}

void MainForm::openIdPassForm() {
    if (!idPassForm_) idPassForm_ = new IdPassForm(settings_, folder_.accountIni());
    idPassForm_->show();
    idPassForm_->raise();
}

void MainForm::endProgram() {
    if (ended_) return;
    if (receiving_) {
        // The run is in the middle of a POP3 session: the library ends as soon as the run lets go of it.
        endPending_ = true;
        hide();
        return;
    }
    ended_ = true;
    Timer1->stop();
    Timer2->stop();
    if (mail_) mail_->end();
    for (QWidget* dialog : {static_cast<QWidget*>(setForm_), static_cast<QWidget*>(optionForm_),
                            static_cast<QWidget*>(idPassForm_)})
        if (dialog) dialog->close();
    emit programEnded();
}

void MainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!serverDialogPending_) return;
    serverDialogPending_ = false;
    // After the window is placed: the dialog opens centred over it and stays in front.
    QTimer::singleShot(0, this, [this] {
        openOptionForm();
        optionForm_->adjustSize();
        optionForm_->move(frameGeometry().center() - QPoint(optionForm_->width() / 2, optionForm_->height() / 2));
        optionForm_->activateWindow();
    });
}

void MainForm::closeEvent(QCloseEvent* event) {
    endProgram();
    event->accept();
}

void MainForm::mendClick() {
    Messages::show(this, kEnding);
    endProgram();
    close();
}

void MainForm::startAquarium() {
    // Minimised only once the aquarium runs, so that a failure is reported on a window the user sees.
    if (Launchers::startAquarium(folder_, this)) showMinimized();
}

void MainForm::openHomePage() { Launchers::openHomePage(this); }

void MainForm::Timer1Tick() {
    // One step per tick instead of a sequence with nested waits: the same picture, no nested event loops.
    image3Step_ = (image3Step_ + 1) % 5;
    const QRect r = Frame5->Image3->geometry();
    Frame5->Image3->move(r.x(), twips::toPixels(MainScreen::image3Top(image3Step_)));
}

void MainForm::Timer2Tick() { Frame5->Text27->setText(QDateTime::currentDateTime().toString(kClockFormat)); }

// ReceiveScreen: the boxes and counters a receive run works with.

// Multi-line boxes hand their text back with CR LF line ends, as mail text and the record files keep it.
static QString withCrLf(QString text) { return text.replace(u'\n', QStringLiteral("\r\n")); }

QString MainForm::text(Box box) const {
    switch (box) {
    case Box::Text7: return Frame1_0->Text7->text();
    case Box::Text8: return Frame1_0->Text8->text();
    case Box::Text9: return Frame1_0->Text9->text();
    case Box::rtfEd: return withCrLf(Frame1_0->rtfEd->toPlainText());
    case Box::Text20: return Text20->text();
    case Box::Text28: return withCrLf(Text28->toPlainText());
    case Box::Text47: return withCrLf(Text47->toPlainText());
    case Box::Text29: return Frame1_0->Text29->text();
    }
    return QString();
}

void MainForm::setText(Box box, const QString& text) {
    switch (box) {
    case Box::Text7: Frame1_0->Text7->setText(text); break;
    case Box::Text8: Frame1_0->Text8->setText(text); break;
    case Box::Text9: Frame1_0->Text9->setText(text); break;
    case Box::rtfEd: Frame1_0->rtfEd->setPlainText(text); break;
    case Box::Text20: Text20->setText(text); break;
    case Box::Text28: Text28->setPlainText(text); break;
    case Box::Text47: Text47->setPlainText(text); break;
    case Box::Text29: Frame1_0->Text29->setText(text); break;
    }
}

QString MainForm::newCounter(int mailbox) const {
    return mailbox >= 1 && mailbox <= 10 ? Frame5->Text21[mailbox - 1]->text() : QString();
}

void MainForm::setNewCounter(int mailbox, const QString& text) {
    if (mailbox >= 1 && mailbox <= 10) Frame5->Text21[mailbox - 1]->setText(text);
}

QString MainForm::sortAddress(int slot) const {
    return slot >= 1 && slot <= 9 ? SortAddressBoxes[slot - 1]->text() : QString();
}

int MainForm::listRowCount() const { return Frame1_0->rowCount(); }
QString MainForm::status() const { return Label17->text(); }

void MainForm::setStatus(const QString& text) {
    Label17->setText(text);
    Label17->repaint();
}

void MainForm::message(const QString& title, const QString& text) { Messages::show(this, text, title); }

void MainForm::setReceiving(bool running) {
    receiving_ = running;
    Frame1_0->setRefusing(running);
}

void MainForm::yieldToEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void MainForm::selectText(Box box, int start, int length) {
    auto selectIn = [&](auto* edit) {
        QTextCursor cursor = edit->textCursor();
        const int end = edit->document()->characterCount() - 1;
        cursor.setPosition(std::clamp(start, 0, end));
        cursor.setPosition(std::clamp(start + length, 0, end), QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    };
    switch (box) {
    case Box::Text7: Frame1_0->Text7->setSelection(start, length); break;
    case Box::Text8: Frame1_0->Text8->setSelection(start, length); break;
    case Box::Text9: Frame1_0->Text9->setSelection(start, length); break;
    case Box::rtfEd: selectIn(Frame1_0->rtfEd); break;
    case Box::Text20: Text20->setSelection(start, length); break;
    case Box::Text28: selectIn(Text28); break;
    case Box::Text47: selectIn(Text47); break;
    case Box::Text29: Frame1_0->Text29->setSelection(start, length); break;
    }
}

void MainForm::WaitWithEvents(int ms) { receive::WaitWithEvents(ms); }
