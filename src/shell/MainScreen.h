#pragma once
#include "store/RecordFile.h"
#include "ui/ListState.h"

#include <QFrame>
#include <QList>

class QDateTime;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
namespace registries {
class RegistryCard;
}
namespace ui {
class HoverHelp;
class RecordListModel;
}  // namespace ui

namespace shell {

// The main screen Frame5: the sorting registry list with the Past/New counters of every mailbox,
// the registry card, the explanation, the clock, the window's picture buttons and the calendar.
class MainScreen : public QFrame {
    Q_OBJECT
public:
    MainScreen(ui::HoverHelp& help, QWidget* parent = nullptr);

    // The nineteen paragraphs of the explanation, a blank line between them.
    static QString ExplanationText();

    // Command19 / Command20.
    void showExplanation();
    void hideExplanation();
    // The tops Image3 steps through, in twips.
    static int image3Top(int step);
    // Rows of List2 have the counters' height, so that each row stands beside its counters.
    static int registryRowHeight();
    // Timer1: one step of Image3 per tick (a sequence with nested waits draws the same picture).
    void stepImage3();
    // Timer2: the clock in Text27, as the system's short date and long time.
    void showClock(const QDateTime& now);
    // Fills List2 with the stored Name of every registry record and makes row 10 current.
    store::Result<int> fillRegistry(const store::RecordFile& registry, ui::ListState& state);

    QList<QLineEdit*> Text19;        // Past: mails in mailbox 1…10
    QList<QLineEdit*> Text21;        // New: mails received since the box was last shown
    QListView* List2;                // the stored Name of every registry record
    registries::RegistryCard* Card;  // 担当者データ
    QPlainTextEdit* txtMemo;         // remarks of the card
    QPushButton* Command24;          // 変更
    QPushButton* Command26;          // クリア
    QPushButton* Command2;           // exit
    QPushButton* Command21;          // minimise
    QPushButton* Command22;          // aquarium
    QPushButton* Command19;          // 説明表示
    QPushButton* Command20;          // 説明非表示
    QLineEdit* Text27;               // clock
    QLabel* Image3;                  // moved by Timer1
    QPlainTextEdit* Text45;          // help box of the main screen
    QPlainTextEdit* Text18;          // the explanation

private:
    ui::RecordListModel* registryModel_;
    int image3Step_ = 0;
};

}  // namespace shell
