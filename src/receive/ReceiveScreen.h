#pragma once
#include <QString>

namespace receive {

// What a receive run may show in and read of the main window: the view boxes that show the mail in hand
// (written only: what a run stores is built as data and never read back from a box), the New counters, the
// sorting slots, the status line and message boxes. The main window implements it; tests and the headless
// tool fake it.
class ReceiveScreen {
public:
    enum class Box {
        Text7,   // subject of the mail in hand
        Text8,   // sender
        Text9,   // date (the sender while the spam check runs)
        rtfEd,   // body
        Text20,  // keyword under test
        Text28,  // raw body as fetched, for the attachment notice
        Text47,  // copy of the body for the spam check
        Text29,  // row count of the mail list
    };
    virtual ~ReceiveScreen() = default;

    virtual void setText(Box box, const QString& text) = 0;
    // Text21(mailbox - 1): the New counter of mailbox 1…10, as the text it shows.
    virtual QString newCounter(int mailbox) const = 0;
    virtual void setNewCounter(int mailbox, const QString& text) = 0;
    // SortAddressBoxes: the sorting address of slot 1…9 (Text30…Text37, Text39).
    virtual QString sortAddress(int slot) const = 0;
    // Rows the mail list shows now.
    virtual int listRowCount() const = 0;
    // Label17.
    virtual QString status() const = 0;
    virtual void setStatus(const QString& text) = 0;
    // A plain message box (one OK button); an empty title means the application's title.
    virtual void message(const QString& title, const QString& text) = 0;
    // True while the run fetches and stores: the window refuses tab clicks and deletes meanwhile.
    virtual void setReceiving(bool running) = 0;
    // Between messages: lets the window repaint and stay responsive (input that could interleave is refused).
    virtual void yieldToEvents() = 0;
    // Selects a range of a box's text (where the spam check found its keyword).
    virtual void selectText(Box box, int start, int length) = 0;
    // Waits more than ms milliseconds while processing window events; a headless run returns at once.
    virtual void WaitWithEvents(int ms) = 0;
};

}  // namespace receive
