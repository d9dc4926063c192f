#pragma once
#include "compose/AttachmentList.h"
#include "services/SendStep.h"
#include "ui/StepView.h"

#include <QString>

#include <optional>

namespace compose {

// What the reply screen's rules may touch: its own boxes and buttons, the send, and the window around it.
// The reply screen implements it; tests fake it.
class ReplyView : public ui::StepView, public virtual AttachmentView {
public:
    // Text41, Text40 and Text42 of the answer to a mail.
    virtual void setAnswer(const QString& to, const QString& subject, const QString& body) = 0;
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

// The reply screen Frame8: its attachment buttons, "戻る" and "送信". Each reply starts without
// attachments, so a file attached to one answer never goes out with the next.
class ReplyStep {
public:
    static const QString kSentText;

    explicit ReplyStep(ReplyView& view) : view_(view), attachments_(view, kReplyAttachments) {}

    // The answer to a mail: recipient, subject and body; no attachments, "添付" usable.
    void open(const QString& to, const QString& subject, const QString& body);
    void attach() { attachments_.attach(); }  // 添付: the first attachment; the button is used up either way
    void add() { attachments_.add(); }        // 追加: a further attachment, only after a first one
    void drop() { attachments_.drop(); }      // 取り消し: no attachments, and the chooser opens for a new first one
    void back();                              // 戻る: the main screen, menus on, "添付" usable again
    // 送信: after a send that went through, the compose screen and this screen's attachments are emptied and
    // the main screen shown; a failure keeps both screens as they are, and the status says it failed.
    void send();

private:
    ReplyView& view_;
    AttachmentList attachments_;
};

}  // namespace compose
