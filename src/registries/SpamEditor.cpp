/*
 * Turns the keyword screen's "登録" and "削除" into changes to the spam keyword file, checking input
 * first and reporting through SpamView.
 */
#include "registries/SpamEditor.h"

#include "store/RegistryRecords.h"

namespace registries {

const QString SpamEditor::kNoKeyword = QStringLiteral("キーワードが入力されていません。");
const QString SpamEditor::kNoSelection = QStringLiteral("データが選択されていません。");
const QString SpamEditor::kDeleteQuestion = QStringLiteral("選択された（行、青色）データを削除します。よろしいですか");

SpamEditor::SpamEditor(store::RecordFile keywords, SpamView& view) : keywords_(std::move(keywords)), view_(view) {}

void SpamEditor::add() {
    const QString keyword = view_.typedKeyword();
    if (store::isBlankKeyword(keyword)) {
        view_.message(kNoKeyword);
        return;
    }
    auto added = store::addKeyword(keywords_, keyword);
    // The list is refilled even after a failed add. The typed keyword is cleared only when it was
    // stored, so after a failure it stays in the box for another try.
    if (!added) view_.fileError(added.error());
    view_.refillList();
    if (added) view_.clearTypedKeyword();
}

void SpamEditor::remove(int row) {
    if (row < 0) {
        view_.message(kNoSelection);
        return;
    }
    if (view_.confirm(kDeleteQuestion)) {
        if (auto deleted = store::deleteKeyword(keywords_, row + 1); !deleted) view_.fileError(deleted.error());
    }
    // Refilled whether the delete succeeded, failed or was declined, which also drops the
    // selection.
    view_.refillList();
}

}  // namespace registries
