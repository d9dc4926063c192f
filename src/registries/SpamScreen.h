#pragma once
#include <QFrame>

class QLabel;
class QLineEdit;
class QListWidget;

// The spam keyword screen Frame9: the keyword list and its count.
class SpamScreen : public QFrame {
    Q_OBJECT
public:
    explicit SpamScreen(QWidget* parent = nullptr);

    QListWidget* List7;  // every keyword, untrimmed
    QLabel* CountLabel;  // 件数
    QLineEdit* Text44;   // number of keywords
};
