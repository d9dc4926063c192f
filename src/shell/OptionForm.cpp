/*
 * Builds the modeless server dialog and fills its three boxes and the APOP check from the
 * ServerSettings it holds by reference. On 設定, confirm copies those settings, puts the typed
 * values into the copy and writes it to iniPath_; only after a successful write does the copy
 * replace the shared settings and close the dialog. 中止 rejects and leaves the settings untouched.
 * With WA_DeleteOnClose the dialog deletes itself when closed, so a holder must not keep a plain
 * pointer to it.
 */
#include "shell/OptionForm.h"

#include "store/Settings.h"
#include "ui/Messages.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace shell {

namespace {
const QString kOptionCaption = QStringLiteral("サーバー設定");
const QString kSmtpLabel = QStringLiteral("SMTPサーバー名(&S)");
const QString kPop3Label = QStringLiteral("POP3サーバー名(&P)");
const QString kMailLabel = QStringLiteral("メールアドレス(&M)");
const QString kApopCaption = QStringLiteral("APOP を使用する(&A)");
const QString kOptionOkCaption = QStringLiteral("設定");
const QString kOptionCancelCaption = QStringLiteral("中止");
}  // namespace

OptionForm::OptionForm(store::ServerSettings& settings, QString iniPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), settings_(settings), iniPath_(std::move(iniPath)) {
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(kOptionCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    // Each row puts its label 40 twips below the top of its box so the texts line up, and the rows
    // stand 480 apart (box tops 240, 720, 1200). setBuddy lets the &S, &P and &M shortcuts move
    // focus to the box.
    auto row = [this](QLabel*& label, const QString& caption, QLineEdit*& box, const char* name, int top) {
        label = new QLabel(caption, this);
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        label->setBuddy(box);
        ui::place(label, 240, top + 40, 2200, 300);
        ui::place(box, 2500, top, 3600, 360);
    };
    row(Label1, kSmtpLabel, SmtpText, "SmtpText", 240);
    row(Label2, kPop3Label, Pop3Text, "Pop3Text", 720);
    row(Label3, kMailLabel, MailText, "MailText", 1200);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    ApopCheck = new QCheckBox(kApopCaption, this);
    ApopCheck->setObjectName(QStringLiteral("ApopCheck"));
    ui::place(ApopCheck, 2500, 1680, 3600, 330);
    OkCommand = new QPushButton(kOptionOkCaption, this);
    OkCommand->setObjectName(QStringLiteral("OkCommand"));
    // As the default button, Enter in any box runs confirm.
    OkCommand->setDefault(true);
    ui::place(OkCommand, 3300, 2220, 1300, 420);
    CancelCommand = new QPushButton(kOptionCancelCaption, this);
    CancelCommand->setObjectName(QStringLiteral("CancelCommand"));
    ui::place(CancelCommand, 4800, 2220, 1300, 420);
    // The fixed size leaves a margin below the buttons, whose bottom is at 2220 + 420 = 2640
    // twips.
    setFixedSize(ui::toPixels(6400), ui::toPixels(2880));

    SmtpText->setText(settings_.SmtpServer);
    Pop3Text->setText(settings_.Pop3Server);
    MailText->setText(settings_.MailAddress);
    // Only an ApopFlag of exactly 1 checks the box; any other stored value shows unchecked and is
    // written back as 0 on confirm.
    ApopCheck->setChecked(settings_.ApopFlag == 1);

    connect(OkCommand, &QPushButton::clicked, this, &OptionForm::confirm);
    connect(CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

void OptionForm::confirm() {
    // Starting from a copy keeps every field this dialog does not show as it was.
    store::ServerSettings typed = settings_;
    typed.SmtpServer = SmtpText->text();
    typed.Pop3Server = Pop3Text->text();
    typed.MailAddress = MailText->text();
    typed.ApopFlag = ApopCheck->isChecked() ? 1 : 0;
    // The settings change only with the file, so that what the run uses is what the next start reads.
    if (auto written = typed.write(iniPath_); !written) {
        // After a failed write the dialog stays open with the typed text, and settings_ keeps its
        // old values.
        ui::fileError(this, written.error());
        return;
    }
    settings_ = typed;
    accept();
}

}  // namespace shell
