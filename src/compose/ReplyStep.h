#pragma once
#include "services/SendStep.h"
#include "ui/StepView.h"

#include <QString>

#include <optional>

namespace compose {

// What the reply screen's rules may touch: its own boxes and buttons, the send, and the window around it.
// The reply screen implements it; tests fake it.
class ReplyView : public ui::StepView {
public:
    // The file chooser: a path, or an empty text when cancelled.
    virtual QString chooseFile() = 0;
    virtual QString attachText() const = 0;  // Text26: the attachment paths joined by ","
    virtual void setAttachText(const QString& text) = 0;
    virtual void addListPath(const QString& path) = 0;  // List6
    virtual void clearList() = 0;
    virtual void setListVisible(bool visible) = 0;
    virtual void setAttachEnabled(bool enabled) = 0;  // Command32 "添付"
    // Text41, Text40, Text42 and Text26, as the send takes them.
    virtual services::ComposeFields fields() const = 0;

    // The window.
    virtual void setMenusEnabled(bool enabled) = 0;
    // The main screen again: Frame5 and List2 shown; the mail view, the address book, the compose screen, the
    // enlarged view and this screen hidden; the tab strip visible. The selected tab does not change.
    virtual void showMainScreen() = 0;
    // The send step on these fields (the history record first, then the mail), with the status line and the
    // error box; nullopt when it could not start (another send runs).
    virtual std::optional<services::SendReport> send(const services::ComposeFields& fields) = 0;
    // Empties the compose screen and switches its broadcast off.
    virtual void resetCompose() = 0;
    virtual void setStatus(const QString& text) = 0;  // Label17
};

// The reply screen Frame8: its attachment buttons, "戻る" and "送信". The boxes keep what they hold when the
// screen closes; the next reply overwrites recipient, subject and body, the attachments stay.
class ReplyStep {
public:
    static const QString kSentText;

    explicit ReplyStep(ReplyView& view) : view_(view) {}

    void attach();  // 添付: the first attachment; the button is used up either way
    void add();     // 追加: a further attachment, only after a first one
    void drop();    // 取り消し: no attachments, and the chooser opens again for a new first one
    void back();    // 戻る: the main screen, menus on, "添付" usable again
    // 送信: after a send that went through, the compose screen is emptied and the main screen shown; a
    // failure keeps both screens as they are, and the status says it failed.
    void send();

private:
    ReplyView& view_;
};

}  // namespace compose
