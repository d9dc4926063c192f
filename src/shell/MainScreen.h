#pragma once
#include <QFrame>
#include <QList>

class HoverHelp;
class QCalendarWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The main screen Frame5: the sorting registry list with the Past/New counters of every mailbox,
// the registry card, the explanation, the clock, the window's picture buttons and the calendar.
class MainScreen : public QFrame {
    Q_OBJECT
public:
    MainScreen(HoverHelp& help, QWidget* parent = nullptr);

    // The nineteen paragraphs of the explanation, a blank line between them.
    static QString ExplanationText();

    // Command19 / Command20.
    void showExplanation();
    void hideExplanation();
    // The tops Image3 steps through, in twips.
    static int image3Top(int step);
    // Rows of List2 have the counters' height, so that each row stands beside its counters.
    static int registryRowHeight();

    QLabel* Label11;                // Past/New/Name
    QList<QLineEdit*> Text19;       // Past: mails in mailbox 1…10
    QList<QLineEdit*> Text21;       // New: mails received since the box was last shown
    QListWidget* List2;             // the stored Name of every registry record
    QLabel* Label10;                // 登録件数 Max 10
    QGroupBox* Frame4_0;            // the card 担当者データ
    QLineEdit* Text38;              // 名称
    QList<QLineEdit*> Text57;       // Text57(1)…Text57(9) at indexes 1…9; index 0 unused
    QLineEdit* Text16;              // メールアドレス
    QLabel* MemoLabel;              // 備考
    QPlainTextEdit* txtMemo;        // remarks
    QLabel* Label6_0;               // ※ beside 名称
    QLabel* Label6_1;               // ※ beside メールアドレス
    QLabel* Label6_2;               // ※印は入力必至です。
    QLabel* Label14;                // what the card needs
    QPushButton* Command24;         // 変更
    QPushButton* Command26;         // クリア
    QPushButton* Command2;          // exit
    QPushButton* Command21;         // minimise
    QPushButton* Command22;         // aquarium
    QLabel* Label9;                 // Tarnwick
    QLabel* Label13;                // Ver  1.05
    QPushButton* Command19;         // 説明表示
    QPushButton* Command20;         // 説明非表示
    QLineEdit* Text27;              // clock
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;                 // moved by Timer1
    QPlainTextEdit* Text45;         // help box of the main screen
    QPlainTextEdit* Text18;         // the explanation
    QFrame* Frame7;
    QCalendarWidget* MonthView1;
};
