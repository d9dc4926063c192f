/*
 * Connects the sorting registry file to the main screen's card through RegistryView, so the editor
 * itself never touches a widget. select reads record row + 1 and shows it on the card. storeCard
 * writes the card into that record, rebuilds the list and re-reads record 9's sorting address.
 * clearCard shows an empty card and writes nothing. File errors and warnings all go back to the
 * view.
 */
#include "registries/RegistryEditor.h"

namespace registries {
namespace {
// The tenth row, "その他", takes every mail no other entry takes.
constexpr int kOtherRow = 9;
// Record 9's sorting address is read again after a change; records 1–8 only at the next start.
constexpr int kRereadRecord = 9;

// Strips only ASCII spaces from both ends, not tabs or full-width spaces: "  a b " gives "a b",
// and a text of spaces alone gives an empty string.
QString trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}
}  // namespace

const QString RegistryEditor::kOtherMessage =
    QStringLiteral("その他は変更出来ません。特にメールアドレスを入力してはいけません。");
const QString RegistryEditor::kNoSelection = QStringLiteral("データが選択されていません");
const QString RegistryEditor::kNoAddress = QStringLiteral("メールアドレスが入力されていません。");
const QString RegistryEditor::kNoName = QStringLiteral("名称が入力されていません。");
const QString RegistryEditor::kRestartQuestion = QStringLiteral(
    "変更した内容をタブに反映するためには、一度終了する必要があります。\r\n\r\n"
    "更に変更作業を続けますか？ 「はい」、で続行、「いいえ」をクリックすると終了します。");

RegistryEditor::RegistryEditor(store::RecordFile registry, RegistryView& view)
    : registry_(std::move(registry)), view_(view) {}

void RegistryEditor::select(int row) {
    // The message does not stop the selection: the その他 row still loads into the card below.
    if (row == kOtherRow) view_.message(kOtherMessage);
    if (row < 0) {
        view_.warnNoSelection(kNoSelection);
        return;
    }
    auto record = registry_.read(row + 1);
    if (!record) {
        view_.fileError(record.error());
        return;
    }
    // Nothing is shown here, so the card keeps whatever it held before.
    if (!record.value()) return;  // a row the file no longer holds
    view_.showCard(store::SorterCard::fromRecord(*record.value()));
}

void RegistryEditor::storeCard(int row) {
    if (row < 0) {
        view_.warnNoSelection(kNoSelection);
        return;
    }
    const store::SorterCard card = view_.card();
    // A missing address or name only warns; the card is stored below all the same.
    if (card.text(store::fields::Address).isEmpty()) view_.message(kNoAddress);
    if (card.text(store::fields::Name).isEmpty()) view_.message(kNoName);
    if (auto stored = store::storeSorterEntry(registry_, row + 1, card); !stored) {
        view_.fileError(stored.error());
        return;
    }
    // Refilling drops the selection, so a second "変更" without choosing again gets row -1.
    view_.refillList();
    auto ninth = registry_.read(kRereadRecord);
    // If record 9 cannot be read or is absent, the address in effect is left as it was, without a
    // message.
    if (ninth && ninth.value()) view_.setSortAddress9(trimmed(ninth.value()->text(store::fields::Address)));
    if (!view_.askToGoOn(kRestartQuestion)) view_.endProgram();
}

void RegistryEditor::clearCard() {
    store::SorterCard empty;
    // Every card field gets an empty text so that showCard overwrites every box rather than
    // leaving old values in place.
    for (store::FieldName f : store::SorterCard::cardFields()) empty.fields.emplace_back(f, QString());
    view_.showCard(empty);
}

}  // namespace registries
