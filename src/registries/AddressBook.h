#pragma once
#include "store/RecordFile.h"
#include "ui/StepView.h"

#include <QString>

namespace registries {

// What the address book's rules may touch on its screen.
// The no-selection box gives the list the focus afterwards.
class AddressBookView : public ui::StepView {
public:
    // Text6, Text11 and Text50 as they are now; the name and address boxes cut what is set to 30 and 60.
    virtual QString name() const = 0;
    virtual QString address() const = 0;
    virtual QString card() const = 0;
    virtual void setName(const QString& text) = 0;
    virtual void setAddress(const QString& text) = 0;
    virtual void setCard(const QString& text) = 0;
    virtual QString clipboardText() const = 0;
    // Rebuilds List3, RowRecords and Text10 from the book; the selection goes.
    virtual void refillList() = 0;
    // The record number of the selected row, 0 when no row is selected.
    virtual int selectedRecord() const = 0;
};

// The address book Frame2: "登録" appends the typed entry, "削除" deletes the selected one after asking, a
// pressed row loads its entry into the boxes, "貼付" and "名刺挿入" fill the address box.
class AddressBook {
public:
    static const QString kNoSelection;
    static const QString kDeleteQuestion;
    static const QString kNoAddress;

    AddressBook(store::RecordFile book, AddressBookView& view);

    // "登録": nothing is tested first; an empty or repeated entry is stored all the same.
    void registerEntry();
    // "削除" (Command15 and the hidden Command11): whatever the answer, the file is compacted, the list refilled
    // and the name and address boxes emptied.
    void deleteEntry();
    // A mouse button pressed on List3.
    void rowPressed();
    // "貼付".
    void pasteAddress();
    // "名刺挿入": the card text, a space and the address in angle brackets.
    void insertCard();

private:
    store::RecordFile book_;
    AddressBookView& view_;
};

}  // namespace registries
