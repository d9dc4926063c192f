#pragma once
#include <QString>

class QWidget;
namespace store {
struct StoreError;
}

// Every message box of the window goes through here, so that titles, icons and buttons follow one rule:
// plain boxes have the application's title, no icon and OK; confirmations "確認", a question icon, Yes/No.
namespace ui {

inline const QString kApplicationTitle = QStringLiteral("Tarnwick");
inline const QString kConfirmTitle = QStringLiteral("確認");

// A plain box with one OK button; an empty title means the application's title.
void message(QWidget* parent, const QString& text, const QString& title = QString());
// Like message, with the warning icon.
void warn(QWidget* parent, const QString& text, const QString& title = QString());
// True only when the user answers Yes; No is the default button.
bool confirm(QWidget* parent, const QString& text);
// A failed file operation: names the file and the system's reason.
void fileError(QWidget* parent, const store::StoreError& error);

}  // namespace ui
