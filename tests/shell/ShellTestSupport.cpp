/*
 * Helpers the window tests share: a timer-driven answerer for message boxes, a temporary program
 * folder seeded through the store's files, lookups of widgets by object name, and simulated clicks
 * on tabs and list rows. The seeding methods of TempProgram each make sure the folder layout
 * exists first, and fail the running test through ASSERT when a store call does not succeed.
 * Seeding has to come before FormTest::showForm, which opens MainForm on that folder with the
 * recording FakeMailService.
 */
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"
#include "store/Settings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

MessageBoxAnswerer::MessageBoxAnswerer() {
    // A box opened with exec() runs its own event loop, in which this timer keeps firing, so a
    // modal box is answered within about 5 ms of showing.
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

QStringList MessageBoxAnswerer::texts() const {
    QStringList t;
    for (const Seen& s : seen) t.append(s.text);
    return t;
}

void MessageBoxAnswerer::poll() {
    // Only a visible QMessageBox that is the active modal widget is handled, and at most one box
    // per tick.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    QStringList buttonTexts;
    for (QAbstractButton* b : box->buttons()) buttonTexts.append(b->text());
    QPushButton* enter = box->defaultButton();
    // The box is recorded before it is answered, so seen lists the boxes in the order they
    // appeared, even when an answer opens the next one.
    seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), buttonTexts,
                 enter ? box->standardButton(enter) : QMessageBox::NoButton});
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    // Queued answers are used first, in order; after that a box gets Ok when it offers Ok,
    // otherwise No.
    if (!answers_.isEmpty())
        button = answers_.takeFirst();
    else
        button = box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::No;
    // When the chosen button is not on the box, for example a queued Yes on an OK-only box, the
    // box is rejected instead, and the queued answer is still used up.
    if (QAbstractButton* b = box->button(button))
        b->click();
    else
        box->reject();
}

// dir_ is declared before folder_, so the temporary folder exists when folder_ is built on its
// path. The current directory moves there so vbmail.ini is found relative to it; the destructor
// body restores it before dir_ removes the folder.
TempProgram::TempProgram() : folder_(dir_.path()), previousDir_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }

TempProgram::~TempProgram() { QDir::setCurrent(previousDir_); }

void TempProgram::writeServerIni(const QString& pop3, const QString& smtp, const QString& mail, int apop) {
    store::ServerSettings s;
    s.Pop3Server = pop3;
    s.SmtpServer = smtp;
    s.MailAddress = mail;
    // apop is narrowed to qint16 for the stored flag.
    s.ApopFlag = qint16(apop);
    ASSERT_TRUE(s.write(QDir(root()).filePath(QStringLiteral("vbmail.ini"))).ok());
}

// ASSERT_TRUE returns only from this helper: the calling method goes on after a failed layout
// check, with the test already marked failed.
static void ensure(const store::ProgramFolder& folder) { ASSERT_TRUE(folder.ensureLayout().ok()); }

void TempProgram::addMail(int box, const QString& subject, const QString& from, const QString& date,
                          const QString& body) {
    ensure(folder_);
    store::Record r(store::kMailRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::From, from);
    r.setText(store::fields::Date, date);
    r.setText(store::fields::Body, body);
    ASSERT_TRUE(folder_.mailbox(box).append(r).ok());
}

void TempProgram::addSent(const QString& subject, const QString& to, const QString& date, const QString& body) {
    ensure(folder_);
    store::Record r(store::kSentRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::To, to);
    r.setText(store::fields::Date, date);
    r.setText(store::fields::Body, body);
    ASSERT_TRUE(folder_.sentHistory().append(r).ok());
}

void TempProgram::setRegistry(int k, const QString& name, const QString& address) {
    ensure(folder_);
    const store::RecordFile reg = folder_.registry();
    auto read = reg.read(k);
    ASSERT_TRUE(read.ok());
    // Record k is updated when it already exists, keeping its other fields; a missing one starts
    // as a new kSorterEntry.
    store::Record r = read.value() ? *read.value() : store::Record(store::kSorterEntry);
    r.setText(store::fields::Name, name);
    r.setText(store::fields::Address, address);
    ASSERT_TRUE(reg.write(k, r).ok());
}

