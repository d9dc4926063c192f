#pragma once
#include "compose/ReplyStep.h"

#include <QFrame>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace compose {

// The reply screen Frame8: recipient, subject, body and attachments of the answer to a mail, with its own
// attachment buttons, "戻る" and "送信". It covers the whole window when shown. The rules are ReplyStep's.
class ReplyScreen : public QFrame {
    Q_OBJECT
public:
    explicit ReplyScreen(QWidget* parent = nullptr);
    ~ReplyScreen() override;

    // What the screen does outside itself; the main window sets it.
    struct Window {
        std::function<void(bool)> setMenusEnabled;
        std::function<void()> showMainScreen;
        std::function<std::optional<services::SendReport>(const services::ComposeFields&)> send;
        std::function<void()> resetCompose;
        std::function<void(const QString&)> setStatus;
    };
    void setWindow(Window window) { window_ = std::move(window); }

    // The file chooser of the attachment buttons (the compose screen's kind): a path, or an empty text
    // when cancelled. Tests put their own in place of the dialog.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // The answer to a mail: recipient, subject and body; no attachments, "添付" usable.
    void fill(const QString& to, const QString& subject, const QString& body);
    ReplyStep& step() { return *step_; }

    QLineEdit* Text41;       // recipient
    QLineEdit* Text40;       // subject
    QPlainTextEdit* Text42;  // body
    QLineEdit* Text26;       // attachment paths joined by ","
    QListWidget* List6;      // attachment paths, one per line
    QPushButton* Command32;  // 添付
    QPushButton* Command30;  // 追加
    QPushButton* Command31;  // 取り消し
    QPushButton* Command33;  // 戻る
    QPushButton* Command34;  // 送信

private:
    class WidgetView;
    Window window_;
    FileChooser chooser_;
    std::unique_ptr<WidgetView> view_;
    std::unique_ptr<ReplyStep> step_;
};

}  // namespace compose
