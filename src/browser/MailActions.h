#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"
#include "ui/Navigator.h"
#include "ui/StepView.h"

#include <QString>

#include <optional>

namespace browser {

// What the view boxes show of one mail: Text7, Text8 (sender, or recipient in the sent history), Text9, rtfEd.
struct ShownMail {
    QString subject, party, date, body;
};

// What the mail view's rules may touch: its own boxes and list, message boxes, the clipboard, and the
// parts of the window the actions switch to. The mail view implements it; tests fake it.
class MailActionsView : public ui::StepView {
public:
    virtual QString selectionMark() const = 0;  // Text48
    virtual void setSelectionMark(const QString& text) = 0;
    virtual QString countText() const = 0;  // Text29
    // The record number of the list's selected row (rows and records run in the same order), 0 for none.
    virtual int selectedRecord() const = 0;
    virtual ShownMail shown() const = 0;
    virtual void setBody(const QString& text) = 0;
    // Empties Text7, Text8, Text9 and rtfEd.
    virtual void clearView() = 0;
    // Fills the list from the box file again and shows the box's last record; Text29 gets the count.
    // False after a failure it reported.
    virtual bool refillList() = 0;
    // An empty list: no rows, RowRecords reset, Text29 "0".
    virtual void emptyList() = 0;
    // Text19(box − 1) and Text21(box − 1) of the main screen.
    virtual void setPastCount(int box, const QString& text) = 0;
    virtual void setNewCount(int box, const QString& text) = 0;

    // Puts the text on the clipboard and returns what it reads back (see ui::ClipboardRoundTrip).
    virtual QString clipboardRoundTrip(const QString& text) = 0;
    // Clears the clipboard and puts the text on it.
    virtual void setClipboard(const QString& text) = 0;
    virtual QString copyField() const = 0;  // Text49

    // The window: its screens and menus (the navigator's), and the screens the actions fill.
    virtual void showScreen(ui::ScreenState state) = 0;
    virtual void setMenusEnabled(bool enabled) = 0;
    // The reply screen's recipient Text41, subject Text40 and body Text42; its attachment list List6 hidden.
    virtual void fillReply(const QString& to, const QString& subject, const QString& body) = 0;
    // The enlarged view's boxes, with the font size back at 12 points.
    virtual void fillEnlarged(const ShownMail& mail) = 0;
    // The address book's list List3 and count Text10 filled from its file; false after a reported failure.
    virtual bool fillAddressBook() = 0;
    // The address book's address box Text11, and a suggestion for its name box Text6 (empty: left alone).
    virtual void setAddressBookEntry(const QString& address, const QString& name) = 0;
};

// The parts of the window outside the mail view that its actions fill; the main window implements it.
class MailWindow {
public:
    virtual ~MailWindow() = default;
    virtual ui::Navigator& navigator() = 0;
    virtual void fillReply(const QString& to, const QString& subject, const QString& body) = 0;
    virtual void fillEnlarged(const ShownMail& mail) = 0;
    virtual bool fillAddressBook() = 0;
    virtual void setAddressBookEntry(const QString& address, const QString& name) = 0;
};

// The mail view's buttons: deleting one mail or all of a box, and the actions on the mail shown (reply,
// quick save, enlarged view, copy field, register the sender). Every rule is here; the widget only forwards.
class MailActions {
public:
    static const QString kNoSelection;
    static const QString kNothingToSelect;
    static const QString kConfirmDeleteOne;
    static const QString kConfirmDeleteAll;
    static const QString kConfirmOverwrite;
    static const QString kCharactersReplaced;
    static const QString kUntitled;

    MailActions(store::ProgramFolder folder, ui::ListState& state, MailActionsView& view);

    // While a receive run uses the view boxes as its working storage, every button here does nothing.
    void setRefusing(bool refusing) { refusing_ = refusing; }
    bool refusing() const { return refusing_; }

    void OneDelete();       // 一件削除
    void AllDelete();       // 全件削除
    void reply();           // 返事
    void quickSave();       // Text Quick Save
    void enlarge();         // 拡大して見る
    void leaveEnlarged();   // 戻る of the enlarged view
    void copyField();       // コピー（Subject/from/Data）
    void registerSender();  // アドレス帳登録

    // The quick-save file name of a subject: a name of the quick-save folder itself, never a path ("/", "\",
    // NUL and control characters become "_", and so do leading dots); "(無題)" for an empty subject; cut to
    // `maxBytes` bytes of UTF-8 (the file system's limit) keeping ".txt".
    static QString quickSaveName(const QString& subject, int maxBytes = 255);
    // The quick-save text: "Subject:", "From:", "Date:" and "Body:" each with two spaces and its text, lines
    // ended by `lineEnd`, the body's own line breaks too; with a final line end only when `finalLineEnd`.
    static QString quickSaveText(const ShownMail& mail, const QString& lineEnd, bool finalLineEnd);
    // The font size after one click of the enlarged view's up-down control (direction +1 or −1), or nullopt
    // when it stays: sizes run from 8 to 200 points.
    static std::optional<int> nextFontSize(const QString& current, int direction);

private:
    // The mail checks: a chosen mail, and (with `count`) a list that is not empty.
    bool mailChecked(bool count);
    bool isBox() const;

    store::ProgramFolder folder_;
    ui::ListState& state_;
    MailActionsView& view_;
    bool refusing_ = false;
};

}  // namespace browser
