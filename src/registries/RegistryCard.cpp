/*
 * Shows one card record as a group box of captioned line edits, one row per entry of a fixed
 * table. The table's order sets each box's index in boxes_, and every method relies on that order:
 * the constructor builds the boxes from it, box() finds a box by field name, show() fills the
 * boxes from a SorterCard, and card() reads them back. The memo is handled only when txtMemo is
 * set.
 */
#include "registries/RegistryCard.h"

#include "ui/Make.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstring>

namespace registries {
namespace {

const QString kCardCaption = QStringLiteral("   担当者データ");
const QString kRequiredMark = QStringLiteral("※");

// Rows are 620 twips apart: a caption, then its box.
constexpr int kFirstRowTop = 300, kRowStep = 620;

}  // namespace

// The table is built once, on the first call, and every later call shares it.
const QList<RegistryCard::Row>& RegistryCard::rows() {
    static const QList<Row> table = {
        {"名称", "Text38", store::fields::Name, true},
        {"氏名", "Text57(1)", store::fields::PersonName, false},
        {"フリガナ", "Text57(2)", store::fields::PersonKana, false},
        {"所属", "Text57(3)", store::fields::Department, false},
        {"役職名", "Text57(4)", store::fields::Title, false},
        {"メールアドレス", "Text16", store::fields::Address, true},
        {"〒", "Text57(5)", store::fields::PostalCode, false},
        {"住所（都・道・府・県）", "Text57(6)", store::fields::Prefecture, false},
        {"住所（市・区）", "Text57(7)", store::fields::City, false},
        {"住所（町）", "Text57(8)", store::fields::Town, false},
        {"番地及びマンション名", "Text57(9)", store::fields::Street, false},
    };
    return table;
}

RegistryCard::RegistryCard(QWidget* parent) : QGroupBox(kCardCaption, parent) {
    setObjectName(QStringLiteral("Frame4(0)"));
    // Numbers the required marks in table order: Label6(0) for 名称 and Label6(1) for メールアドレス.
    int required = 0;
    for (int i = 0; i < rows().size(); ++i) {
        const Row& r = rows()[i];
        // For example, row index 5 (メールアドレス) has its caption at 300 + 5 × 620 = 3400 and its box
        // at 3640.
        const double top = kFirstRowTop + i * kRowStep;
        ui::make<QLabel>(this, nullptr, {150, top, 3100, 240}, QString::fromUtf8(r.caption));
        boxes_.append(ui::make<QLineEdit>(this, r.control, {150, top + 240, 3450, 330}));
        if (r.required) {
            const QByteArray mark = "Label6(" + QByteArray::number(required++) + ")";
            // The mark sits on the caption line, at the right end of the box's width.
            ui::make<QLabel>(this, mark.constData(), {3300, top, 300, 240}, kRequiredMark);
        }
    }
}

QLineEdit* RegistryCard::box(store::FieldName field) const {
    for (int i = 0; i < rows().size(); ++i)
        if (std::strcmp(rows()[i].field.name(), field.name()) == 0) return boxes_[i];
    return nullptr;
}

void RegistryCard::show(const store::Record& record) { show(store::SorterCard::fromRecord(record)); }

void RegistryCard::show(const store::SorterCard& card) {
    // Box i shows the table's field i, so boxes_ and rows() must stay in the same order.
    for (int i = 0; i < rows().size(); ++i) boxes_[i]->setText(card.text(rows()[i].field));
    // Without a memo box, the card's memo is not shown anywhere.
    if (txtMemo) txtMemo->setPlainText(card.memo);
}

store::SorterCard RegistryCard::card() const {
    store::SorterCard card;
    // Fields are appended in table order. Without txtMemo the memo stays empty.
    for (int i = 0; i < rows().size(); ++i) card.fields.emplace_back(rows()[i].field, boxes_[i]->text());
    if (txtMemo) card.memo = txtMemo->toPlainText();
    return card;
}

}  // namespace registries
