#include "registries/AddressBookScreen.h"

#include "ui/Make.h"
#include "ui/RecordListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

namespace registries {
namespace {
const QString kCountCaption = QStringLiteral("件数");
const QString kNameCaption = QStringLiteral("名称");
const QString kAddressCaption = QStringLiteral("メールアドレス");
}  // namespace

AddressBookScreen::AddressBookScreen(QWidget* parent) : QFrame(parent), entries_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame2"));
    List3 = ui::make<QListView>(this, "List3", {120, 120, 7000, 5600});
    List3->setModel(entries_);
    List3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::make<QLabel>(this, "CountLabel", {7300, 120, 600, 300}, kCountCaption);
    Text10 = ui::make<QLineEdit>(this, "Text10", {7900, 60, 900, 360});
    Text10->setReadOnly(true);
    ui::make<QLabel>(this, "NameLabel", {7300, 600, 3000, 300}, kNameCaption);
    Text6 = ui::make<QLineEdit>(this, "Text6", {7300, 900, 3800, 360});
    ui::make<QLabel>(this, "AddressLabel", {7300, 1380, 3000, 300}, kAddressCaption);
    Text11 = ui::make<QLineEdit>(this, "Text11", {7300, 1680, 3800, 360});
    Text51 = ui::hidden<QPlainTextEdit>(this, "Text51");
    ui::place(Text51, 120, 5900, 10980, 800);
    Text51->setReadOnly(true);
}

store::Result<int> AddressBookScreen::fillEntries(const store::ProgramFolder& folder, ui::ListState& state) {
    ui::RowSpec spec;
    spec.fields = {store::fields::Address, store::fields::Name};
    spec.cell = [](const ui::RowSpec::FieldText& field, int) { return field(0) + QStringLiteral("  ") + field(1); };
    return ui::ListFill(*entries_, folder.addressBook(), spec, Text10, state);
}

}  // namespace registries
