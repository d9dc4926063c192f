/*
 * Builds the enlarged mail frame from fixed twip rectangles, then keeps its header rows and body
 * pane laid out as the font size changes. showMail fills the four text boxes and resets the size
 * to 12 points. The up and down arrows go through stepFontSize, which asks
 * MailActions::nextFontSize for the next value and only then writes Text22 and calls setFontSize.
 * Both setFontSize and placeBody end in placeRows, which works from the boxes' size hints and from
 * area_. placeBody therefore has to be called whenever the room for the body changes, and the area
 * it stores is reused by every later font change.
 */
#include "browser/EnlargedView.h"

#include "ui/Make.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace browser {
namespace {

const QString kHeading = QStringLiteral("拡大フォーム");
const QString kNote = QStringLiteral("この拡大フォームでは、メニューバー（ファイル他）の操作は出来ません。");
const QString kBackCaption = QStringLiteral("戻る");
const QString kSelectAllCaption = QStringLiteral("全て選択");
// The size each mail opens at, both here and in showMail; Text22 shows it as text.
constexpr int kStartSize = 12;
// The header rows: their design top and least height, the gap between rows, and the body's least top, in twips.
constexpr double kRowsTop = 500, kRowHeight = 420, kRowGap = 60, kBodyTop = 1680;

}  // namespace

EnlargedView::EnlargedView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame6"));
    setAutoFillBackground(true);
    Label18 = ui::make<QLabel>(this, "Label18", {120, 90, 1500, 300}, kHeading);
    Label19 = ui::make<QLabel>(this, "Label19", {1700, 90, 7000, 300}, kNote);
    Command1 = ui::make<QPushButton>(this, "Command1", {8800, 40, 1100, 400}, kBackCaption);
    Command28 = ui::make<QPushButton>(this, "Command28", {9960, 40, 1100, 400}, kSelectAllCaption);
    SubjectLabel = ui::make<QLabel>(this, "SubjectLabel", {120, 560, 700, 300}, QStringLiteral("件名"));
    Text25 = ui::make<QLineEdit>(this, "Text25", {840, 500, 4600, 420});
    FromLabel = ui::make<QLabel>(this, "FromLabel", {5560, 560, 800, 300}, QStringLiteral("差出人"));
    Text24 = ui::make<QLineEdit>(this, "Text24", {6400, 500, 4660, 420});
    DateLabel = ui::make<QLabel>(this, "DateLabel", {120, 1040, 700, 300}, QStringLiteral("日付"));
    Text46 = ui::make<QLineEdit>(this, "Text46", {840, 980, 4600, 420});
    SizeLabel = ui::make<QLabel>(this, "SizeLabel", {5560, 1040, 1200, 300}, QStringLiteral("文字サイズ"));
    Text22 = ui::make<QLineEdit>(this, "Text22", {6800, 980, 700, 420}, QString::number(kStartSize));
    // Only the arrows change the size, so the box always holds a number between 8 and 200.
    Text22->setReadOnly(true);
    Text22->setAlignment(Qt::AlignRight);
    // A plain frame that holds two tool buttons stacked inside it, each half of its 420-twip
    // height (210 twips).
    UpDown1 = ui::make<QFrame>(this, "UpDown1", {7520, 980, 300, 420});
    UpDown1Up = ui::make<QToolButton>(UpDown1, "UpDown1Up", {0, 0, 300, 210});
    UpDown1Up->setArrowType(Qt::UpArrow);
    UpDown1Down = ui::make<QToolButton>(UpDown1, "UpDown1Down", {0, 210, 300, 210});
    UpDown1Down->setArrowType(Qt::DownArrow);
    BodyLabel = ui::make<QLabel>(this, "BodyLabel", {120, 1400, 700, 260}, QStringLiteral("本文"));
    Text15 = ui::make<QPlainTextEdit>(this, "Text15", {120, kBodyTop, 10900, 4000});
    // Sets the fonts and runs a first placeRows with the default area_, so the layout is already
    // right before any placeBody call.
    setFontSize(kStartSize);

    // Each click moves the size by one point; at 8 or 200 points the click changes nothing.
    connect(UpDown1Up, &QToolButton::clicked, this, [this] { stepFontSize(+1); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { stepFontSize(-1); });
}

