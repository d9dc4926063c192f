// The text tools' rules, driven through a fake view on a document of their own.
#include "editor/TextEditor.h"
#include "store/Cp932.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>

namespace {

using editor::Operation;

// Records what the tools ask of the window and answers the dialogs as scripted.
class FakeView : public editor::EditorView {
public:
    // The fake's cursor works on the same document that the tools edit. A selection set through it
    // is the one the tools read from bodyCursor.
    explicit FakeView(QTextDocument& body) : cursor(&body) {}

    // A copied QTextCursor moves on its own, so the caret in view.cursor changes only when the
    // tools call setBodyCursor. Text edits reach the shared document either way.
    QTextCursor bodyCursor() const override { return cursor; }
    void setBodyCursor(const QTextCursor& c) override { cursor = c; }
    // Counts the calls, so a test can tell whether an operation gave focus back to the body. Tests
    // reset it to 0 before each case.
    void focusBody() override { ++focused; }
    editor::ViewBoxes viewBoxes() const override { return boxes; }
    QString searchText() const override { return search; }
    void setCaption(const QString& c) override { caption = c; }
    // Every message is kept in order, so a test can check that a message was shown exactly once.
    void showStatus(const QString& text) override { statuses.append(text); }
    void showError(const store::StoreError& error) override { errors.append(error); }
    // Records the question and answers with `yes`, which defaults to true, so a test can script
    // the user's reply to New's question.
    bool confirm(const QString& text) override {
        questions.append(text);
        return yes;
    }
    // The count tells an explicit put of empty text apart from an untouched clipboard, because the
    // clipboard starts as "before".
    void putOnClipboard(const QString& text) override {
        clipboard = text;
        ++clipboardPuts;
    }
    QString clipboardText() const override { return clipboard; }
    // An empty optional stands for a cancelled dialog. The counter shows whether the dialog was
    // shown at all.
    std::optional<QString> chooseOpenFile() override {
        ++openAsked;
        return openAnswer;
    }
    std::optional<QString> chooseSaveFile() override {
        ++saveAsked;
        return saveAnswer;
    }
    // Records the offer flag of each print. An empty `copies` stands for a cancelled printer
    // dialog, and otherwise it gives the number of copies.
    std::optional<int> choosePrinter(bool offerSelection) override {
        offers.append(offerSelection);
        return copies;
    }
    // Jobs are numbered from 1 by the list size after the append. With failJob 2, the first job
    // succeeds and the second returns the error. In the failing-job test with 4 copies, only 2
    // jobs are ever recorded.
    store::Result<void> printJob(const QString& text, const QFont& font) override {
        jobs.append({text, font});
        if (failJob && jobs.size() == failJob)
            return store::StoreError{QStringLiteral("PDF"), QStringLiteral("紙切れ")};
        return {};
    }

    // Public so the fixture's setText and select can place the caret and selection directly.
    QTextCursor cursor;
    QStringList questions;
    bool yes = true;
    int focused = 0;
    // Subject, sender and date boxes. With these defaults they make up kHeader.
    editor::ViewBoxes boxes{QStringLiteral("件名"), QStringLiteral("taro@example.jp"),
                            QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900")};
    // The caption starts at the program's title, so a test can see it left alone. The clipboard
    // starts with text, so emptying it shows.
    QString search, caption = QStringLiteral("Tarnwick"), clipboard = QStringLiteral("before");
    int clipboardPuts = 0;
    QStringList statuses;
    QList<store::StoreError> errors;
    std::optional<QString> openAnswer, saveAnswer;
    int openAsked = 0, saveAsked = 0;
    std::optional<int> copies;
    QList<bool> offers;
    struct Job {
        QString text;
        QFont font;
    };
    QList<Job> jobs;
    int failJob = 0;  // the job number that fails, 0 for none
};

// Every test gets its own temporary directory as the current directory, plus a fresh document,
// fake view and editor.
class TextTools : public ::testing::Test {
protected:
    // Members are built in declaration order before this body runs, so dir already exists here.
    // view needs body and tools needs both, which is why they are declared in that order.
    TextTools() : previousDir_(QDir::currentPath()) {
        // New writes its file into the current directory.
        QDir::setCurrent(dir.path());
        // A known family and size let the style and print tests check that toggling keeps them.
        body.setDefaultFont(QFont(QStringLiteral("IPAGothic"), 9));
    }
    // Runs before the members are destroyed, so the process leaves the temporary directory before
    // QTemporaryDir removes it. Later tests then never work in a deleted directory.
    ~TextTools() override { QDir::setCurrent(previousDir_); }

