#include "compose/ReplyStep.h"

namespace compose {

const QString ReplyStep::kSentText = QStringLiteral("送信を完了しました。");

void ReplyStep::attach() {
    const QString path = view_.chooseFile();
    if (!path.isEmpty()) {
        view_.setAttachText(path);
        view_.addListPath(path);
    }
    view_.setAttachEnabled(false);
}

void ReplyStep::add() {
    view_.setListVisible(true);
    view_.setAttachEnabled(false);
    if (view_.attachText().isEmpty()) return;
    const QString path = view_.chooseFile();
    if (path.isEmpty()) return;
    view_.setAttachText(view_.attachText() + u',' + path);
    view_.addListPath(path);
}

void ReplyStep::drop() {
    view_.setAttachText(QString());
    view_.clearList();
    view_.setListVisible(false);
    attach();
}

void ReplyStep::back() {
    view_.setMenusEnabled(true);
    view_.showMainScreen();
    view_.setAttachEnabled(true);
}

void ReplyStep::send() {
    const std::optional<services::SendReport> report = view_.send(view_.fields());
    if (!report || !report->ok()) return;
    view_.resetCompose();
    view_.showMainScreen();
    view_.setStatus(kSentText);
}

}  // namespace compose
