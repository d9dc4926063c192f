#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace store {
struct ServerSettings;
}

namespace shell {

// The server dialog: SMTP and POP3 server, own mail address, APOP. Stays above every other window.
class OptionForm : public QDialog {
    Q_OBJECT
public:
    // `iniPath` is "vbmail.ini" of the current directory unless a caller says otherwise.
    OptionForm(store::ServerSettings& settings, QString iniPath, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* SmtpText;  // SMTP server
    QLabel* Label2;
    QLineEdit* Pop3Text;  // POP3 server
    QLabel* Label3;
    QLineEdit* MailText;         // own mail address
    QCheckBox* ApopCheck;        // APOP を使用する
    QPushButton* OkCommand;      // 設定
    QPushButton* CancelCommand;  // 中止

private:
    void confirm();
    store::ServerSettings& settings_;
    QString iniPath_;
};

}  // namespace shell
