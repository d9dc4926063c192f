/*
 * Carries out the body pane's toolbar and menu operations on a QTextDocument, and reaches
 * everything else (caret, dialogs, clipboard, printer, messages) through EditorView. click finds
 * the tool button by its key, and run dispatches its operation to one private method; operations
 * without a button reach run directly. File operations read and write lines through readLines and
 * writeLines and keep the current name in fileName_, which New builds on. The three style toggles
 * change the document's default font and each keep a counter for their on or off state.
 */
#include "editor/TextEditor.h"

#include "editor/TextFile.h"
#include "store/Cp932.h"

#include <QFileInfo>
#include <QTextDocument>

#include <algorithm>

namespace editor {
namespace {

const QString kSubject = QStringLiteral("Subject:  ");
const QString kFrom = QStringLiteral("From:  ");
const QString kDate = QStringLiteral("Date:  ");
const QString kBody = QStringLiteral("Body:  ");

// Line breaks of outside text (files, the clipboard) as the document spells them.
QString documentBreaks(QString text) {
    // CR LF is replaced first, so "a\r\nb" gives one break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The whole text of the pane, its paragraphs ending in "\n".
QTextCursor wholeText(QTextDocument& body) {
    QTextCursor cursor(&body);
    cursor.select(QTextCursor::Document);
    return cursor;
}

// characterCount includes the closing paragraph separator, so "ab" gives 3 - 1 = 2, the last caret
// position.
int textLength(const QTextDocument& body) { return body.characterCount() - 1; }

}  // namespace

const QList<ToolButton>& toolButtons() {
    // The list is built once, on the first call.
    static const QList<ToolButton> buttons = {
        {QStringLiteral("New"), QStringLiteral("新規作成"), Operation::New},
        {QStringLiteral("Open"), QStringLiteral("開く"), Operation::Open},
        {QStringLiteral("Save"), QStringLiteral("名前を付けて保存"), Operation::SaveWithHeader},
        {QStringLiteral("Print"), QStringLiteral("印刷"), Operation::Print},
        {QStringLiteral("Cut"), QStringLiteral("切り取り"), Operation::Cut},
        {QStringLiteral("Copy"), QStringLiteral("ｺﾋﾟｰ"), Operation::Copy},
        {QStringLiteral("Paste"), QStringLiteral("貼り付け"), Operation::Paste},
        {QStringLiteral("Bold"), QStringLiteral("太字"), Operation::Bold},
        {QStringLiteral("Italic"), QStringLiteral("斜体"), Operation::Italic},
        {QStringLiteral("Underline"), QStringLiteral("下線"), Operation::Underline},
    };
    return buttons;
}

TextEditor::TextEditor(QTextDocument& body, EditorView& view) : body_(body), view_(view) {}

void TextEditor::click(const QString& key) {
    // A key that matches no button does nothing.
    for (const ToolButton& button : toolButtons())
        if (button.key == key) return run(button.operation);
}

void TextEditor::run(Operation operation) {
    switch (operation) {
    case Operation::New: return newFile();
    case Operation::Open: return open();
    case Operation::SaveWithHeader: return saveWithHeader();
    case Operation::Print: return print();
    case Operation::Cut: return cut();
    case Operation::Copy: return copy();
    case Operation::Paste: return paste();
    case Operation::Bold: return toggleBold();
    case Operation::Italic: return toggleItalic();
    case Operation::Underline: return toggleUnderline();
    case Operation::SelectAll: return selectAll();
    case Operation::ToStart: return toStart();
    case Operation::ToEnd: return toEnd();
    case Operation::Find: return find();
    }
}

void TextEditor::newFile() {
    // Once per run: afterwards the name holds the new file's name and New does nothing.
    if (fileName_.contains(kNewFileName)) return;
    // Takes the last separator of either kind; with none, slash is -1 and the new name stands
    // alone, without a folder.
    const qsizetype slash = std::max(fileName_.lastIndexOf(u'\\'), fileName_.lastIndexOf(u'/'));
    const QString name = fileName_.left(slash + 1) + kNewFileName;
    // A file of that name with something in it is emptied only when the user says so; on No nothing changes.
    if (const QFileInfo existing(name); existing.isFile() && existing.size() > 0 && !view_.confirm(kConfirmEmptyNewFile))
        return;
    // The pane is emptied before the file is written, so it stays empty even if the write fails.
    wholeText(body_).removeSelectedText();
    fileName_ = name;
    if (auto saved = writeLines(fileName_, {}); !saved) view_.showError(saved.error());
    view_.setCaption(kNewFileName + QStringLiteral("      ") + fileName_);
}

void TextEditor::open() {
    const std::optional<QString> chosen = view_.chooseOpenFile();
    if (!chosen || chosen->isEmpty()) return;
    // The caption takes the chosen name before reading, so it shows even when the read fails and
    // the pane keeps its old text.
    view_.setCaption(*chosen);
    const store::Result<QStringList> lines = readLines(*chosen);
    if (!lines) return view_.showError(lines.error());
    QString text;
    // Each line gets a "\n", so a two-line file becomes "a\nb\n" and replaces the whole pane.
    for (const QString& line : *lines) text += line + u'\n';
    QTextCursor all = wholeText(body_);
    all.insertText(documentBreaks(text));
}

void TextEditor::saveWithHeader() {
    // The header goes in first and stays, whatever the dialog answers.
    const ViewBoxes boxes = view_.viewBoxes();
    // A fresh cursor sits at position 0, so the header lines go in front of the existing text.
    QTextCursor start(&body_);
    start.insertText(kSubject + boxes.subject + u'\n' + kFrom + boxes.party + u'\n' + kDate + boxes.date + u'\n' +
                     kBody);

    const std::optional<QString> chosen = view_.chooseSaveFile();
    if (!chosen || chosen->isEmpty()) return;
    view_.setCaption(*chosen);
    // The whole text followed by CR LF: every line ends in CR LF, the last one too.
    const store::Result<Written> written = writeLines(*chosen, body_.toPlainText().split(u'\n'));
    if (!written) return view_.showError(written.error());
    // Only a write whose replaced flag is set puts kReplacedCharacters in the status line;
    // otherwise nothing is shown.
    if (written->replaced) view_.showStatus(kReplacedCharacters);
}

QFont TextEditor::printFont() const {
    const QFont pane = body_.defaultFont();
    QFont font(pane.family());
    // The pane font has either a point size or a pixel size, and the unset one reads as -1, so the
    // set one is copied; underline is not carried over.
    if (pane.pointSizeF() > 0)
        font.setPointSizeF(pane.pointSizeF());
    else
        font.setPixelSize(pane.pixelSize());
    font.setBold(pane.bold());
    font.setItalic(pane.italic());
    return font;
}

void TextEditor::print() {
    const QTextCursor cursor = view_.bodyCursor();
    // A selection both limits the text printed and makes the dialog offer printing it.
    const bool selection = cursor.hasSelection();
    const QString text = selection ? selectedText(cursor) : body_.toPlainText();
    const std::optional<int> copies = view_.choosePrinter(selection);
    if (!copies) return;
    const QFont font = printFont();
    // Every copy is a print job of its own.
    for (int copy = 0; copy < *copies; ++copy) {
        // The first failing job shows its error, and the remaining copies are skipped.
        if (auto printed = view_.printJob(text, font); !printed) return view_.showError(printed.error());
    }
}

QString TextEditor::selectedText(const QTextCursor& cursor) const {
    QString text = cursor.selectedText();
    // QTextCursor::selectedText marks breaks with U+2029 and U+2028; both become "\n".
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

void TextEditor::cut() {
    QTextCursor cursor = view_.bodyCursor();
    view_.putOnClipboard(selectedText(cursor));
    cursor.removeSelectedText();
    view_.setBodyCursor(cursor);
    view_.focusBody();
}

void TextEditor::copy() {
    QTextCursor cursor = view_.bodyCursor();
    // The caret goes to the selection's end, or to the start when nothing was selected.
    const int end = cursor.hasSelection() ? cursor.selectionEnd() : 0;
    view_.putOnClipboard(selectedText(cursor));
    cursor.setPosition(end);
    view_.setBodyCursor(cursor);
    view_.focusBody();
}

void TextEditor::paste() {
    view_.focusBody();
    QTextCursor cursor = view_.bodyCursor();
    // The clipboard text goes through store::trimSpaces and gets the document's breaks, then
    // replaces any selection at the caret.
    cursor.insertText(documentBreaks(store::trimSpaces(view_.clipboardText())));
    view_.setBodyCursor(cursor);
    view_.focusBody();
}

void TextEditor::selectAll() {
    QTextCursor cursor(&body_);
    // The anchor stays at 0 and the position moves to the end, so everything except the closing
    // separator is selected.
    cursor.setPosition(textLength(body_), QTextCursor::KeepAnchor);
    view_.setBodyCursor(cursor);
}

void TextEditor::toStart() {
    view_.setBodyCursor(QTextCursor(&body_));
    view_.focusBody();
}

void TextEditor::toEnd() {
    QTextCursor cursor(&body_);
    cursor.setPosition(textLength(body_));
    view_.setBodyCursor(cursor);
    view_.focusBody();
}

void TextEditor::find() {
    // Every Find starts at the beginning and selects the first occurrence; an empty search text finds nothing.
    const QString wanted = view_.searchText();
    if (wanted.isEmpty()) return;
    // Case matters: "Mail" does not find "mail".
    const QTextCursor found = body_.find(wanted, 0, QTextDocument::FindCaseSensitively);
    // With no match, caret and focus stay as they were.
    if (found.isNull()) return;
    view_.focusBody();
    view_.setBodyCursor(found);
}

void TextEditor::toggle(Style style, qint16& counter) {
    // Even: on; odd: off. The counter only ever counts 1, 2, 1, 2, …
    const bool on = counter % 2 == 0;
    // Trace from 0: even, so on, set to 0 and then 1; the next click finds odd, so off, set to 1
    // and then 2; the click after that is on again.
    counter = on ? 0 : 1;
    QFont font = body_.defaultFont();
    switch (style) {
    case Style::Bold: font.setBold(on); break;
    case Style::Italic: font.setItalic(on); break;
    case Style::Underline: font.setUnderline(on); break;
    }
    // The style goes on the document's default font, not on the selection.
    body_.setDefaultFont(font);
    ++counter;
}

void TextEditor::toggleBold() { toggle(Style::Bold, bold_); }
void TextEditor::toggleItalic() { toggle(Style::Italic, italic_); }
void TextEditor::toggleUnderline() { toggle(Style::Underline, underline_); }

}  // namespace editor