void TempProgram::addAddress(const QString& name, const QString& address) {
    ensure(folder_);
    store::Record r(store::kAddressEntry);
    r.setText(store::fields::Name, name);
    r.setText(store::fields::Address, address);
    ASSERT_TRUE(folder_.addressBook().append(r).ok());
}

void TempProgram::addKeyword(const QString& keyword) {
    ensure(folder_);
    store::Record r(store::kSpamKeyword);
    r.setText(store::fields::Keyword, keyword);
    ASSERT_TRUE(folder_.spamKeywords().append(r).ok());
}

void TempProgram::writeRestoreIni(const QString& name3, const QString& name5, const QString& name7,
                                  const QString& name9) {
    ensure(folder_);
    const store::IniFile ini(folder_.restoreIni());
    // The four names go under the keys NAME3, NAME5, NAME7 and NAME9 of kIniSection, one write
    // each.
    ASSERT_TRUE(ini.setValue(store::kIniSection, QStringLiteral("NAME3"), name3).ok());
    ASSERT_TRUE(ini.setValue(store::kIniSection, QStringLiteral("NAME5"), name5).ok());
    ASSERT_TRUE(ini.setValue(store::kIniSection, QStringLiteral("NAME7"), name7).ok());
    ASSERT_TRUE(ini.setValue(store::kIniSection, QStringLiteral("NAME9"), name9).ok());
}

QByteArray TempProgram::bytes(const QString& path) {
    QFile f(path);
    // An unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

QLineEdit* lineEdit(QObject* root, const QString& name) { return child<QLineEdit>(root, name); }
QPlainTextEdit* plainText(QObject* root, const QString& name) { return child<QPlainTextEdit>(root, name); }
QTextEdit* textEdit(QObject* root, const QString& name) { return child<QTextEdit>(root, name); }
QLabel* label(QObject* root, const QString& name) { return child<QLabel>(root, name); }
QPushButton* button(QObject* root, const QString& name) { return child<QPushButton>(root, name); }
QMenu* menu(QObject* root, const QString& name) { return child<QMenu>(root, name); }
QAction* action(QObject* root, const QString& name) { return child<QAction>(root, name); }
QTimer* timer(QObject* root, const QString& name) { return child<QTimer>(root, name); }

// For example indexed("Text19", 2) gives "Text19(2)".
QString indexed(const QString& name, int index) { return QStringLiteral("%1(%2)").arg(name).arg(index); }

TabStrip* tabStrip(QObject* root) { return child<TabStrip>(root, QStringLiteral("TabStrip1")); }

MailView* mailView(QObject* root) { return child<MailView>(root, QStringLiteral("Frame1(0)")); }

void clickTab(QWidget& root, int tab) {
    TabStrip* strip = tabStrip(&root);
    ASSERT_NE(strip, nullptr);
    // TabStrip::tab counts tabs from 1.
    QToolButton* button = strip->tab(tab);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void clickListRow(QObject* root, const QString& listName, int row) {
    auto* view = child<QAbstractItemView>(root, listName);
    ASSERT_NE(view, nullptr);
    // An out-of-range row or one scrolled out of sight gives an invalid rectangle, which fails the
    // test instead of clicking at a wrong spot.
    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
    const QRect rect = view->visualRect(index);
    ASSERT_TRUE(rect.isValid()) << "row " << row << " is not on screen";
    // The click goes to the viewport, in whose coordinates visualRect is given.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

void clickRow(QWidget* root, int row) { clickListRow(root, QStringLiteral("MailListView"), row); }

QStringList rows(QObject* root, const QString& listName) {
    QStringList texts;
    // Without the list, child has already added a failure and an empty list is returned.
    if (auto* view = child<QAbstractItemView>(root, listName)) {
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            texts.append(model->index(r, 0, view->rootIndex()).data(Qt::DisplayRole).toString());
    }
    return texts;
}

int currentRow(QObject* root, const QString& listName) {
    auto* view = child<QAbstractItemView>(root, listName);
    // Gives -1 both when the list is missing and when it has no current index.
    return view && view->currentIndex().isValid() ? view->currentIndex().row() : -1;
}

FormTest::FormTest() = default;
FormTest::~FormTest() = default;

void FormTest::showForm() {
    // The window reads the folder as it is now, so later seeding does not reach an open form.
    form = std::make_unique<MainForm>(program.folder(), &mail);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}