void EnlargedView::showMail(const ShownMail& mail) {
    Text15->setPlainText(mail.body);
    Text25->setText(mail.subject);
    Text46->setText(mail.date);
    Text24->setText(mail.party);
    // setText leaves the cursor at the end, so moving it to 0 makes a long subject, sender or date
    // show its beginning.
    for (QLineEdit* box : {Text25, Text24, Text46}) box->setCursorPosition(0);
    // Every mail opens at 12 points, whatever size the previous one was left at; Text22 and the
    // fonts are reset together so the two agree.
    Text22->setText(QString::number(kStartSize));
    setFontSize(kStartSize);
}

void EnlargedView::placeBody(const ui::Rect& area) {
    // Kept so that later font changes, which call placeRows without an area, still fit the body
    // into the same room.
    area_ = area;
    placeRows();
}

void EnlargedView::placeRows() {
    // Each row of one-line boxes is as tall as its font needs, at least its design height; the rows below move
    // down with it, and the body starts under them.
    const auto rowHeight = [](QLineEdit* box) { return std::max(ui::toPixels(kRowHeight), box->sizeHint().height()); };
    const int gap = ui::toPixels(kRowGap);
    // Row 1 takes the taller of the two boxes' needs, so the subject and sender boxes stay level
    // and the same height.
    const int row1 = ui::toPixels(kRowsTop), h1 = std::max(rowHeight(Text25), rowHeight(Text24));
    Text25->setGeometry(Text25->x(), row1, Text25->width(), h1);
    Text24->setGeometry(Text24->x(), row1, Text24->width(), h1);
    // Each label is centred on its row; halving with integers can leave it one pixel above the
    // exact centre.
    SubjectLabel->move(SubjectLabel->x(), row1 + (h1 - SubjectLabel->height()) / 2);
    FromLabel->move(FromLabel->x(), row1 + (h1 - FromLabel->height()) / 2);
    const int row2 = row1 + h1 + gap, h2 = rowHeight(Text46);
    Text46->setGeometry(Text46->x(), row2, Text46->width(), h2);
    DateLabel->move(DateLabel->x(), row2 + (h2 - DateLabel->height()) / 2);
    // Text22 keeps its own height and is centred on row 2. The size label is centred on Text22,
    // and UpDown1 shares Text22's top.
    const int sizeTop = row2 + (h2 - Text22->height()) / 2;
    SizeLabel->move(SizeLabel->x(), sizeTop + (Text22->height() - SizeLabel->height()) / 2);
    Text22->move(Text22->x(), sizeTop);
    UpDown1->move(UpDown1->x(), sizeTop);
    const int labelTop = row2 + h2 + gap;
    BodyLabel->move(BodyLabel->x(), labelTop);
    const int areaTop = ui::toPixels(area_.top), areaBottom = ui::toPixels(area_.top + area_.height);
    // The body starts at the lowest of three tops: the area's top, the 1680-twip design top, and
    // half a gap under the body label. Large fonts push the rows down and the body with them,
    // while at small sizes the body never rises above its design place.
    const int top = std::max({areaTop, ui::toPixels(kBodyTop), labelTop + BodyLabel->height() + gap / 2});
    // A margin of 120 twips on each side (the left offset plus 240 off the width) and 60 twips at
    // the bottom.
    const int left = ui::toPixels(area_.left + 120);
    // Width and height are clamped at zero, so a narrow area, or rows pushed below its bottom,
    // give an empty pane rather than a negative size.
    Text15->setGeometry(left, top, std::max(0, ui::toPixels(area_.width - 240)),
                        std::max(0, areaBottom - top - ui::toPixels(60)));
}

void EnlargedView::stepFontSize(int direction) {
    // No value means the 8 or 200 limit was reached, or that Text22 holds no integer; the box and
    // the fonts then stay as they are.
    const std::optional<int> next = MailActions::nextFontSize(Text22->text(), direction);
    if (!next) return;
    Text22->setText(QString::number(*next));
    setFontSize(*next);
}

// Reads only the body's font, since setFontSize gives all four boxes the same size.
int EnlargedView::fontSize() const { return Text15->font().pointSize(); }

void EnlargedView::setFontSize(int points) {
    // Only the four text boxes change size; the labels, Text22 and the buttons keep their fonts.
    // placeRows follows because bigger fonts raise the one-line boxes' size hints.
    for (QWidget* box : std::initializer_list<QWidget*>{Text15, Text46, Text24, Text25}) {
        QFont font = box->font();
        font.setPointSize(points);
        box->setFont(font);
    }
    placeRows();
}

}  // namespace browser
