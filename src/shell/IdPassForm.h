#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace shell {

struct ProgramSettings;

// The account dialog: POP user name and password, the sending login where it differs from them, and whether
// to keep them in "iniIdPass.ini".
class IdPassForm : public QDialog {
    Q_OBJECT
public:
    IdPassForm(ProgramSettings& settings, QString accountIni, QWidget* parent = nullptr);

    QLabel* Label1;       // ID
    QLineEdit* IdText;    // POP user name
    QLabel* Label2_0;     // Password
    QLineEdit* PassText;  // password, shown as "*"
    QLabel* Label3;           // the sending login, when it differs
    QLineEdit* SmtpIdText;    // SMTP user name; empty: sending logs in with IdText / PassText
    QLabel* Label4;           // its password
    QLineEdit* SmtpPassText;  // shown as "*"
    QCheckBox* Check1;        // keep the IDs and passwords
    QLabel* Label2_1;     // IDパスワードを保存する
    QPushButton* OKCommand;
    QPushButton* CancelCommand;

private:
    void confirm();
    ProgramSettings& settings_;
    QString accountIni_;
};

}  // namespace shell
