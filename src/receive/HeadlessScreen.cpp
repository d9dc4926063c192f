/*
 * Fills the in-memory screen's sorting slots from the registry and keeps every status text and
 * message box, handing each message to onMessage when set.
 */
#include "receive/HeadlessScreen.h"
#include "store/Cp932.h"

#include "receive/SpamFilter.h"

namespace receive {

void HeadlessScreen::loadSortAddresses(const store::ProgramFolder& folder) {
    const auto all = folder.registry().readAll();
    if (!all) return;
    // Slot n takes record n−1, trimmed; with four records, slots 5–9 stay unset and read back
    // empty.
    for (int slot = 1; slot <= 9 && slot <= all->size(); ++slot)
        slots_[slot] = store::trimSpaces(all->at(slot - 1).text(store::fields::Address));
}

void HeadlessScreen::setStatus(const QString& text) {
    status_ = text;
    statusHistory_ << text;
}

void HeadlessScreen::message(const QString& title, const QString& text) {
    const Message m{title.isEmpty() ? QStringLiteral("Tarnwick") : title, text};
    messages_ << m;
    if (onMessage) onMessage(m);
}

}  // namespace receive
