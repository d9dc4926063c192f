#pragma once
#include <QList>

class QCheckBox;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QWidget;
namespace ui {
class RecordListModel;
}

namespace shell {

// The main window's hidden boxes: state kept between handlers, never shown.
struct HiddenBoxes {
    explicit HiddenBoxes(QWidget* parent);

    QListView* List1;                  // PersonName of every record of VBMASTER.INI
    ui::RecordListModel* masterNames;  // List1's rows
    QLineEdit* Text1;                  // rows of List1
    QLineEdit* Text3;
    QLineEdit* Text13;                   // emptied at start-up
    QLineEdit* Text17;                   // restored at start-up
    QCheckBox* Check2;                   // cleared at start-up
    QLineEdit* Text20;                   // keyword under test during a receive
    QPlainTextEdit* Text28;              // raw body as fetched
    QPlainTextEdit* Text47;              // copy of the body for the spam check
    QList<QLineEdit*> SortAddressBoxes;  // Text30 … Text37, Text39: the sorting addresses of slots 1…9
};

}  // namespace shell
