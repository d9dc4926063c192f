#pragma once
#include "receive/ReceiveScreen.h"
#include "store/ProgramFolder.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace receive {

// The receive run's screen without a window: boxes and counters kept in memory, message boxes handed to
// a callback. Used by the command-line tool and by tests.
class HeadlessScreen : public ReceiveScreen {
public:
    HeadlessScreen() = default;
    // Sorting slots from records 1–9 of the registry, as start-up fills them.
    void loadSortAddresses(const store::ProgramFolder& folder);

    // What the run last showed in a box.
    QString text(Box box) const { return boxes_.value(int(box)); }
    void setText(Box box, const QString& text) override { boxes_[int(box)] = text; }
    QString newCounter(int mailbox) const override { return counters_.value(mailbox); }
    void setNewCounter(int mailbox, const QString& text) override { counters_[mailbox] = text; }
    QString sortAddress(int slot) const override { return slots_.value(slot); }
    void setSortAddress(int slot, const QString& address) { slots_[slot] = address; }
    int listRowCount() const override { return 0; }
    QString status() const override { return status_; }
    void setStatus(const QString& text) override;
    void message(const QString& title, const QString& text) override;
    void setReceiving(bool running) override { receiving_ = running; }
    void yieldToEvents() override {}
    void WaitWithEvents(int) override {}
    void selectText(Box box, int start, int length) override { selections_[int(box)] = {start, length}; }

    bool receiving() const { return receiving_; }
    QPair<int, int> selection(Box box) const { return selections_.value(int(box), {-1, 0}); }
    const QStringList& statusHistory() const { return statusHistory_; }
    struct Message {
        QString title, text;
    };
    const QList<Message>& messages() const { return messages_; }
    std::function<void(const Message&)> onMessage;

private:
    QMap<int, QString> boxes_;
    QMap<int, QString> counters_;
    QMap<int, QString> slots_;
    QMap<int, QPair<int, int>> selections_;
    QString status_;
    QStringList statusHistory_;
    QList<Message> messages_;
    bool receiving_ = false;
};

}  // namespace receive
