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

namespace ui {

// The four message boxes a step may show (message, no-selection warning, confirmation, file error), shown over
// `owner`: a screen's view derives from MessageBoxesOver<ItsViewInterface> instead of writing them again.
template <class View>
class MessageBoxesOver : public View {
public:
    explicit MessageBoxesOver(QWidget* owner) : owner_(owner) {}
    void message(const QString& text) override { ui::message(owner_, text); }
    void warnNoSelection(const QString& text) override { ui::warn(owner_, text); }
    bool confirm(const QString& text) override { return ui::confirm(owner_, text); }
    void fileError(const store::StoreError& error) override { ui::fileError(owner_, error); }

private:
    QWidget* owner_;
};

}  // namespace ui
