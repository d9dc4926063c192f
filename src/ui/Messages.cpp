/*
 * Every message box of the window is built by one helper, run. Each public function picks an icon,
 * a title and buttons and passes them to run, which shows a modal box named MessageBox and returns
 * the button pressed. An empty title falls back to the application's title, and fileError fills
 * the failed path and the reason into one fixed text.
 */
#include "ui/Messages.h"

#include "store/Result.h"

#include <QMessageBox>

namespace ui {
namespace {

// %1 takes the file's path and %2 the reason, in the order fileError passes them to arg.
const QString kFileErrorText = QStringLiteral("ファイルの操作に失敗しました。\nファイル: %1\n理由: %2");

QMessageBox::StandardButton run(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, title.isEmpty() ? kApplicationTitle : title, text, buttons, parent);
    // A fixed object name lets code that searches widgets by name find whichever box is open.
    box.setObjectName(QStringLiteral("MessageBox"));
    // NoButton means the caller chose no default, so QMessageBox keeps its own choice.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // exec blocks until the user answers; its int result is the standard button that closed the
    // box.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void message(QWidget* parent, const QString& text, const QString& title) {
    run(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok);
}

void warn(QWidget* parent, const QString& text, const QString& title) {
    run(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

bool confirm(QWidget* parent, const QString& text) {
    // Every question asks before something is deleted or overwritten: Enter must not say yes to it.
    return run(parent, QMessageBox::Question, kConfirmTitle, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::No) == QMessageBox::Yes;
}

void fileError(QWidget* parent, const store::StoreError& error) {
    run(parent, QMessageBox::Warning, QString(), kFileErrorText.arg(error.path, error.reason), QMessageBox::Ok);
}

}  // namespace ui
