#pragma once
#include "store/RecordFile.h"
#include "ui/ListState.h"

#include <QDate>
#include <QFrame>
#include <QList>

#include <memory>

class QDateTime;
class QLabel;
class QCalendarWidget;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
namespace registries {
class RegistryCard;
class RegistryEditor;
}  // namespace registries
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
    ~MainScreen() override;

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
    // Timer2: the clock in Text27, as the system's short date and long time; the calendar turns to the
    // clock's day when the day changes.
    void showClock(const QDateTime& now);
    // Fills List2 with the stored Name of every registry record and makes row 10 current.
    store::Result<int> fillRegistry(const store::RecordFile& registry, ui::ListState& state);
    // Makes the registry editable: a press on List2 loads the entry into the card, Command24 stores the card
    // into the selected entry, Command26 empties the card. `state` is the window's list state.
    void editRegistry(const store::RecordFile& registry, ui::ListState& state);

signals:
    // After a stored change the sorting address of record 9 is taken at once.
    void sortAddress9Changed(const QString& address);
    // "いいえ" after a stored change: the library and the program end.
    void endRequested();

public:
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
    QCalendarWidget* MonthView1;     // the calendar, showing today
    QLabel* Image1;                  // moving over it empties Label10
    QLabel* Label10;                 // 登録件数 Max 10
    QLabel* Label14;                 // the note under the registry card
    QLabel* Image3;                  // moved by Timer1
    QPlainTextEdit* Text45;          // help box of the main screen
    QPlainTextEdit* Text18;          // the explanation

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RegistryWidgetView;
    void keepMemoShort();
    ui::RecordListModel* registryModel_;
    std::unique_ptr<RegistryWidgetView> registryView_;
    std::unique_ptr<registries::RegistryEditor> registryEditor_;
    int image3Step_ = 0;
    QDate clockDay_;  // the day the clock showed last
};

}  // namespace shell
