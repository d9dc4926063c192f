#pragma once
#include "browser/MailActions.h"
#include "ui/Twips.h"

#include <QFrame>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace browser {

// The enlarged mail view Frame6: the mail's subject, sender, date and body in a font of 8 to 200 points.
// It covers the whole window when shown; "戻る" returns to the main screen.
class EnlargedView : public QFrame {
    Q_OBJECT
public:
    explicit EnlargedView(QWidget* parent = nullptr);

    // Fills the boxes and sets the font size back to 12 points.
    void showMail(const ShownMail& mail);
    // The body pane: below the header rows, inside `area` (twips, this frame's coordinates).
    void placeBody(const ui::Rect& area);
    // One click of UpDown1's down (−1) or up (+1) arrow.
    void stepFontSize(int direction);
    // The font size of the four boxes, in points.
    int fontSize() const;

    QLabel* Label18;         // 拡大フォーム
    QLabel* Label19;         // the note about the menus
    QLineEdit* Text25;       // subject
    QLineEdit* Text24;       // sender
    QLineEdit* Text46;       // date
    QPlainTextEdit* Text15;  // body
    QLineEdit* Text22;       // font size in points
    QFrame* UpDown1;         // the up-down control: UpDown1Up and UpDown1Down
    QToolButton* UpDown1Up;
    QToolButton* UpDown1Down;
    QPushButton* Command1;   // 戻る
    QPushButton* Command28;  // 全て選択, which does nothing
    QLabel *SubjectLabel, *FromLabel, *DateLabel, *SizeLabel, *BodyLabel;

private:
    void setFontSize(int points);
    // The header rows for the font size they have, and the body under them inside area_.
    void placeRows();
    ui::Rect area_{0, 0, 11300, 8500};
};

}  // namespace browser