    // Resetting the cursor puts the caret at 0 with no selection, so a previous case's caret never
    // leaks into the next.
    void setText(const QString& text) {
        body.setPlainText(text);
        view.cursor = QTextCursor(&body);
    }
    // The anchor goes at `from` and the caret at `to`. from > to gives a backwards selection, as
    // in select(8, 5).
    void select(int from, int to) {
        view.cursor.setPosition(from);
        view.cursor.setPosition(to, QTextCursor::KeepAnchor);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // A missing file reads as "<missing>", which tells it apart from an existing empty file. The
    // New tests need that difference.
    static QByteArray bytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after
    // a failed open.
    static void write(const QString& file, const QByteArray& data) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir dir;
    QTextDocument body;
    FakeView view{body};
    editor::TextEditor tools{body, view};

private:
    QString previousDir_;
};

// Four header lines with two spaces after each label. "Body:  " has no line end, so the first body
// line follows on the same line.
const QString kHeader =
    QStringLiteral("Subject:  件名\nFrom:  taro@example.jp\nDate:  Sun, 13 Dec 2026 10:00:00 +0900\nBody:  ");

// Each call inserts a header in front of the body before the save dialog asks for a file, and
// cancelling does not remove it. The second call therefore puts its header in front of the first
// one.
TEST_F(TextTools, SaveWithHeaderCancelledTwiceLeavesTwoHeaderBlocksAndWritesNothing) {
    setText(QStringLiteral("本文です。\n二行目"));
    tools.saveWithHeader();
    tools.saveWithHeader();
    EXPECT_EQ(view.saveAsked, 2);
    // The first body line stays on the last header's "Body:  " line, with the two headers stacked
    // before it.
    EXPECT_EQ(body.toPlainText(), kHeader + kHeader + QStringLiteral("本文です。\n二行目"));
    EXPECT_EQ(view.caption, QStringLiteral("Tarnwick"));
    // Both cancels leave the directory without any file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(TextTools, SaveWithHeaderWritesCodePage932LinesEachEndingInCrLf) {
    // Short box values keep the expected bytes short.
    view.boxes = {QStringLiteral("あ"), QStringLiteral("b@c"), QStringLiteral("d")};
    setText(QStringLiteral("①㈱\n髙 x"));
    view.saveAnswer = path(QStringLiteral("保存.txt"));
    tools.saveWithHeader();
    // あ 82 A0, ① 87 40, ㈱ 87 8A, 髙 FB FC: every line in code page 932, the last one ending in CR LF too.
    const QByteArray expected = QByteArray(
        "Subject:  \x82\xA0\r\nFrom:  b@c\r\nDate:  d\r\nBody:  \x87\x40\x87\x8A\r\n"
        "\xFB\xFC x\r\n");
    EXPECT_EQ(bytes(*view.saveAnswer), expected);
    // A successful save puts the chosen path into the caption.
    EXPECT_EQ(view.caption, *view.saveAnswer);
    EXPECT_TRUE(view.statuses.isEmpty());
    EXPECT_TRUE(view.errors.isEmpty());

    // Saving again over the file replaces it and puts a second header in front.
    tools.saveWithHeader();
    const QByteArray again = bytes(*view.saveAnswer);
    // The second file holds the new header, then the old header, which is now part of the body
    // text.
    EXPECT_TRUE(again.startsWith("Subject:  \x82\xA0\r\nFrom:  b@c\r\nDate:  d\r\nBody:  Subject:  "));
    // 7 is the length of "Body:  ". The tail compared is everything after the first save's header,
    // which is the original body and its CR LF line ends.
    EXPECT_TRUE(again.endsWith(expected.mid(expected.indexOf("Body:  ") + 7)));
    // The file contains the "Subject:" label exactly twice.
    EXPECT_EQ(again.count("Subject:"), 2);
}

TEST_F(TextTools, SaveTellsOnceWhenCharactersWereWrittenAsNakaguro) {
    // The saved bytes show each character that cannot be written replaced by the same two bytes.
    // The emoji is replaced once, even though it is two UTF-16 units.
    setText(QStringLiteral("한국 and 😀"));
    view.boxes = {QStringLiteral("ü"), {}, {}};
    view.saveAnswer = path(QStringLiteral("x.txt"));
    tools.saveWithHeader();
    const QByteArray saved = bytes(*view.saveAnswer);
    EXPECT_TRUE(saved.contains("Body:  \x81\x45\x81\x45 and \x81\x45\r\n")) << saved.toHex().toStdString();
    // Only one status message, however many characters were replaced.
    EXPECT_EQ(view.statuses, QStringList{editor::kReplacedCharacters});
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(TextTools, AFailedSaveSaysWhichFileAndWhy) {
    // A directory with a file-like name, so the save target exists but is not a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    const QString cases[] = {
        path(QStringLiteral("missing/x.txt")),  // no such folder
        path(QStringLiteral("folder.txt")),     // a folder, not a file
        QStringLiteral("/dev/full"),            // a full disk
    };
    // Each target must give exactly one error that carries the target path and a non-empty reason.
    for (const QString& target : cases) {
        view.errors.clear();
        setText(QStringLiteral("本文"));
        view.saveAnswer = target;
        tools.saveWithHeader();
        ASSERT_EQ(view.errors.size(), 1) << target.toStdString();
        EXPECT_EQ(view.errors[0].path, target);
        EXPECT_FALSE(view.errors[0].reason.isEmpty()) << target.toStdString();
        // The header stays in the pane, as after a cancel.
        EXPECT_EQ(body.toPlainText(), kHeader + QStringLiteral("本文"));
    }
    // The failed save left the directory in place.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("folder.txt"))).isDir());
}

// The reader opens the old file and reads 10 bytes before the save replaces it.
TEST_F(TextTools, SavingOverAFileReplacesItWholeWhileAReaderStillHasTheOldOne) {
    const QString target = path(QStringLiteral("shared.txt"));
    write(target, QByteArray(100000, 'o'));
    QFile reader(target);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_EQ(reader.read(10), QByteArray(10, 'o'));
    setText(QStringLiteral("new"));
    view.saveAnswer = target;
    tools.saveWithHeader();
    // The new text went into a new file put in the old one's place: the reader goes on reading the old one whole.
    EXPECT_EQ(reader.readAll(), QByteArray(99990, 'o'));
    EXPECT_TRUE(bytes(target).startsWith("Subject:  "));
    EXPECT_TRUE(bytes(target).endsWith("Body:  new\r\n"));
    // No other file is left behind in the directory after the replace.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("shared.txt")});
}

TEST_F(TextTools, OpenReadsCodePage932LinesEndingInCrOrCrLf) {
    struct Case {
        const char* name;
        QByteArray file;
        QString text;
    } cases[] = {
        {"mixed ends", QByteArray("\x88\xEA\r\x93\xF1\n\x8E\x4F\r\n\x8E\x6C"), QStringLiteral("一\n二\n三\n四\n")},
        {"last line ended", QByteArray("a\r\nb\r\n"), QStringLiteral("a\nb\n")},
        {"empty lines kept", QByteArray("\r\n\r\rx\r"), QStringLiteral("\n\n\nx\n")},
        {"empty file", QByteArray(), QString()},
        {"machine-dependent characters", QByteArray("\x87\x40\x87\x8A\xFB\xFC"), QStringLiteral("①㈱髙\n")},
        // Bytes that are not code page 932 become U+FFFD; a NUL stays a character of the text.
        {"hostile bytes", QByteArray("a\xFF\x00z\x81", 5),
         QStringLiteral("a\uFFFD") + QChar(0) + QStringLiteral("z\uFFFD\n")},
    };
    for (const Case& c : cases) {
        const QString file = path(QStringLiteral("in.txt"));
        write(file, c.file);
        setText(QStringLiteral("old text"));
        view.openAnswer = file;
        tools.open();
        EXPECT_EQ(body.toPlainText(), c.text) << c.name;
        EXPECT_EQ(view.caption, file) << c.name;
        EXPECT_TRUE(view.errors.isEmpty()) << c.name;
    }
    // Open never sets fileName, so it stays empty after every case.
    EXPECT_TRUE(tools.fileName().isEmpty());
}

TEST_F(TextTools, OpenCancelledOrFailedLeavesTheText) {
    setText(QStringLiteral("keep"));
    // A cancelled open changes neither the text nor the caption.
    view.openAnswer = std::nullopt;
    tools.open();
    EXPECT_EQ(body.toPlainText(), QStringLiteral("keep"));
    EXPECT_EQ(view.caption, QStringLiteral("Tarnwick"));

    // A missing file and a directory each give exactly one error naming the chosen path.
    for (const QString& bad : {path(QStringLiteral("none.txt")), dir.path()}) {
        view.errors.clear();
        view.openAnswer = bad;
        tools.open();
        EXPECT_EQ(body.toPlainText(), QStringLiteral("keep")) << bad.toStdString();
        ASSERT_EQ(view.errors.size(), 1) << bad.toStdString();
        EXPECT_EQ(view.errors[0].path, bad);
    }
}

TEST_F(TextTools, FindSelectsTheFirstOccurrenceFromTheStart) {
    struct Case {
        const char* name;
        QString text, search;
        int caretBefore;
        int start, end;  // the selection after; start == end: the caret, unchanged
        bool focused;
    } cases[] = {
        {"found", QStringLiteral("abc 検索 abc 検索"), QStringLiteral("検索"), 0, 4, 6, true},
        {"found again from the start", QStringLiteral("abc 検索 abc 検索"), QStringLiteral("検索"), 9, 4, 6, true},
        {"second line", QStringLiteral("one\ntwo three"), QStringLiteral("three"), 2, 8, 13, true},
        {"case matters", QStringLiteral("Tarnwick"), QStringLiteral("tarnwick"), 3, 3, 3, false},
        {"not found", QStringLiteral("abc"), QStringLiteral("x"), 2, 2, 2, false},
        {"empty search text", QStringLiteral("abc"), QString(), 2, 2, 2, false},
        {"empty box", QString(), QStringLiteral("a"), 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        setText(c.text);
        view.cursor.setPosition(c.caretBefore);
        view.focused = 0;
        view.search = c.search;
        tools.find();
        EXPECT_EQ(view.cursor.selectionStart(), c.start) << c.name;
        EXPECT_EQ(view.cursor.selectionEnd(), c.end) << c.name;
        // The caret ends at the selection's end, with the anchor at its start.
        EXPECT_EQ(view.cursor.position(), c.end) << c.name;
        // Focus goes to the body only when a match was selected.
        EXPECT_EQ(view.focused > 0, c.focused) << c.name;
    }
}

TEST_F(TextTools, CopyPutsTheSelectionOnTheClipboardAndLeavesTheCaretAtItsEnd) {
    setText(QStringLiteral("line one\nline two"));
    select(5, 13);  // "one\nline"
    tools.copy();
    // The clipboard gets "\n" between lines, not the paragraph separator that
    // QTextCursor::selectedText returns.
    EXPECT_EQ(view.clipboard, QStringLiteral("one\nline"));
    EXPECT_FALSE(view.cursor.hasSelection());
    // The selection is dropped and the caret stays at its end, 13.
    EXPECT_EQ(view.cursor.position(), 13);
    EXPECT_EQ(body.toPlainText(), QStringLiteral("line one\nline two"));
    EXPECT_GT(view.focused, 0);

    // Selected backwards: still the end.
    select(8, 5);
    tools.copy();
    EXPECT_EQ(view.clipboard, QStringLiteral("one"));
    // select(8, 5) puts the anchor at 8. Copy still leaves the caret at 8, the larger end.
    EXPECT_EQ(view.cursor.position(), 8);
}

TEST_F(TextTools, CopyWithoutSelectionEmptiesTheClipboardAndMovesTheCaretToTheStart) {
    setText(QStringLiteral("some text"));
    view.cursor.setPosition(6);
    tools.copy();
    // Exactly one put, of empty text. This is not the same as leaving the clipboard alone.
    EXPECT_EQ(view.clipboardPuts, 1);
    EXPECT_TRUE(view.clipboard.isEmpty());
    EXPECT_EQ(view.cursor.position(), 0);
    EXPECT_FALSE(view.cursor.hasSelection());
}

TEST_F(TextTools, CutMovesTheSelectionToTheClipboard) {
    setText(QStringLiteral("keep cut keep"));
    select(5, 9);
    tools.cut();
    // Positions 5 to 9 of "keep cut keep" are "cut ". The caret stays at 5, where the cut text
    // was.
    EXPECT_EQ(view.clipboard, QStringLiteral("cut "));
    EXPECT_EQ(body.toPlainText(), QStringLiteral("keep keep"));
    EXPECT_EQ(view.cursor.position(), 5);
    EXPECT_GT(view.focused, 0);

    // Nothing selected: the clipboard is emptied and the text stays.
    tools.cut();
    EXPECT_TRUE(view.clipboard.isEmpty());
    EXPECT_EQ(body.toPlainText(), QStringLiteral("keep keep"));
}

TEST_F(TextTools, PasteInsertsTheClipboardTextWithoutSurroundingSpaces) {
    struct Case {
        const char* name;
        QString clipboard;
        int from, to;
        QString text;
        int caret;
    } cases[] = {
        {"spaces trimmed", QStringLiteral("   貼る  "), 2, 2, QStringLiteral("ab貼るcd"), 4},
        {"replaces the selection", QStringLiteral(" X "), 1, 3, QStringLiteral("aXd"), 2},
        {"line breaks stay", QStringLiteral("\r\nx\r\ny \t"), 0, 0, QStringLiteral("\nx\ny \tabcd"), 6},
        {"empty clipboard removes the selection", QString(), 0, 4, QString(), 0},
    };
    for (const Case& c : cases) {
        setText(QStringLiteral("abcd"));
        select(c.from, c.to);
        view.clipboard = c.clipboard;
        tools.paste();
        EXPECT_EQ(body.toPlainText(), c.text) << c.name;
        EXPECT_EQ(view.cursor.position(), c.caret) << c.name;
        EXPECT_FALSE(view.cursor.hasSelection()) << c.name;
    }
}

TEST_F(TextTools, SelectAllAndJumps) {
    setText(QStringLiteral("ab\ncd"));
    view.cursor.setPosition(2);
    tools.selectAll();
    EXPECT_EQ(view.cursor.selectionStart(), 0);
    EXPECT_EQ(view.cursor.selectionEnd(), 5);
    // Select all does not give focus. Each jump below gives it once.
    EXPECT_EQ(view.focused, 0);
    tools.toEnd();
    EXPECT_FALSE(view.cursor.hasSelection());
    EXPECT_EQ(view.cursor.position(), 5);
    EXPECT_EQ(view.focused, 1);
    tools.toStart();
    EXPECT_EQ(view.cursor.position(), 0);
    EXPECT_EQ(view.focused, 2);
}

TEST_F(TextTools, StylesToggleForTheWholeBoxOnTheFirstClickAndOffOnTheNext) {
    setText(QStringLiteral("text"));
    // The styles live in the document's default font, so every character takes them.
    select(0, 2);  // the selection does not matter: the whole box changes
    tools.toggleBold();
    tools.toggleBold();
    tools.toggleBold();
    // Three toggles leave bold on: on, off, on.
    EXPECT_TRUE(body.defaultFont().bold());
    tools.toggleItalic();
    EXPECT_TRUE(body.defaultFont().italic());
    tools.toggleItalic();
    EXPECT_FALSE(body.defaultFont().italic());
    tools.toggleUnderline();
    EXPECT_TRUE(body.defaultFont().underline());
    // Turning on underline does not clear bold.
    EXPECT_TRUE(body.defaultFont().bold());
    // The box keeps its style when it is given another mail's text.
    body.setPlainText(QStringLiteral("next mail"));
    EXPECT_TRUE(body.defaultFont().bold());
    EXPECT_TRUE(body.defaultFont().underline());
    // No character format carries a weight, so bold comes only from the default font.
    for (QTextBlock block = body.begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange& range : block.textFormats())
            EXPECT_FALSE(range.format.hasProperty(QTextFormat::FontWeight));
    tools.toggleBold();
    EXPECT_FALSE(body.defaultFont().bold());
    // Toggling keeps the family set in the fixture.
    EXPECT_EQ(body.defaultFont().family(), QStringLiteral("IPAGothic"));
}

TEST_F(TextTools, NewWorksOncePerRunAndLeavesAnEmptyFile) {
    // The file already has content, so New asks first. The fake answers yes by default, so New
    // empties it.
    write(path(editor::kNewFileName), "old content");
    setText(QStringLiteral("text"));
    tools.newFile();
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(tools.fileName(), editor::kNewFileName);
    // The caption shows the file name twice, separated by six spaces.
    EXPECT_EQ(view.caption, QStringLiteral("新規作成.TXT      新規作成.TXT"));
    ASSERT_TRUE(QFileInfo::exists(path(editor::kNewFileName)));
    EXPECT_EQ(QFileInfo(path(editor::kNewFileName)).size(), 0);

    // The second New does nothing at all.
    setText(QStringLiteral("typed"));
    view.caption = QStringLiteral("other");
    write(path(editor::kNewFileName), "x");
    tools.newFile();
    EXPECT_EQ(body.toPlainText(), QStringLiteral("typed"));
    EXPECT_EQ(view.caption, QStringLiteral("other"));
    EXPECT_EQ(bytes(path(editor::kNewFileName)), QByteArray("x"));
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(TextTools, NewAsksBeforeEmptyingAFileThatHasSomethingInIt) {
    struct Case {
        const char* name;
        std::optional<QByteArray> before;  // the file before New; none: no such file
        bool yes;
        bool asked, emptied;
    } cases[] = {
        {"no file", std::nullopt, true, false, true},
        {"an empty file", QByteArray(), false, false, true},
        {"a file with text, No", QByteArray("大事なメモ"), false, true, false},
        {"a file with text, Yes", QByteArray("old"), true, true, true},
    };
    // Each case needs a fresh view and editor because New works only once per editor. The document
    // is shared with the fixture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any file from the previous case, so "no file" starts without one.
        QFile::remove(path(editor::kNewFileName));
        if (c.before) write(path(editor::kNewFileName), *c.before);
        FakeView v(body);
        v.yes = c.yes;
        editor::TextEditor t(body, v);
        setText(QStringLiteral("本文"));
        t.newFile();
        EXPECT_EQ(v.questions, c.asked ? QStringList{editor::kConfirmEmptyNewFile} : QStringList());
        if (c.emptied) {
            EXPECT_TRUE(body.isEmpty());
            EXPECT_EQ(bytes(path(editor::kNewFileName)), QByteArray());
            EXPECT_EQ(t.fileName(), editor::kNewFileName);
        } else {
            // Nothing changed, and New may be tried again.
            EXPECT_EQ(body.toPlainText(), QStringLiteral("本文"));
            EXPECT_EQ(bytes(path(editor::kNewFileName)), *c.before);
            EXPECT_EQ(v.caption, QStringLiteral("Tarnwick"));
            // A declined New leaves fileName empty, and New may be tried again with this editor.
            EXPECT_TRUE(t.fileName().isEmpty());
        }
    }
}

TEST_F(TextTools, NewThatCannotWriteItsFileSaysSo) {
    // A directory with the new file's name means the file cannot be written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(editor::kNewFileName));
    setText(QStringLiteral("text"));
    tools.newFile();
    ASSERT_EQ(view.errors.size(), 1);
    // The error carries the bare file name, because New writes into the current directory.
    EXPECT_EQ(view.errors[0].path, editor::kNewFileName);
    EXPECT_TRUE(body.isEmpty());
    // Even though the write failed, the body is emptied and the caption is set.
    EXPECT_EQ(view.caption, QStringLiteral("新規作成.TXT      新規作成.TXT"));
}

TEST_F(TextTools, PrintPrintsTheSelectionOrTheWholeTextOnceForEveryCopy) {
    // A 12-point default, so the size reaching the print job can be checked.
    body.setDefaultFont(QFont(QStringLiteral("IPAGothic"), 12));
    setText(QStringLiteral("first\nsecond"));
    tools.toggleBold();
    tools.toggleUnderline();

    view.copies = 3;
    tools.print();
    ASSERT_EQ(view.jobs.size(), 3);
    // The printer dialog is asked once per print, not once per copy, and it offers no selection
    // when none exists.
    EXPECT_EQ(view.offers, QList<bool>{false});
    for (const FakeView::Job& job : view.jobs) {
        EXPECT_EQ(job.text, QStringLiteral("first\nsecond"));
        EXPECT_EQ(job.font.family(), QStringLiteral("IPAGothic"));
        EXPECT_EQ(job.font.pointSize(), 12);
        EXPECT_TRUE(job.font.bold());
        EXPECT_FALSE(job.font.italic());
        EXPECT_FALSE(job.font.underline());  // underline is not carried over
    }

    view.jobs.clear();
    // Positions 3 to 9 of "first\nsecond" are "st\nsec". The job gets that text with "\n" intact.
    select(3, 9);
    view.copies = 1;
    tools.print();
    ASSERT_EQ(view.jobs.size(), 1);
    EXPECT_EQ(view.offers.last(), true);
    EXPECT_EQ(view.jobs[0].text, QStringLiteral("st\nsec"));

    view.jobs.clear();
    // A cancelled printer dialog prints nothing and reports no error.
    view.copies = std::nullopt;
    tools.print();
    EXPECT_TRUE(view.jobs.isEmpty());
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(TextTools, APrintJobThatFailsStopsTheCopiesAndSaysSo) {
    setText(QStringLiteral("x"));
    view.copies = 4;
    view.failJob = 2;
    tools.print();
    // Copy 2 fails, so copies 3 and 4 are never sent.
    EXPECT_EQ(view.jobs.size(), 2);
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_EQ(view.errors[0].reason, QStringLiteral("紙切れ"));
}

TEST_F(TextTools, ToolbarButtonsInOrderDispatchByKey) {
    QStringList buttons;
    // Lists each button as key=tooltip, in the order toolButtons gives them.
    for (const editor::ToolButton& b : editor::toolButtons()) buttons.append(b.key + u'=' + b.tooltip);
    EXPECT_EQ(buttons.join(u' '), QStringLiteral("New=新規作成 Open=開く Save=名前を付けて保存 Print=印刷 Cut=切り取り "
                                                 "Copy=ｺﾋﾟｰ Paste=貼り付け Bold=太字 Italic=斜体 Underline=下線"));
    setText(QStringLiteral("abc"));
    tools.click(QStringLiteral("Italic"));
    EXPECT_TRUE(body.defaultFont().italic());
    // Keys are matched exactly, so neither "italic" nor the unknown "Find" toggles anything.
    // Italic stays on.
    tools.click(QStringLiteral("italic"));  // keys are exact
    tools.click(QStringLiteral("Find"));    // not a button
    EXPECT_TRUE(body.defaultFont().italic());
    // Clicking a style button does not give focus to the body.
    EXPECT_EQ(view.focused, 0);
    tools.click(QStringLiteral("Save"));
    // The Save key reaches the save-with-header operation, which asks for a file.
    EXPECT_EQ(view.saveAsked, 1);
}

}  // namespace
