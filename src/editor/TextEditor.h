#pragma once
#include "editor/EditorView.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class QTextDocument;

namespace editor {

// The file dialogs' filter, as Qt writes "txtファイル(*.txt,*.ini)|*.txt;*.ini".
inline const QString kFileFilter = QStringLiteral("txtファイル (*.txt *.ini)");
// The file New empties; a bare name lies in the current directory.
inline const QString kNewFileName = QStringLiteral("新規作成.TXT");
// Asked before New empties a file of that name that has something in it.
inline const QString kConfirmEmptyNewFile =
    QStringLiteral("「新規作成.TXT」は既に存在します。内容を消して新しく作りますか？");
// Told once per save when some character was written as "・".
inline const QString kReplacedCharacters =
    QStringLiteral("保存したファイルに書けない文字があったため、その文字を「・」にしました。");

enum class Operation {
    New,
    Open,
    SaveWithHeader,
    Print,
    Cut,
    Copy,
    Paste,
    Bold,
    Italic,
    Underline,
    SelectAll,
    ToStart,
    ToEnd,
    Find,
};

// One toolbar button: its key, its tooltip and what a click does.
struct ToolButton {
    QString key;
    QString tooltip;
    Operation operation;
};
// The ten buttons of the toolbar, in their order.
const QList<ToolButton>& toolButtons();

// The text tools of the body pane: a small plain-text editor over the pane's document. The operations take
// no arguments; what they need besides the text comes from the view. They never touch a record file.
class TextEditor {
public:
    TextEditor(QTextDocument& body, EditorView& view);

    void run(Operation operation);
    // A toolbar click, dispatched by the button's key; an unknown key does nothing.
    void click(const QString& key);

    void newFile();
    void open();
    void saveWithHeader();
    void print();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void toStart();
    void toEnd();
    void find();
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();

    // Empty at start; changed only by New.
    const QString& fileName() const { return fileName_; }
    // The font a print uses: the pane's name, size, bold and italic.
    QFont printFont() const;

private:
    enum class Style { Bold, Italic, Underline };
    void toggle(Style style, qint16& counter);
    QString selectedText(const QTextCursor& cursor) const;

    QTextDocument& body_;
    EditorView& view_;
    QString fileName_;
    qint16 bold_ = 0, italic_ = 0, underline_ = 0;
};

}  // namespace editor
