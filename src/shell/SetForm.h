#pragma once
#include <QDialog>

class QPushButton;

namespace shell {

// The settings launcher: opens the account dialog or the server dialog.
class SetForm : public QDialog {
    Q_OBJECT
public:
    explicit SetForm(QWidget* parent = nullptr);

    QPushButton* Command1;  // ID/PASS
    QPushButton* Command2;  // POPサーバー

signals:
    void accountRequested();
    void serverRequested();
};

}  // namespace shell
