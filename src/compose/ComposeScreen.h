#pragma once
#include "services/SendStep.h"
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

#include <functional>

class QComboBox;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
namespace ui {
class RecordListModel;
}

namespace compose {

// The compose screen Frame3: recipient, subject, body with greeting templates and clipboard pastes,
// the attachment list, the address list with the broadcast switch, and the help line. Every step here
// only changes controls; sending is the send step's (services::SendStep), wired by the window.
class ComposeScreen : public QFrame {
    Q_OBJECT
public:
    explicit ComposeScreen(QWidget* parent = nullptr);

    // Start-up adds the eight greeting templates to Combo1, in their order.
    void addGreetingTemplates();
    // The compose tab: List5 shows the Name of every address book entry, untrimmed; Text12 the count.
    store::Result<int> fillAddresses(const store::ProgramFolder& folder, ui::ListState& state);

    // The file chooser of the attachment buttons: returns a path, or an empty text when cancelled.
    // Tests put their own in place of the dialog.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // What "送信" hands to the send step.
    services::ComposeFields fields() const;
    // Address-book record numbers of List5's rows, in list order.
    QList<int> addressRecords() const { return rowRecords_; }
    // Before a send: no further paste, no attachment list, "添付File" usable again.
    void prepareSend();
    // After a send that went through: the screen is emptied and broadcasting switched off.
    void resetAfterSend();
    // While a send runs, "送信" refuses a second click.
    void setSending(bool sending);

    QLineEdit* ToText;
    QLineEdit* SubjectText;
    QComboBox* Combo1;  // greeting templates
    QPlainTextEdit* BodyText;
    QPushButton* AttachCommand;  // 添付File
    QLineEdit* AttachText;       // attachment paths joined by ","
    QListWidget* List4;          // attachment paths, hidden at start
    QPushButton* Command12;      // 追加
    QPushButton* Command9;       // 貼付け, disabled at start
    QPushButton* Command13;      // 取り消し
    QPushButton* Command16;      // 本文貼付
    QPushButton* Command17;      // 宛先貼付
    QPushButton* Command18;      // クリア
    QPushButton* Command14;      // 送信
    QListView* List5;            // names of the address book entries
    QLineEdit* Text12;           // number of rows of List5
    QRadioButton* Option2;       // 一括送信 (broadcast on)
    QRadioButton* Option1;       // 取消 (broadcast off)
    QPlainTextEdit* Text14;      // help line of the screen

signals:
    void sendClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseFirstAttachment();
    void addAttachment();
    void dropAttachments();
    void clear();
    void addressPressed();
    void setListColour(bool broadcasting);
    void switchBroadcastOff();
    QString chooseFile();

    ui::RecordListModel* addresses_;
    QString folderRoot_;  // of the folder List5 was filled from
    QList<int> rowRecords_;
    FileChooser chooser_;
};

}  // namespace compose
