/*
 * Adapts the main window's controls to what a receive run asks of its screen. ofWindow builds one
 * Controls table that maps each working box to the widget showing it, drawn from the mail view,
 * the main screen and the hidden boxes. Each method then looks its box or slot up in that table
 * and acts on whatever widget type it finds. Counters and sort slots are numbered from 1. A number
 * out of range reads as empty and writes nothing.
 */
#include "shell/WindowReceiveScreen.h"

#include "browser/MailView.h"
#include "receive/WaitWithEvents.h"
#include "shell/HiddenBoxes.h"
#include "shell/MainScreen.h"
#include "ui/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace shell {
namespace {

// Both ends are clamped to [0, characterCount() - 1], since characterCount counts the document's
// closing paragraph separator. With a 10-character text the end is 10, so start 8 and length 5
// select 8 to 10. A negative length selects backward from start.
template <class Edit>
void selectIn(Edit* edit, int start, int length) {
    QTextCursor cursor = edit->textCursor();
    const int end = edit->document()->characterCount() - 1;
    cursor.setPosition(std::clamp(start, 0, end));
    cursor.setPosition(std::clamp(start + length, 0, end), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

}  // namespace

std::unique_ptr<WindowReceiveScreen> WindowReceiveScreen::ofWindow(QWidget* window, browser::MailView& view,
                                                                   MainScreen& main, HiddenBoxes& hidden,
                                                                   QLabel* status,
                                                                   std::function<void(bool)> receiving) {
    // The fields follow the member order: window, boxes, newCounters, sortAddresses, status,
    // listRowCount, receiving. The boxes and the row counter start empty and are filled in below.
    Controls c{window, {}, main.Text21, hidden.SortAddressBoxes, status, {}, std::move(receiving)};
    c.boxes = {{Box::Text7, view.Text7},     {Box::Text8, view.Text8},     {Box::Text9, view.Text9},
               {Box::rtfEd, view.rtfEd},     {Box::Text20, hidden.Text20}, {Box::Text28, hidden.Text28},
               {Box::Text47, hidden.Text47}, {Box::Text29, view.Text29}};
    // The lambda captures the view by reference, so the view must outlive the returned screen.
    c.listRowCount = [&view] { return view.rowCount(); };
    return std::make_unique<WindowReceiveScreen>(std::move(c));
}

void WindowReceiveScreen::setText(Box box, const QString& text) {
    // value() gives nullptr for a box that is not in the table, so every cast fails and the call
    // does nothing.
    QWidget* w = c_.boxes.value(box);
    // A QTextEdit such as rtfEd is given plain text as well, so any markup in the text shows
    // literally.
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        rich->setPlainText(text);
}

// A QLineEdit takes start and length as they are, while the document-based editors are clamped by
// selectIn.
void WindowReceiveScreen::selectText(Box box, int start, int length) {
    QWidget* w = c_.boxes.value(box);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setSelection(start, length);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        selectIn(plain, start, length);
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        selectIn(rich, start, length);
}

// Mailbox 1 reads newCounters[0]. Mailbox 0, or a mailbox past the list, returns an empty string.
QString WindowReceiveScreen::newCounter(int mailbox) const {
    return mailbox >= 1 && mailbox <= c_.newCounters.size() ? c_.newCounters[mailbox - 1]->text() : QString();
}

void WindowReceiveScreen::setNewCounter(int mailbox, const QString& text) {
    if (mailbox >= 1 && mailbox <= c_.newCounters.size()) c_.newCounters[mailbox - 1]->setText(text);
}

QString WindowReceiveScreen::sortAddress(int slot) const {
    return slot >= 1 && slot <= c_.sortAddresses.size() ? c_.sortAddresses[slot - 1]->text() : QString();
}

// With no row counter set, the count is 0.
int WindowReceiveScreen::listRowCount() const { return c_.listRowCount ? c_.listRowCount() : 0; }
QString WindowReceiveScreen::status() const { return c_.status->text(); }

void WindowReceiveScreen::setStatus(const QString& text) {
    c_.status->setText(text);
    // repaint() paints at once, so the new status shows during a long run even before control
    // returns to the event loop.
    c_.status->repaint();
}

// ui::message takes the text before the title, which is the reverse of this method's order.
void WindowReceiveScreen::message(const QString& title, const QString& text) { ui::message(c_.window, text, title); }

// The callback is optional, and without one the call does nothing.
void WindowReceiveScreen::setReceiving(bool running) {
    if (c_.receiving) c_.receiving(running);
}

// Handles pending events for at most 50 ms, then returns to the run.
void WindowReceiveScreen::yieldToEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void WindowReceiveScreen::WaitWithEvents(int ms) { receive::WaitWithEvents(ms); }

}  // namespace shell
