/*
 * Drives the server dialog (OptionForm), the account dialog (IdPassForm) and the launcher
 * (SetForm) from a shown MainForm, and checks what each one leaves in the program folder and in
 * the form's settings. Each test calls open() to write, or skip, a server ini and show the form.
 * It then fills and clicks dialog widgets found by object name, and reads back the raw ini text,
 * the AccountFile or the settings. Confirming updates both the files and the settings, cancelling
 * changes neither, and reopening a dialog shows the last confirmed values.
 */
#include "ShellTestSupport.h"

#include "shell/IdPassForm.h"
#include "shell/MainForm.h"
#include "shell/OptionForm.h"
#include "shell/SetForm.h"
#include "store/Settings.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Reads the ini as Latin-1 so tests can compare exact text, CRLFs included. A file that cannot be
// opened yields "(none)", so a failed comparison prints a readable value.
QString serverIni(const TempProgram& program) {
    QFile f(program.root() + QStringLiteral("/vbmail.ini"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("(none)");
}

class Dialogs : public FormTest {
protected:
    // With withServer false no server ini exists, and the form then opens the server dialog by
    // itself; the first test relies on this. The values written here are the old ones that the
    // cancel test expects to survive.
    void open(bool withServer = true) {
        if (withServer)
            program.writeServerIni(QStringLiteral("pop.old.jp"), QStringLiteral("smtp.old.jp"),
                                   QStringLiteral("old@example.jp"), 0);
        showForm();
    }
    // Builds a new AccountFile over the folder's account ini on each call, so each check after a
    // click goes back to the file.
    store::AccountFile account() const { return store::AccountFile{program.folder().accountIni()}; }
};

TEST_F(Dialogs, ServerDialogWritesTheFileAndStaysOnTop) {
    open(false);
    // No openOptionForm call is made: the missing server ini already made the form show the
    // dialog.
    OptionForm* dialog = form->optionForm();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("サーバー設定"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(label(dialog, "Label1")->text(), QStringLiteral("SMTPサーバー名(&S)"));
    EXPECT_EQ(label(dialog, "Label2")->text(), QStringLiteral("POP3サーバー名(&P)"));
    EXPECT_EQ(label(dialog, "Label3")->text(), QStringLiteral("メールアドレス(&M)"));
    EXPECT_EQ(child<QCheckBox>(dialog, "ApopCheck")->text(), QStringLiteral("APOP を使用する(&A)"));
    EXPECT_EQ(button(dialog, "OkCommand")->text(), QStringLiteral("設定"));
    EXPECT_EQ(button(dialog, "CancelCommand")->text(), QStringLiteral("中止"));

    QTest::keyClicks(lineEdit(dialog, "SmtpText"), QStringLiteral("smtp.example.jp"));
    // The leading space shows that the value is stored untrimmed in the file as well as in the
    // settings.
    QTest::keyClicks(lineEdit(dialog, "Pop3Text"), QStringLiteral(" pop.example.jp"));
    QTest::keyClicks(lineEdit(dialog, "MailText"), QStringLiteral("taro@example.jp"));
    child<QCheckBox>(dialog, "ApopCheck")->setChecked(true);
    QTest::mouseClick(button(dialog, "OkCommand"), Qt::LeftButton);

    // The file holds CRLF-ended KEY=value lines in the order SMTP, POP3, MAIL, APOP, and the
    // ticked box is written as APOP=1.
    EXPECT_EQ(serverIni(program),
              QStringLiteral("SMTP=smtp.example.jp\r\nPOP3= pop.example.jp\r\nMAIL=taro@example.jp\r\nAPOP=1\r\n"));
    EXPECT_EQ(form->settings().server.Pop3Server, QStringLiteral(" pop.example.jp"));  // as typed
    EXPECT_EQ(form->settings().server.ApopFlag, 1);
    // Gives the event loop time to finish closing the dialog before checking that the form no
    // longer holds it.
    QTest::qWait(10);
    EXPECT_EQ(form->optionForm(), nullptr);  // closed and gone
}

TEST_F(Dialogs, ServerDialogShowsTheLastConfirmedValuesNotTheCancelledOnes) {
    open();
    form->openOptionForm();
    OptionForm* dialog = form->optionForm();
    EXPECT_EQ(lineEdit(dialog, "Pop3Text")->text(), QStringLiteral("pop.old.jp"));
    EXPECT_EQ(lineEdit(dialog, "SmtpText")->text(), QStringLiteral("smtp.old.jp"));
    EXPECT_EQ(lineEdit(dialog, "MailText")->text(), QStringLiteral("old@example.jp"));
    EXPECT_FALSE(child<QCheckBox>(dialog, "ApopCheck")->isChecked());
    lineEdit(dialog, "Pop3Text")->setText(QStringLiteral("typed.but.cancelled"));
    QTest::mouseClick(button(dialog, "CancelCommand"), Qt::LeftButton);
    QTest::qWait(10);
    // Section 1 of the CRLF-split file is the POP3 line, so this shows that the cancelled edit
    // never reached the file.
    EXPECT_EQ(serverIni(program).section(QStringLiteral("\r\n"), 1, 1), QStringLiteral("POP3=pop.old.jp"));

    form->openOptionForm();
    EXPECT_EQ(lineEdit(form->optionForm(), "Pop3Text")->text(), QStringLiteral("pop.old.jp"));
    // Confirmed empty: stored empty, and the next start asks again.
    lineEdit(form->optionForm(), "Pop3Text")->clear();
    QTest::mouseClick(button(form->optionForm(), "OkCommand"), Qt::LeftButton);
    EXPECT_EQ(form->settings().server.Pop3Server, QString());
    // A second MainForm over the same folder stands for the next start. With POP3 stored empty it
    // must raise the server dialog itself, and QTRY_VERIFY waits for that.
    MainForm next(program.folder());
    next.show();
    QTRY_VERIFY(next.optionForm() != nullptr && next.optionForm()->isVisible());
}

TEST_F(Dialogs, LauncherOpensBothDialogs) {
    open();
    form->openSetForm();
    SetForm* launcher = form->setForm();
    EXPECT_EQ(button(launcher, "Command1")->text(), QStringLiteral("ID/PASS"));
    EXPECT_EQ(button(launcher, "Command2")->text(), QStringLiteral("POPサーバー"));
    QTest::mouseClick(button(launcher, "Command1"), Qt::LeftButton);
    ASSERT_NE(form->idPassForm(), nullptr);
    EXPECT_TRUE(form->idPassForm()->isVisible());
    QTest::mouseClick(button(launcher, "Command2"), Qt::LeftButton);
    ASSERT_NE(form->optionForm(), nullptr);
    EXPECT_TRUE(form->optionForm()->isVisible());
}

TEST_F(Dialogs, AccountKeptWhenCheckedForgottenWhenNotAndAlwaysUsedForThisRun) {
    // The folder layout must exist before an account can be stored ahead of showing the form.
    ASSERT_TRUE(program.folder().ensureLayout().ok());
    ASSERT_TRUE(account().store(QStringLiteral("saved"), QStringLiteral("savedpw")).ok());
    open();
    form->openIdPassForm();
    IdPassForm* dialog = form->idPassForm();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("ID/PASS"));
    EXPECT_EQ(label(dialog, "Label2(1)")->text(), QStringLiteral("IDパスワードを保存する"));
    EXPECT_EQ(child<QCheckBox>(dialog, "Check1")->text(), QString());
    EXPECT_FALSE(child<QCheckBox>(dialog, "Check1")->isChecked());
    EXPECT_EQ(lineEdit(dialog, "IdText")->text(), QStringLiteral("saved"));
    EXPECT_EQ(lineEdit(dialog, "PassText")->text(), QStringLiteral("savedpw"));
    // Seven asterisks, one for each character of the stored password, show that the field masks
    // its text.
    EXPECT_EQ(lineEdit(dialog, "PassText")->displayText(), QStringLiteral("*******"));

    // Unchecked: the password saved earlier leaves the file, the ID stays; this run uses what was typed.
    lineEdit(dialog, "IdText")->setText(QStringLiteral("typed"));
    lineEdit(dialog, "PassText")->setText(QStringLiteral("typedpw"));
    QTest::mouseClick(button(dialog, "OKCommand"), Qt::LeftButton);
    EXPECT_EQ(account().id(), QStringLiteral("saved"));
    EXPECT_EQ(account().password(), QString());
    // Searches the raw file bytes, so the old password must be gone from the file and not merely
    // unread by password().
    EXPECT_FALSE(TempProgram::bytes(account().path).contains("savedpw"));
    EXPECT_EQ(account().keep(), QStringLiteral("0"));
    EXPECT_TRUE(form->settings().accountConfirmed);
    // Tab 3 makes the form hand one account to the test mail service. The recorded account holds
    // the typed credentials even though the file kept the old ID.
    clickTab(*form, 3);
    ASSERT_EQ(mail.accounts.size(), 1);
    EXPECT_TRUE(mail.accounts[0].confirmed);
    EXPECT_EQ(mail.accounts[0].id, QStringLiteral("typed"));
    EXPECT_EQ(mail.accounts[0].password, QStringLiteral("typedpw"));

    // The dialog shows the last confirmed values; checked now, they go to the file.
    form->openIdPassForm();
    dialog = form->idPassForm();
    EXPECT_EQ(lineEdit(dialog, "IdText")->text(), QStringLiteral("typed"));
    EXPECT_EQ(lineEdit(dialog, "PassText")->text(), QStringLiteral("typedpw"));
    // The keep box opens unticked again, so each confirmation decides afresh whether to save.
    EXPECT_FALSE(child<QCheckBox>(dialog, "Check1")->isChecked());
    child<QCheckBox>(dialog, "Check1")->setChecked(true);
    QTest::mouseClick(button(dialog, "OKCommand"), Qt::LeftButton);
    EXPECT_EQ(account().id(), QStringLiteral("typed"));
    EXPECT_EQ(account().password(), QStringLiteral("typedpw"));
    EXPECT_EQ(account().keep(), QStringLiteral("1"));
}

TEST_F(Dialogs, AccountCancelChangesNothing) {
    open();
    form->openIdPassForm();
    lineEdit(form->idPassForm(), "IdText")->setText(QStringLiteral("nobody"));
    child<QCheckBox>(form->idPassForm(), "Check1")->setChecked(true);
    QTest::mouseClick(button(form->idPassForm(), "CancelCommand"), Qt::LeftButton);
    EXPECT_FALSE(form->settings().accountConfirmed);
    // open() never created an account file, so its absence after Cancel means nothing was written
    // even with the box ticked.
    EXPECT_FALSE(QFile::exists(program.folder().accountIni()));
}

}  // namespace
