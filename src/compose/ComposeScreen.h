#pragma once
#include "compose/ComposeStep.h"
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

#include <functional>
#include <memory>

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
// the attachment list, the address list with the broadcast switch, and the help line. The rules are
// ComposeStep's; this frame builds the controls and forwards their clicks.
class ComposeScreen : public QFrame {
    Q_OBJECT
public:
    explicit ComposeScreen(QWidget* parent = nullptr);
    ~ComposeScreen() override;

    // What the screen does outside itself; the main window sets it.
    struct Window {
        std::function<bool()> sending;
        std::function<std::optional<SendResult>(const services::ComposeFields&, const QStringList&)> send;
        std::function<void()> showMainScreen;
        std::function<void(const QString&)> setStatus;
    };
    void setWindow(Window window) { window_ = std::move(window); }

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
    // After a send from the reply screen: the screen is emptied and broadcasting switched off.
    void resetAfterSend() { step_->resetAfterSend(); }
    ComposeStep& step() { return *step_; }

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WidgetView;
    void setListColour(bool broadcasting);

    ui::RecordListModel* addresses_;
    QString folderRoot_;  // of the folder List5 was filled from
    QList<int> rowRecords_;
    FileChooser chooser_;
    Window window_;
    std::unique_ptr<WidgetView> view_;
    std::unique_ptr<ComposeStep> step_;
};

}  // namespace compose
