#pragma once
#include "compose/AttachmentList.h"
#include "compose/MailtoLink.h"
#include "services/SendStep.h"
#include "store/Result.h"
#include "ui/StepView.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace compose {

// How a send ended: the send step's report and the recipients the server did not take.
struct SendResult {
    services::SendReport report;
    QStringList undelivered;  // of the passes that did not go out, in pass order
};

// What the compose screen's rules may touch: its boxes and buttons, the clipboard, the address records
// behind its address list, its help line, the send and the window around it. The screen implements it;
// tests fake it.
class ComposeView : public ui::StepView, public virtual AttachmentView {
public:
    enum class Box { To, Subject, Body };

    // ToText, SubjectText, BodyText, AttachText and the broadcast switch, as the send takes them.
    virtual services::ComposeFields fields() const = 0;
    virtual void setBoxText(Box box, const QString& text) = 0;
    // Text put before or after what the body holds, as one edit the user can undo.
    virtual void prependToBody(const QString& text) = 0;
    virtual void appendToBody(const QString& text) = 0;
    virtual QString clipboardText() const = 0;

    // The broadcast switch: both option buttons off.
    virtual void switchBroadcastOff() = 0;
    // List5's background: green while broadcasting was chosen, white otherwise.
    virtual void setListColour(bool broadcasting) = 0;
    // The selected row of the address list, if any.
    virtual std::optional<int> selectedAddressRow() const = 0;
    virtual void focusAddressList() = 0;
    // The Address of the address-book record behind a row of the list (nullopt when the record is gone).
    virtual store::Result<std::optional<QString>> addressOfRow(int row) const = 0;
    // The broadcast's recipients: the Address of every row's record, in list order.
    virtual store::Result<QStringList> broadcastAddresses() const = 0;

    // The help line Text14.
    virtual void showHelp(const QString& text) = 0;
    virtual void hideHelp() = 0;

    // The window: whether a send is running, the send (history record first, then the mail) with the status
    // line and the error box, nullopt when it could not start; the main screen again; the status line.
    virtual bool sendRunning() const = 0;
    virtual std::optional<SendResult> send(const services::ComposeFields& fields, const QStringList& recipients) = 0;
    virtual void showMainScreen() = 0;
    virtual void setStatus(const QString& text) = 0;
};

// The compose screen Frame3's rules. The field values live in the view's boxes; the step keeps only which
// recipients of a broadcast still wait for the mail after a send that did not reach all of them.
class ComposeStep {
public:
    static const QString kNoRowSelected;
    static const QString kAttachHelp;
    static const QString kSentText;
    static const QString kBusyText;
    static const QString kReplaceDraft;
    // The box after a link whose Cc or Bcc addresses were not taken over.
    static QString copiesLeftOutText(const MailtoLink& link);
    static constexpr int kAddressChars = 60;  // of an address taken from the list
    // The help line after a broadcast that did not reach everyone.
    static QString retryText(const QStringList& recipients);

    explicit ComposeStep(ComposeView& view) : view_(view), attachments_(view, kComposeAttachments) {}

    // 添付File, 追加 / 貼付け, 取り消し.
    void attach() { attachments_.attach(); }
    void add() { attachments_.add(); }
    void drop() { attachments_.drop(); }

    // A greeting template picked in 首記例: it goes before the body, on a line of its own.
    void templatePicked(const QString& text);
    void pasteBody();       // 本文貼付: the clipboard text without its leading and trailing spaces, after the body
    void pasteRecipient();  // 宛先貼付: the clipboard text as it is
    // クリア: recipient, subject, body and attachment paths emptied, broadcast off; the list of paths stays.
    void clear();
    // A press on the address list: the recipient becomes the address of the selected row.
    void addressPressed();
    void broadcastOn();   // 一括送信
    void broadcastOff();  // 取消: also empties the recipient
    void pointerOverAttach();
    void pointerOverBody();

    // 送信. A send that went through empties what was sent (a box typed into meanwhile keeps its text),
    // switches the broadcast off and shows the main screen. A broadcast that did not reach everyone keeps the
    // screen, and the next 送信 goes only to the recipients it did not reach.
    void send();
    // After a send from the reply screen: the screen emptied, the broadcast off.
    void resetAfterSend();
    // A mailto: link opened with the program: recipient (the link's addresses joined by ", "), subject and
    // body; the broadcast off, so the mail goes to those addresses only. A screen holding a mail being
    // written is emptied only after the user confirms; false when the user keeps it. This screen sends no
    // copies: Cc and Bcc addresses are not put anywhere, and a box names them.
    bool openLink(const MailtoLink& link);

    // The recipients the next broadcast goes to instead of the whole list; empty when it goes to all.
    const QStringList& pendingRecipients() const { return pending_; }

private:
    void forgetPending();

    ComposeView& view_;
    AttachmentList attachments_;
    QStringList pending_;
};

}  // namespace compose
