#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QStringList>

#include <functional>

namespace shell {

class TabStrip;

class MainScreen;
struct HiddenBoxes;

// What start-up reads from the record files, in its order: the registry onto the card (record 10),
// List1 from VBMASTER.INI, the mailbox files (made when missing) into the Past counters, the registry
// into List2 and the sorting slots. Returns the captions of tabs 7…15. Failures go to `report`.
QStringList loadRecords(const store::ProgramFolder& folder, MainScreen& main, HiddenBoxes& hidden, ui::ListState& state,
                        const std::function<void(const store::StoreError&)>& report);

// The 17 tabs with their captions and pictures; tabs 7…15 take `mailboxCaptions`.
void addTabs(TabStrip& strip, const QStringList& mailboxCaptions);

}  // namespace shell
