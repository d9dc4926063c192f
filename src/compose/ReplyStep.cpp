/*
 * Runs the reply screen's open, back and send through the ReplyView alone, so a fake view can
 * drive it.
 */
#include "compose/ReplyStep.h"

namespace compose {

const QString ReplyStep::kSentText = QStringLiteral("送信を完了しました。");

void ReplyStep::open(const QString& to, const QString& subject, const QString& body) {
    view_.setAnswer(to, subject, body);
    attachments_.clear();
}

void ReplyStep::back() {
    view_.setMenusEnabled(true);
    view_.showMainScreen();
    view_.setAttachEnabled(true);
}

void ReplyStep::send() {
    const std::optional<services::SendReport> report = view_.send(view_.fields());
    // A nullopt or a failed report changes nothing, and both screens keep their contents.
    if (!report || !report->ok()) return;
    attachments_.clear();
    view_.resetCompose();
    view_.showMainScreen();
    view_.setStatus(kSentText);
}

}  // namespace compose
