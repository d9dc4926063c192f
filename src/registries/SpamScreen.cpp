#include "registries/SpamScreen.h"

#include "ui/Make.h"
#include "ui/RecordListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

namespace registries {
namespace {
const QString kCountCaption = QStringLiteral("件数");
constexpr double kListHeight = 7100;
}  // namespace

SpamScreen::SpamScreen(QWidget* parent) : QFrame(parent), keywords_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame9"));
    setAutoFillBackground(true);  // it lies over the address book screen and must hide it
    List7 = ui::make<QListView>(this, "List7", {120, 120, 7000, 5600});
    List7->setModel(keywords_);
    List7->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::make<QLabel>(this, "CountLabel", {7300, 120, 600, 300}, kCountCaption);
    Text44 = ui::make<QLineEdit>(this, "Text44", {7900, 60, 900, 360});
    Text44->setReadOnly(true);
}

store::Result<int> SpamScreen::fillKeywords(const store::ProgramFolder& folder, ui::ListState& state) {
    ui::RowSpec spec;
    spec.fields = {store::fields::Keyword};
    return ui::ListFill(*keywords_, folder.spamKeywords(), spec, Text44, state);
}

void SpamScreen::placeAt(double top, double width, double height) {
    ui::place(List7, 120, 120, 7000, kListHeight);
    ui::place(this, 0, top, width, height);
}

void SpamScreen::placeOnTop(double top, double width, double height) {
    raise();
    placeAt(top, width, height);
}

}  // namespace registries
