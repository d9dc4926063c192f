#pragma once
#include "store/RecordFile.h"
#include "store/RegistryRecords.h"
#include "ui/StepView.h"

#include <QString>

namespace registries {

// What the registry editor may touch on the main screen.
// "No row chosen" (warnNoSelection) gives the list the focus afterwards.
class RegistryView : public ui::StepView {
public:
    // The question after storing, with Yes and No and the information icon; true on Yes.
    virtual bool askToGoOn(const QString& text) = 0;
    virtual void showCard(const store::SorterCard& card) = 0;
    virtual store::SorterCard card() const = 0;
    // Rebuilds the list from the registry file; afterwards no row is selected.
    virtual void refillList() = 0;
    // The sorting address of record 9, which takes effect at once.
    virtual void setSortAddress9(const QString& address) = 0;
    // Ends the mail library, then the program.
    virtual void endProgram() = 0;
};

// The sorting registry editor of the main screen: selecting an entry loads it into the card, "変更" stores
// the card into the selected entry, "クリア" empties the card. Rows are 0-based, records 1-based.
class RegistryEditor {
public:
    static const QString kOtherMessage;
    static const QString kNoSelection;
    static const QString kNoAddress;
    static const QString kNoName;
    static const QString kRestartQuestion;

    RegistryEditor(store::RecordFile registry, RegistryView& view);

    // A mouse press on the list; `row` is the selected row, -1 for none.
    void select(int row);
    // "変更" with `row` selected (-1 for none).
    void storeCard(int row);
    // "クリア": the card becomes empty; nothing is written.
    void clearCard();

private:
    store::RecordFile registry_;
    RegistryView& view_;
};

}  // namespace registries
