#pragma once
#include "store/Result.h"

#include <QFont>
#include <QString>
#include <QTextCursor>

#include <optional>

namespace editor {

// The subject, party and date boxes of the mail shown, as the save header uses them.
struct ViewBoxes {
    QString subject, party, date;
};

// What the body pane's tools may touch besides the text itself: the pane's caret and focus, the view and
// search boxes, the window's caption and status line, message boxes, the clipboard, and the common dialog
// with its printer. The window implements it; tests fake it.
class EditorView {
public:
    virtual ~EditorView() = default;

    // The pane's caret and selection, on the document the tools work on.
    virtual QTextCursor bodyCursor() const = 0;
    virtual void setBodyCursor(const QTextCursor& cursor) = 0;
    virtual void focusBody() = 0;

    virtual ViewBoxes viewBoxes() const = 0;
    virtual QString searchText() const = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void showStatus(const QString& text) = 0;
    // A file or printer that failed: the box names it and gives the system's reason.
    virtual void showError(const store::StoreError& error) = 0;
    // The confirmation (title "確認", Yes and No, No the default); true on Yes.
    virtual bool confirm(const QString& text) = 0;

    // Empties the clipboard and puts `text` on it as plain text.
    virtual void putOnClipboard(const QString& text) = 0;
    virtual QString clipboardText() const = 0;

    // The open and save dialogs: the chosen file, or nothing when the user cancels.
    virtual std::optional<QString> chooseOpenFile() = 0;
    virtual std::optional<QString> chooseSaveFile() = 0;
    // The print dialog, offering "selection" or not: the number of copies, or nothing when cancelled.
    virtual std::optional<int> choosePrinter(bool offerSelection) = 0;
    // One print job of `text` in `font` on the printer chosen.
    virtual store::Result<void> printJob(const QString& text, const QFont& font) = 0;
};

}  // namespace editor
