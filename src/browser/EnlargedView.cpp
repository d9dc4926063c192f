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
constexpr int kStartSize = 12;
// The header rows above the body, in twips.
constexpr double kBodyTop = 1680;

}  // namespace

EnlargedView::EnlargedView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame6"));
    setAutoFillBackground(true);
    Label18 = ui::make<QLabel>(this, "Label18", {120, 90, 1500, 300}, kHeading);
    Label19 = ui::make<QLabel>(this, "Label19", {1700, 90, 7000, 300}, kNote);
    Command1 = ui::make<QPushButton>(this, "Command1", {8800, 40, 1100, 400}, kBackCaption);
    Command28 = ui::make<QPushButton>(this, "Command28", {9960, 40, 1100, 400}, kSelectAllCaption);
    ui::make<QLabel>(this, "SubjectLabel", {120, 560, 700, 300}, QStringLiteral("件名"));
    Text25 = ui::make<QLineEdit>(this, "Text25", {840, 500, 4600, 420});
    ui::make<QLabel>(this, "FromLabel", {5560, 560, 800, 300}, QStringLiteral("差出人"));
    Text24 = ui::make<QLineEdit>(this, "Text24", {6400, 500, 4660, 420});
    ui::make<QLabel>(this, "DateLabel", {120, 1040, 700, 300}, QStringLiteral("日付"));
    Text46 = ui::make<QLineEdit>(this, "Text46", {840, 980, 4600, 420});
    ui::make<QLabel>(this, "SizeLabel", {5560, 1040, 1200, 300}, QStringLiteral("文字サイズ"));
    Text22 = ui::make<QLineEdit>(this, "Text22", {6800, 980, 700, 420}, QString::number(kStartSize));
    // Only the arrows change the size, so the box always holds a number between 8 and 200.
    Text22->setReadOnly(true);
    Text22->setAlignment(Qt::AlignRight);
    UpDown1 = ui::make<QFrame>(this, "UpDown1", {7520, 980, 300, 420});
    UpDown1Up = ui::make<QToolButton>(UpDown1, "UpDown1Up", {0, 0, 300, 210});
    UpDown1Up->setArrowType(Qt::UpArrow);
    UpDown1Down = ui::make<QToolButton>(UpDown1, "UpDown1Down", {0, 210, 300, 210});
    UpDown1Down->setArrowType(Qt::DownArrow);
    ui::make<QLabel>(this, "BodyLabel", {120, 1400, 700, 260}, QStringLiteral("本文"));
    Text15 = ui::make<QPlainTextEdit>(this, "Text15", {120, kBodyTop, 10900, 4000});
    setFontSize(kStartSize);

    connect(UpDown1Up, &QToolButton::clicked, this, [this] { stepFontSize(+1); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { stepFontSize(-1); });
}

void EnlargedView::showMail(const ShownMail& mail) {
    Text15->setPlainText(mail.body);
    Text25->setText(mail.subject);
    Text46->setText(mail.date);
    Text24->setText(mail.party);
    for (QLineEdit* box : {Text25, Text24, Text46}) box->setCursorPosition(0);
    Text22->setText(QString::number(kStartSize));
    setFontSize(kStartSize);
}

void EnlargedView::placeBody(const ui::Rect& area) {
    const double top = std::max(area.top, kBodyTop);
    ui::place(Text15, area.left + 120, top, std::max(0.0, area.width - 240),
              std::max(0.0, area.height - (top - area.top) - 60));
}

void EnlargedView::stepFontSize(int direction) {
    const std::optional<int> next = MailActions::nextFontSize(Text22->text(), direction);
    if (!next) return;
    Text22->setText(QString::number(*next));
    setFontSize(*next);
}

int EnlargedView::fontSize() const { return Text15->font().pointSize(); }

void EnlargedView::setFontSize(int points) {
    for (QWidget* box : std::initializer_list<QWidget*>{Text15, Text46, Text24, Text25}) {
        QFont font = box->font();
        font.setPointSize(points);
        box->setFont(font);
    }
}

}  // namespace browser
