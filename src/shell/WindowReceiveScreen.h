#pragma once
#include "receive/ReceiveScreen.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QWidget;

namespace browser {
class MailView;
}

namespace shell {

class MainScreen;
struct HiddenBoxes;

// The main window as a receive run sees it: a table from each working box to the control that holds it,
// the New counters, the sorting slots and the status line.
class WindowReceiveScreen : public receive::ReceiveScreen {
public:
    struct Controls {
        QWidget* window = nullptr;        // owner of the message boxes
        QHash<Box, QWidget*> boxes;       // a QLineEdit, QPlainTextEdit or QTextEdit each
        QList<QLineEdit*> newCounters;    // Text21(0 … 9)
        QList<QLineEdit*> sortAddresses;  // Text30 … Text37, Text39
        QLabel* status = nullptr;         // Label17
        std::function<int()> listRowCount;
        std::function<void(bool)> receiving;
    };
    explicit WindowReceiveScreen(Controls controls) : c_(std::move(controls)) {}
    // The main window's boxes: the mail view's, the main screen's counters, the hidden working boxes.
    static std::unique_ptr<WindowReceiveScreen> ofWindow(QWidget* window, browser::MailView& view, MainScreen& main,
                                                         HiddenBoxes& hidden, QLabel* status,
                                                         std::function<void(bool)> receiving);

    void setText(Box box, const QString& text) override;
    QString newCounter(int mailbox) const override;
    void setNewCounter(int mailbox, const QString& text) override;
    QString sortAddress(int slot) const override;
    int listRowCount() const override;
    QString status() const override;
    void setStatus(const QString& text) override;
    void message(const QString& title, const QString& text) override;
    void setReceiving(bool running) override;
    void yieldToEvents() override;
    void selectText(Box box, int start, int length) override;
    void WaitWithEvents(int ms) override;

private:
    Controls c_;
};

}  // namespace shell
