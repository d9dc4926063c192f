/*
 * Applies the compose screen's rules only through ComposeView calls, so the same code drives the
 * real widgets or a test fake. Apart from the attachment list, its only state is pending_: the
 * broadcast recipients that a partly failed send did not reach. send fills pending_. clear,
 * broadcastOff, resetAfterSend, openLink and a successful send empty it through forgetPending,
 * which also hides the help line that announced the retry.
 */
#include "compose/ComposeStep.h"

#include "store/Cp932.h"

namespace compose {

const QString ComposeStep::kNoRowSelected = QStringLiteral("データが選択されていません");
const QString ComposeStep::kAttachHelp = QStringLiteral("各種ファイルを添付して送信できます。");
const QString ComposeStep::kSentText = QStringLiteral("送信を完了しました。");
const QString ComposeStep::kBusyText = QStringLiteral("送信中です。終わるまでお待ち下さい。");
const QString ComposeStep::kReplaceDraft =
    QStringLiteral("作成中のメールがあります。消して、リンクのメールを作成しますか？");

// Each copy list gets its own line only when it is not empty. For example, Cc {a, b} with no Bcc
// gives the base sentence followed by "\nCc: a, b".
QString ComposeStep::copiesLeftOutText(const MailtoLink& link) {
    QString text = QStringLiteral("この画面ではCc・Bccで送れないため、リンクの次の宛先は入れていません。");
    if (!link.cc.isEmpty()) text += QStringLiteral("\nCc: ") + link.cc.join(QStringLiteral(", "));
    if (!link.bcc.isEmpty()) text += QStringLiteral("\nBcc: ") + link.bcc.join(QStringLiteral(", "));
    return text;
}

// For example, recipients x and y fill in 2 and "x, y".
QString ComposeStep::retryText(const QStringList& recipients) {
    return QStringLiteral(
               "一括送信が届かなかった %1 件の宛先にだけ、次の「送信」で送ります（届いた宛先には送りません）：%2")
        .arg(recipients.size())
        .arg(recipients.join(QStringLiteral(", ")));
}

// An empty pick is ignored. The newline is added only when the body already holds text: a body
// "Hi" with template T becomes "T\nHi", while an empty body becomes just "T".
void ComposeStep::templatePicked(const QString& text) {
    if (text.isEmpty()) return;
    view_.prependToBody(view_.fields().body.isEmpty() ? text : text + u'\n');
}

void ComposeStep::pasteBody() { view_.appendToBody(store::trimSpaces(view_.clipboardText())); }

void ComposeStep::pasteRecipient() { view_.setBoxText(ComposeView::Box::To, view_.clipboardText()); }

// List4 itself is not emptied here, and dropping pending_ means the next broadcast again goes to
// the whole list.
void ComposeStep::clear() {
    view_.setBoxText(ComposeView::Box::To, QString());
    view_.setBoxText(ComposeView::Box::Subject, QString());
    view_.setBoxText(ComposeView::Box::Body, QString());
    view_.switchBroadcastOff();
    view_.setAttachText(QString());
    view_.setPasteEnabled(false);
    view_.setAttachEnabled(true);
    view_.setListColour(false);
    forgetPending();
}

// No selection gives a warning and puts focus back on the list. A read error shows the file error
// box. A record that is gone changes nothing.
void ComposeStep::addressPressed() {
    const std::optional<int> row = view_.selectedAddressRow();
    if (!row) {
        view_.warnNoSelection(kNoRowSelected);
        view_.focusAddressList();
        return;
    }
    const store::Result<std::optional<QString>> address = view_.addressOfRow(*row);
    if (!address) {
        view_.fileError(address.error());
        return;
    }
    if (!address->has_value()) return;
    // Cut to kAddressChars first and trimmed afterwards: a 70-character address keeps its first 60
    // characters, minus any spaces at either end.
    view_.setBoxText(ComposeView::Box::To, store::trimSpaces((**address).left(kAddressChars)));
}

void ComposeStep::broadcastOn() { view_.setListColour(true); }

void ComposeStep::broadcastOff() {
    view_.setBoxText(ComposeView::Box::To, QString());
    view_.setListColour(false);
    forgetPending();
}

void ComposeStep::pointerOverAttach() { view_.showHelp(kAttachHelp); }

void ComposeStep::pointerOverBody() { view_.hideHelp(); }

// While a send runs, the status line says so and the fields are not even read.
void ComposeStep::send() {
    if (view_.sendRunning()) {
        view_.setStatus(kBusyText);
        return;
    }
    const services::ComposeFields sent = view_.fields();
    QStringList recipients;
    if (sent.broadcast) {
        // After a partial failure only the unreached recipients are used, so the addresses already
        // reached are not mailed again.
        if (!pending_.isEmpty()) {
            recipients = pending_;
        } else {
            store::Result<QStringList> all = view_.broadcastAddresses();
            if (!all) {
                view_.fileError(all.error());
                return;
            }
            recipients = *all;
        }
    }
    attachments_.beforeSend();
    const std::optional<SendResult> result = view_.send(sent, recipients);
    // nullopt means the send never started, and the screen stays as it is.
    if (!result) return;
    if (!result->report.ok()) {
        // The screen stays as it is; a broadcast remembers whom it did not reach, so that pressing 送信 again
        // never gives anyone a second copy.
        if (sent.broadcast && !result->undelivered.isEmpty()) {
            pending_ = result->undelivered;
            view_.showHelp(retryText(pending_));
        }
        return;
    }
    // What was sent is emptied; a box the user typed into while the send ran keeps its text.
    const services::ComposeFields now = view_.fields();
    if (now.to == sent.to) view_.setBoxText(ComposeView::Box::To, QString());
    if (now.subject == sent.subject) view_.setBoxText(ComposeView::Box::Subject, QString());
    if (now.body == sent.body) view_.setBoxText(ComposeView::Box::Body, QString());
    // The attachments are emptied only when their text is what was sent.
    if (now.attachText == sent.attachText) attachments_.clear();
    view_.switchBroadcastOff();
    view_.setListColour(false);
    forgetPending();
    view_.showMainScreen();
    view_.setStatus(kSentText);
}

void ComposeStep::resetAfterSend() {
    view_.setBoxText(ComposeView::Box::To, QString());
    view_.setBoxText(ComposeView::Box::Subject, QString());
    view_.setBoxText(ComposeView::Box::Body, QString());
    attachments_.clear();
    view_.switchBroadcastOff();
    view_.setListColour(false);
    forgetPending();
}

bool ComposeStep::openLink(const MailtoLink& link) {
    const services::ComposeFields now = view_.fields();
    // An attachment alone counts as a mail being written, just like text in any box.
    const bool writing = !now.to.isEmpty() || !now.subject.isEmpty() || !now.body.isEmpty() || !now.attachText.isEmpty();
    if (writing && !view_.confirm(kReplaceDraft)) return false;
    // clear() runs before the link's values go in, which switches the broadcast off and drops
    // pending_.
    clear();
    view_.setBoxText(ComposeView::Box::To, link.to.join(QStringLiteral(", ")));
    view_.setBoxText(ComposeView::Box::Subject, link.subject);
    view_.setBoxText(ComposeView::Box::Body, link.body);
    if (!link.cc.isEmpty() || !link.bcc.isEmpty()) view_.message(copiesLeftOutText(link));
    return true;
}

void ComposeStep::forgetPending() {
    // Leaves the help line alone when nothing was pending, so help unrelated to a retry stays
    // visible.
    if (pending_.isEmpty()) return;
    pending_.clear();
    view_.hideHelp();
}

}  // namespace compose
