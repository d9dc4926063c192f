#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

class QComboBox;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
namespace ui {
class RecordListModel;
}

namespace compose {

// The compose screen Frame3. So far only what the tab switch and start-up touch: the greeting
// templates, the address list with its count, the broadcast switch and the help line.
class ComposeScreen : public QFrame {
    Q_OBJECT
public:
    explicit ComposeScreen(QWidget* parent = nullptr);

    // Start-up adds the eight greeting templates to Combo1, in their order.
    void addGreetingTemplates();
    // The compose tab: List5 shows the Name of every address book entry, untrimmed; Text12 the count.
    store::Result<int> fillAddresses(const store::ProgramFolder& folder, ui::ListState& state);

    QComboBox* Combo1;       // greeting templates
    QListView* List5;        // names of the address book entries
    QLineEdit* Text12;       // number of rows of List5
    QRadioButton* Option2;   // 一括送信 (broadcast on)
    QRadioButton* Option1;   // 取消 (broadcast off)
    QPushButton* Command9;   // 貼付け, disabled at start
    QListWidget* List4;      // attachment paths, hidden at start
    QPlainTextEdit* Text14;  // help line of the screen

private:
    ui::RecordListModel* addresses_;
};

}  // namespace compose
