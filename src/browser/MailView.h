#pragma once
#include "browser/MailActions.h"
#include "store/ProgramFolder.h"
#include "ui/ListState.h"
#include "ui/RecordListModel.h"
#include "ui/Twips.h"

#include <QFrame>

#include <memory>

namespace ui {
class HoverHelp;
}
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTreeView;

namespace browser {

// The mail view Frame1(0): the list of one box (a mailbox or the sent history), the mail shown, the two
// delete buttons and the actions on the mail shown. The rules are MailActions'; this widget forwards to it.
class MailView : public QFrame {
    Q_OBJECT
public:
    // `window` is the rest of the window, which the actions switch to and fill.
    MailView(store::ProgramFolder folder, ui::ListState& state, ui::HoverHelp& help, MailWindow& window,
             QWidget* parent = nullptr);
    ~MailView() override;

    // The box part of a box tab: remembers the box, fills the list and shows the box's last record.
    void showBox(int box);
    // A plain click on the list, or a keyboard move to another row: shows the selected mail.
    void mailClick();
    void OneDelete() { actions_->OneDelete(); }
    void AllDelete() { actions_->AllDelete(); }
    MailActions& actions() { return *actions_; }

    // While a receive run is in progress the buttons do nothing.
    void setRefusing(bool refusing) { actions_->setRefusing(refusing); }
    int rowCount() const;
    // Pixels a full date needs in the date box.
    int dateWidth() const;
    // Subject and From keep their design widths (2 : 1) where the list has room; the Date column takes
    // the rest, at least a full date, so the list never scrolls sideways.
    void fitColumns();
    // Places the list, the three view boxes, the button bar and the body pane (twips), then fits the columns.
    void placeParts(const ui::Rect& list, const ui::Rect& subject, const ui::Rect& party, const ui::Rect& date,
                    const ui::Rect& bar, const ui::Rect& body);
    ui::RecordListModel* model() const { return model_; }
    // Empties Text7, Text8, Text9 and rtfEd.
    void clearView();

    QFrame* Picture1_1;       // bar of the buttons above the list
    QPushButton* Command3;    // 一件削除
    QPushButton* Command6;    // 全件削除
    QLabel* CountLabel;       // 件数
    QLineEdit* Text29;        // rows of the list
    QLabel* Label2_0;         // 検索文字
    QPlainTextEdit* Text5;    // help box of the mail view
    QTreeView* MailListView;  // Subject, From (To), Date of every record of the box
    QLineEdit* Text7;         // subject of the mail shown
    QLineEdit* Text8;         // sender, or recipient in the sent history
    QLineEdit* Text9;         // date
    QTextEdit* rtfEd;         // body
    QLineEdit* Text48;        // SelectionMark: "1" once a row has been clicked
    QPushButton* Command5;    // 返事
    QPushButton* Command27;   // Text Quick Save
    QPushButton* Command29;   // 拡大して見る
    QPushButton* Command4;    // アドレス帳登録
    QPushButton* Command35;   // コピー（Subject/from/Data）
    QLineEdit* Text49;        // copy field: the text of Text7, Text8 or Text9, whichever the mouse moved over last

signals:
    // Text19(box - 1) and Text21(box - 1) of the main screen.
    void pastCountChanged(int box, const QString& text);
    void newCountChanged(int box, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the list from the box file and shows its last record; false after a reported failure.
    bool refill(bool throughClipboard);
    ui::RowSpec rowSpec() const;
    void placeActionRow();
    void showRecord(const store::Record& record);
    int selectedRecord() const;

    class WidgetView;
    store::ProgramFolder folder_;
    ui::ListState& state_;
    ui::RecordListModel* model_;
    MailWindow& window_;
    std::unique_ptr<WidgetView> view_;
    std::unique_ptr<MailActions> actions_;
    bool pointerDown_ = false;  // a mouse button is down on the list
};

}  // namespace browser
