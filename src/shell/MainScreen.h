#pragma once
#include "store/RecordFile.h"
#include "ui/ListState.h"

#include <QFrame>
#include <QList>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
namespace registries { class RegistryCard; }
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
    // Fills List2 with the stored Name of every registry record and makes row 10 current.
    store::Result<int> fillRegistry(const store::RecordFile& registry, ui::ListState& state);

    QList<QLineEdit*> Text19;       // Past: mails in mailbox 1…10
    QList<QLineEdit*> Text21;       // New: mails received since the box was last shown
    QListView* List2;               // the stored Name of every registry record
    registries::RegistryCard* Card; // 担当者データ
    QPlainTextEdit* txtMemo;        // remarks of the card
    QPushButton* Command24;         // 変更
    QPushButton* Command26;         // クリア
    QPushButton* Command2;          // exit
    QPushButton* Command21;         // minimise
    QPushButton* Command22;         // aquarium
    QPushButton* Command19;         // 説明表示
    QPushButton* Command20;         // 説明非表示
    QLineEdit* Text27;              // clock
    QLabel* Image3;                 // moved by Timer1
    QPlainTextEdit* Text45;         // help box of the main screen
    QPlainTextEdit* Text18;         // the explanation

private:
    ui::RecordListModel* registryModel_;
};

}  // namespace shell
