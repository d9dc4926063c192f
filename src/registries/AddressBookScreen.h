#pragma once
#include <QFrame>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

// The address book screen Frame2: the entry list with its count, the name and address boxes, the help line.
class AddressBookScreen : public QFrame {
    Q_OBJECT
public:
    explicit AddressBookScreen(QWidget* parent = nullptr);

    QListWidget* List3;      // address, two spaces, name of every entry
    QLabel* CountLabel;      // 件数
    QLineEdit* Text10;       // number of entries
    QLabel* NameLabel;       // 名称
    QLineEdit* Text6;        // name box
    QLabel* AddressLabel;    // メールアドレス
    QLineEdit* Text11;       // address box
    QPlainTextEdit* Text51;  // help line of the screen
};
