// The text tools of the body pane as the main window wires them: the toolbar and the search box on the mail
// view's button bar, the File and Edit menu items, and the window's side of the tools.
#include "browser/MailView.h"
#include "editor/CommonDialog.h"
#include "editor/TextEditor.h"
#include "editor/TextPrinter.h"
#include "editor/ToolBar.h"
#include "shell/MainForm.h"
#include "shell/MainMenus.h"
#include "ui/Messages.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTextEdit>

#include <utility>

namespace shell {
namespace {

// The window as the text tools see it: the body pane rtfEd, the view boxes, Text2, the caption, the status
// line Label17, the system clipboard and CommonDialog1.
class WindowTextTools : public QObject, public editor::EditorView {
public:
    WindowTextTools(QWidget* window, browser::MailView* view, QLineEdit* search, QLabel* status,
                    editor::CommonDialog* dialog)
        : QObject(window),
          editor(*view->rtfEd->document(), *this),
          window_(window),
          view_(view),
          search_(search),
          status_(status),
          dialog_(dialog) {
        setObjectName(QStringLiteral("TextTools"));
    }

    QTextCursor bodyCursor() const override { return view_->rtfEd->textCursor(); }
    void setBodyCursor(const QTextCursor& cursor) override { view_->rtfEd->setTextCursor(cursor); }
    void focusBody() override { view_->rtfEd->setFocus(Qt::OtherFocusReason); }
    editor::ViewBoxes viewBoxes() const override {
        return {view_->Text7->text(), view_->Text8->text(), view_->Text9->text()};
    }
    QString searchText() const override { return search_->text(); }
    void setCaption(const QString& caption) override { window_->setWindowTitle(caption); }
    void showStatus(const QString& text) override { status_->setText(text); }
    void showError(const store::StoreError& error) override { ui::fileError(window_, error); }
    bool confirm(const QString& text) override { return ui::confirm(window_, text); }

    void putOnClipboard(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        if (!text.isEmpty()) clipboard->setText(text);
    }
    QString clipboardText() const override { return QGuiApplication::clipboard()->text(); }

    std::optional<QString> chooseOpenFile() override { return dialog_->showOpen(); }
    std::optional<QString> chooseSaveFile() override { return dialog_->showSave(); }
    std::optional<int> choosePrinter(bool offerSelection) override {
        return dialog_->showPrinter(dialog_->printer(), offerSelection);
    }
    store::Result<void> printJob(const QString& text, const QFont& font) override {
        QPrinter& printer = dialog_->printer();
        const QString target = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        return editor::printText(printer, text, font, target);
    }

    editor::TextEditor editor;

private:
    QWidget* window_;
    browser::MailView* view_;
    QLineEdit* search_;
    QLabel* status_;
    editor::CommonDialog* dialog_;
};

}  // namespace

void MainForm::wireTextTools() {
    auto* toolbar = new editor::ToolBar(Frame1_0->Picture1_1);
    QLineEdit* Text2 = editor::makeSearchBox(Frame1_0->Picture1_1);
    auto* dialog = new editor::CommonDialog(this, QDir::currentPath());
    auto* tools = new WindowTextTools(this, Frame1_0, Text2, Label17, dialog);
    connect(toolbar, &editor::ToolBar::buttonClicked, tools, [tools](const QString& key) { tools->editor.click(key); });

    using enum editor::Operation;
    const std::pair<QAction*, editor::Operation> items[] = {
        {menus_->mnew, New},           {menus_->mopen, Open},     {menus_->msave, SaveWithHeader},
        {menus_->mprint, Print},       {menus_->mall, SelectAll}, {menus_->matamajump, ToStart},
        {menus_->mbunmatujump, ToEnd}, {menus_->mkensaku, Find},  {menus_->mcut, Cut},
        {menus_->mcopy, Copy},         {menus_->mpaste, Paste},
    };
    for (const auto& [item, operation] : items) {
        const editor::Operation op = operation;  // clang before 16 cannot capture a structured binding
        connect(item, &QAction::triggered, tools, [tools, op] { tools->editor.run(op); });
    }
}

}  // namespace shell
