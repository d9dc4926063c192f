#pragma once
#include "services/MailService.h"
#include "store/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace browser {
class MailView;
}
namespace shell {
class IdPassForm;
class MainForm;
class OptionForm;
class SetForm;
class TabStrip;
struct MainLayout;
}  // namespace shell

// The window's classes by their plain names, as the tests use them.
using browser::MailView;
using shell::IdPassForm;
using shell::MainForm;
using shell::MainLayout;
using shell::OptionForm;
using shell::SetForm;
using shell::TabStrip;
class QAbstractItemView;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

// Answers every message box that opens while it lives and records what each one said.
class MessageBoxAnswerer : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QStringList buttonTexts;
        QMessageBox::StandardButton defaultButton;  // the button Enter presses
    };
    MessageBoxAnswerer();
    // The answers to give, in order; a box beyond them gets OK, or No when it has no OK.
    void answer(QMessageBox::StandardButton button) { answers_.append(button); }
    QList<Seen> seen;
    QStringList texts() const;

private:
    void poll();
    QTimer timer_;
    QList<QMessageBox::StandardButton> answers_;
};

// A program folder of its own in a temporary folder, also the current directory ("vbmail.ini").
class TempProgram {
public:
    TempProgram();
    ~TempProgram();
    const store::ProgramFolder& folder() const { return folder_; }
    QString root() const { return dir_.path(); }

    void writeServerIni(const QString& pop3, const QString& smtp = QString(), const QString& mail = QString(),
                        int apop = 0);
    void addMail(int box, const QString& subject, const QString& from, const QString& date, const QString& body);
    void addSent(const QString& subject, const QString& to, const QString& date, const QString& body);
    void setRegistry(int k, const QString& name, const QString& address);
    void addAddress(const QString& name, const QString& address);
    void addKeyword(const QString& keyword);
    void writeRestoreIni(const QString& name3, const QString& name5, const QString& name7, const QString& name9);
    static QByteArray bytes(const QString& path);

private:
    QTemporaryDir dir_;
    store::ProgramFolder folder_;
    QString previousDir_;
};

// Records what the window asks of the mail library.
class FakeMailService : public services::MailService {
public:
    void start() override { ++starts; }
    void end() override { ++ends; }
    receive::ReceiveOutcome receive(receive::ReceiveScreen& screen, const store::ProgramFolder&,
                                    const store::ServerSettings& settings, const receive::Account& account) override {
        accounts.append(account);
        servers.append(settings.Pop3Server);
        if (during) during(screen);
        return {};
    }
    services::SendOutcome send(const store::ServerSettings&, const services::OutgoingMail& mail) override {
        sent.append(mail);
        return {};
    }
    QList<services::OutgoingMail> sent;
    int starts = 0, ends = 0;
    QList<receive::Account> accounts;
    QStringList servers;
    std::function<void(receive::ReceiveScreen&)> during;
};

// A test with the window open on a program folder of its own; seed the folder, then showForm().
class FormTest : public ::testing::Test {
protected:
    FormTest();
    ~FormTest() override;
    // Opens the main window on the folder as seeded so far and waits until it is shown.
    void showForm();

    TempProgram program;
    MessageBoxAnswerer boxes;
    FakeMailService mail;
    std::unique_ptr<MainForm> form;
};

// A named child, or a test failure. Tests reach every widget this way, by the object name the window gives it.
template <class T>
T* child(QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    if (!found) ADD_FAILURE() << "no " << name.toStdString();
    return found;
}

// Typed shorthands for child<T>(root, name).
QLineEdit* lineEdit(QObject* root, const QString& name);
QPlainTextEdit* plainText(QObject* root, const QString& name);
QTextEdit* textEdit(QObject* root, const QString& name);
QLabel* label(QObject* root, const QString& name);
QPushButton* button(QObject* root, const QString& name);
QMenu* menu(QObject* root, const QString& name);
QAction* action(QObject* root, const QString& name);
QTimer* timer(QObject* root, const QString& name);
// "Text19(2)", "Text57(3)": one element of a control array.
QString indexed(const QString& name, int index);
// The tab strip "TabStrip1"; its tabs through TabStrip::tab(k), k from 1.
TabStrip* tabStrip(QObject* root);
// The mail view "Frame1(0)".
MailView* mailView(QObject* root);

void clickTab(QWidget& root, int tab);
// Clicks a row of the list view or list widget `listName` where it shows on screen.
void clickListRow(QObject* root, const QString& listName, int row);
// Clicks a row of the mail list "MailListView" under `root`.
void clickRow(QWidget* root, int row);
// Texts of a list's rows: column 0 of its model, as displayed.
QStringList rows(QObject* root, const QString& listName);
// The row of a list's current index, -1 without one.
int currentRow(QObject* root, const QString& listName);
