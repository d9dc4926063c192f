#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

class QLineEdit;
class QListView;
class QPlainTextEdit;
namespace ui {
class RecordListModel;
}

namespace registries {

// The address book screen Frame2: the entry list with its count, the name and address boxes, the help line.
class AddressBookScreen : public QFrame {
    Q_OBJECT
public:
    explicit AddressBookScreen(QWidget* parent = nullptr);

    // The address book tab: List3 shows each entry's Address, two spaces and its Name, untrimmed, so the
    // names line up in a column; Text10 the count.
    store::Result<int> fillEntries(const store::ProgramFolder& folder, ui::ListState& state);

    QListView* List3;        // address, two spaces, name of every entry
    QLineEdit* Text10;       // number of entries
    QLineEdit* Text6;        // name box
    QLineEdit* Text11;       // address box
    QPlainTextEdit* Text51;  // help line of the screen

private:
    ui::RecordListModel* entries_;
};

}  // namespace registries
