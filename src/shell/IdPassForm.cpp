/*
 * Builds the account dialog at fixed twip positions and fills its four fields. The values come
 * from this run's confirmed account, or otherwise from the account file. On OK, the fields are
 * copied into the shared ProgramSettings and the account file is rewritten or cleared. The
 * settings are held by reference, so whatever else reads the same object sees the new account and
 * accountConfirmed at once. The dialog is modeless and deletes itself when closed.
 */
#include "shell/IdPassForm.h"

#include "shell/ProgramSettings.h"
#include "ui/Messages.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace shell {

namespace {
const QString kIdPassCaption = QStringLiteral("ID/PASS");
const QString kIdLabel = QStringLiteral("ID");
const QString kPasswordLabel = QStringLiteral("Password");
const QString kKeepLabel = QStringLiteral("IDパスワードを保存する");
const QString kSmtpIdLabel = QStringLiteral("送信用ID");
const QString kSmtpPasswordLabel = QStringLiteral("送信用Password");
const QString kSmtpHelp = QStringLiteral("送信用ID は、送信(SMTP)のログインが受信(POP)と違うときだけ入れて下さい。"
                                         "空欄なら送信も上の ID と Password でログインします。");
const QString kIdPassOkCaption = QStringLiteral("OK");
const QString kIdPassCancelCaption = QStringLiteral("Cancel");
}  // namespace

// accountIni is taken by value and moved into the member.
IdPassForm::IdPassForm(ProgramSettings& settings, QString accountIni, QWidget* parent)
    : QDialog(parent), settings_(settings), accountIni_(std::move(accountIni)) {
    setObjectName(QStringLiteral("IdPassForm"));
    setWindowTitle(kIdPassCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    Label1 = new QLabel(kIdLabel, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Labels sit at x 240 and fields at x 1500 with width 3300, so the fields end at 4800, inside
    // the dialog's 5100 twips.
    ui::place(Label1, 240, 280, 1200, 300);
    IdText = new QLineEdit(this);
    IdText->setObjectName(QStringLiteral("IdText"));
    ui::place(IdText, 1500, 240, 3300, 360);
    Label2_0 = new QLabel(kPasswordLabel, this);
    Label2_0->setObjectName(QStringLiteral("Label2(0)"));
    ui::place(Label2_0, 240, 760, 1200, 300);
    PassText = new QLineEdit(this);
    PassText->setObjectName(QStringLiteral("PassText"));
    PassText->setEchoMode(QLineEdit::Password);
    PassText->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    ui::place(PassText, 1500, 720, 3300, 360);
    Label3 = new QLabel(kSmtpIdLabel, this);
    Label3->setObjectName(QStringLiteral("Label3"));
    ui::place(Label3, 240, 1240, 1250, 300);
    SmtpIdText = new QLineEdit(this);
    SmtpIdText->setObjectName(QStringLiteral("SmtpIdText"));
    SmtpIdText->setToolTip(kSmtpHelp);
    Label3->setBuddy(SmtpIdText);
    ui::place(SmtpIdText, 1500, 1200, 3300, 360);
    Label4 = new QLabel(kSmtpPasswordLabel, this);
    Label4->setObjectName(QStringLiteral("Label4"));
    ui::place(Label4, 240, 1720, 1250, 300);
    SmtpPassText = new QLineEdit(this);
    SmtpPassText->setObjectName(QStringLiteral("SmtpPassText"));
    SmtpPassText->setEchoMode(QLineEdit::Password);
    SmtpPassText->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    SmtpPassText->setToolTip(kSmtpHelp);
    Label4->setBuddy(SmtpPassText);
    ui::place(SmtpPassText, 1500, 1680, 3300, 360);
    Check1 = new QCheckBox(this);
    Check1->setObjectName(QStringLiteral("Check1"));
    // The check box is aligned with the field column; its label starts just right of it at 1830.
    ui::place(Check1, 1500, 2190, 300, 300);
    Label2_1 = new QLabel(kKeepLabel, this);
    Label2_1->setObjectName(QStringLiteral("Label2(1)"));
    Label2_1->setBuddy(Check1);
    ui::place(Label2_1, 1830, 2190, 3000, 300);
    OKCommand = new QPushButton(kIdPassOkCaption, this);
    OKCommand->setObjectName(QStringLiteral("OKCommand"));
    // As the default button, OK is pressed when Enter is hit in any field.
    OKCommand->setDefault(true);
    ui::place(OKCommand, 2100, 2700, 1300, 420);
    CancelCommand = new QPushButton(kIdPassCancelCaption, this);
    CancelCommand->setObjectName(QStringLiteral("CancelCommand"));
    ui::place(CancelCommand, 3500, 2700, 1300, 420);
    // The size is fixed at 5100×3360 twips; the buttons end at 2700 + 420 = 3120, which leaves a
    // margin below them.
    setFixedSize(ui::toPixels(5100), ui::toPixels(3360));

    // The account confirmed in this run wins over the file, which keeps it only when asked to.
    if (settings_.accountConfirmed) {
        IdText->setText(settings_.AccountId);
        PassText->setText(settings_.AccountPassword);
        SmtpIdText->setText(settings_.SmtpAccountId);
        SmtpPassText->setText(settings_.SmtpAccountPassword);
    } else {
        // The file is read only when no account has been confirmed in this run.
        const store::AccountFile file{accountIni_};
        IdText->setText(file.id());
        PassText->setText(file.password());
        SmtpIdText->setText(file.smtpId());
        SmtpPassText->setText(file.smtpPassword());
    }
    // The box starts unchecked every time the dialog opens, so keeping the logins must be asked
    // for again on each OK.
    Check1->setChecked(false);

    // Only OK reaches confirm. Cancel rejects without touching either the settings or the file.
    connect(OKCommand, &QPushButton::clicked, this, &IdPassForm::confirm);
    connect(CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

void IdPassForm::confirm() {
    // The settings change before the file does, so a failed write still leaves the entered account
    // in use for this run.
    settings_.AccountId = IdText->text();
    settings_.AccountPassword = PassText->text();
    settings_.SmtpAccountId = SmtpIdText->text();
    settings_.SmtpAccountPassword = SmtpPassText->text();
    settings_.accountConfirmed = true;
    // Both logins are kept only when asked to; otherwise their passwords leave the file.
    const store::AccountFile file{accountIni_};
    // The POP pair is handled first. The SMTP pair is handled only when that step succeeded, so
    // written holds the first error.
    auto written = Check1->isChecked() ? file.store(IdText->text(), PassText->text()) : file.forget();
    if (written) {
        written = Check1->isChecked() ? file.storeSmtp(SmtpIdText->text(), SmtpPassText->text()) : file.forgetSmtp();
    }
    // A file error is reported, but the dialog still accepts, because the settings have already
    // changed.
    if (!written) ui::fileError(this, written.error());
    accept();
}

}  // namespace shell
