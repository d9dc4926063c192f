/*
 * Builds the main window's hidden boxes. Each box is made by ui::hidden under the given parent and
 * gets its object name. List1 is tied to a new RecordListModel that starts with no records. The
 * nine sort-address boxes are then collected in slot order.
 */
#include "shell/HiddenBoxes.h"

#include "ui/Make.h"
#include "ui/RecordListModel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

namespace shell {
namespace {
// Array order is slot order. Index 0 is slot 1, and index 8 (Text39) is slot 9, the box the main
// window connects to sortAddress9Changed.
const char* const kSortAddressNames[9] = {"Text30", "Text31", "Text32", "Text33", "Text34",
                                          "Text35", "Text36", "Text37", "Text39"};
}  // namespace

// List1 is declared before masterNames, so it is already made when the model's constructor
// receives it.
HiddenBoxes::HiddenBoxes(QWidget* parent)
    : List1(ui::hidden<QListView>(parent, "List1")),
      masterNames(new ui::RecordListModel({}, List1)),
      Text1(ui::hidden<QLineEdit>(parent, "Text1")),
      Text3(ui::hidden<QLineEdit>(parent, "Text3")),
      Text13(ui::hidden<QLineEdit>(parent, "Text13")),
      Text17(ui::hidden<QLineEdit>(parent, "Text17")),
      Check2(ui::hidden<QCheckBox>(parent, "Check2")),
      Text20(ui::hidden<QLineEdit>(parent, "Text20")),
      Text28(ui::hidden<QPlainTextEdit>(parent, "Text28")),
      Text47(ui::hidden<QPlainTextEdit>(parent, "Text47")) {
    List1->setModel(masterNames);
    for (const char* name : kSortAddressNames) SortAddressBoxes.append(ui::hidden<QLineEdit>(parent, name));
}

}  // namespace shell
