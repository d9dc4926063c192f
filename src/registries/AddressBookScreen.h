#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

#include <memory>

class QLabel;
class QLineEdit;
class QTreeView;
class QPlainTextEdit;
class QPushButton;
namespace ui {
class HoverHelp;
class RecordListModel;
}  // namespace ui

namespace registries {

class AddressBook;

// The address book screen Frame2: the entry list with its count, the name, address and card boxes, "登録",
// "削除", "貼付", "名刺挿入" and the help line.
class AddressBookScreen : public QFrame {
    Q_OBJECT
public:
    explicit AddressBookScreen(QWidget* parent = nullptr);
    ~AddressBookScreen() override;

    // The address book tab: List3 shows each entry's name and address in two columns, each without its
    // padding; Text10 the count.
    store::Result<int> fillEntries(const store::ProgramFolder& folder, ui::ListState& state);
    // Makes the book editable through the screen's buttons; `state` is the window's list state.
    void editEntries(const store::ProgramFolder& folder, ui::ListState& state);
    // The mouse-over texts of the buttons, shown in Text51.
    void addHelp(ui::HoverHelp& help);

    QTreeView* List3;        // name and address of every entry, in two columns
    QLineEdit* Text10;       // number of entries
    QLineEdit* Text6;        // name box, at most 30 characters
    QLineEdit* Text11;       // address box, at most 60 characters
    QLineEdit* Text50;       // the card text "名刺挿入" puts before the address
    QPushButton* Command10;  // 登録
    QPushButton* Command15;  // 削除
    QPushButton* Command11;  // 削除, of zero size
    QPushButton* Command8;   // 貼付
    QPushButton* Command38;  // 名刺挿入
    QLabel* Label5;          // the fixed warning
    QPlainTextEdit* Text51;  // help line of the screen

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WidgetView;
    ui::RecordListModel* entries_;
    std::unique_ptr<WidgetView> view_;
    std::unique_ptr<AddressBook> book_;
};

}  // namespace registries
