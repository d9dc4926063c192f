/*
 * Checks the main window: the resize rule in twips and how it is applied in pixels, the
 * explanation text and its show/hide buttons, the clock and picture timers, the mouse-over help
 * boxes, how the receive screen's boxes map to named widgets, the menus, the three ways to exit,
 * starting the external companion program, and the home page error. The Window fixture only writes
 * the server settings and shows the form. `hover` sends a synthetic enter event straight to a
 * widget. `moveOver` moves the test mouse over a background widget so that the widget's mouse-move
 * handling runs. Message boxes are not shown but recorded in `boxes.seen`, and the library's end
 * calls are counted in `mail.ends`.
 */
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/AuthorHomePage.h"
#include "shell/MainForm.h"
#include "shell/MainScreen.h"
#include "shell/TabStrip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

namespace {

class Window : public FormTest {
protected:
    // No mail is added here, so the receive screen list starts empty, as checked further down.
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        showForm();
    }
    static void hover(QWidget* w) {
        QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    }
    static void moveOver(QWidget* background, QPoint at) { QTest::mouseMove(background, at); }
};

// Several of these figures are fractions of the window: 9900 = 0.99 × 10000, 2000 = 0.25 × 8000,
// and 3200 = 0.4 × 8000. The same fractions appear in the resize test below.
TEST_F(Window, ResizeRuleForTenThousandByEightThousandTwips) {
    form->applyLayout(10000, 8000);
    const MainLayout& l = form->layoutTwips();
    // The values are compared as doubles, so the layout keeps its twips as unrounded
    // floating-point numbers.
    EXPECT_DOUBLE_EQ(l.MailListView.width, 9900);
    EXPECT_DOUBLE_EQ(l.MailListView.height, 2000);
    EXPECT_DOUBLE_EQ(l.Text7.top, 3200);
    EXPECT_DOUBLE_EQ(l.Text7.width, 5000);
    EXPECT_DOUBLE_EQ(l.rtfEd.top, 3580);
    EXPECT_DOUBLE_EQ(l.rtfEd.height, 3200);
    EXPECT_DOUBLE_EQ(l.Text8.left, l.Text7.left + 5000);
    EXPECT_DOUBLE_EQ(l.Text9.left, l.Text8.left + 3000 - 20);
    EXPECT_DOUBLE_EQ(l.Text7.left, l.rtfEd.left + 10);
    EXPECT_DOUBLE_EQ(l.Frame6.height, 7360);
    // Applied in pixels, 15 twips each.
    QWidget* view = mailView(form.get());
    EXPECT_EQ(child<QTreeView>(view, "MailListView")->size(), QSize(660, 133));
    EXPECT_EQ(lineEdit(view, "Text7")->geometry().top(), 213);
    EXPECT_EQ(lineEdit(view, "Text7")->width(), 333);
    EXPECT_EQ(textEdit(view, "rtfEd")->geometry().top(), 239);
    EXPECT_EQ(textEdit(view, "rtfEd")->height(), 213);
    EXPECT_EQ(view->size(), QSize(667, 533));
    // The tab strip takes the same pixel width as the view below it.
    EXPECT_EQ(tabStrip(form.get())->width(), 667);
}

TEST_F(Window, ResizingTheWindowReappliesTheRule) {
    // The short wait lets the resize event reach the form before the layout is read.
    form->resize(900, 700);
    QTest::qWait(20);
    // The rule works from the window's outer size, not from the space inside the menu and status bars.
    const QSize window = form->frameGeometry().size();
    // Pixels times 15 give twips, and the fractions are those of the fixed-size case above.
    EXPECT_DOUBLE_EQ(form->layoutTwips().MailListView.width, window.width() * 15 * 0.99);
    EXPECT_DOUBLE_EQ(form->layoutTwips().MailListView.height, window.height() * 15 * 0.25);
    EXPECT_DOUBLE_EQ(form->layoutTwips().rtfEd.height, window.height() * 15 * 0.4);
    EXPECT_EQ(tabStrip(form.get())->width(), form->centralWidget()->width());
}

// Paragraphs are separated by a blank CRLF line. With a trailing newline, the last paragraph would
// end in a line break.
TEST_F(Window, ExplanationHasNineteenParagraphsAndTheButtonsToggle) {
    const QString text = shell::MainScreen::ExplanationText();
    const QStringList paragraphs = text.split(QStringLiteral("\r\n\r\n"));
    ASSERT_EQ(paragraphs.size(), 19);
    EXPECT_EQ(paragraphs[0], QStringLiteral("■ここはメイン画面です。"));
    EXPECT_TRUE(paragraphs[18].startsWith(
        QStringLiteral("■疑問、サポートは作者のホームページ、メールにてお受けします。　http")));
    EXPECT_FALSE(text.endsWith(u'\n'));
    for (const QString& p : paragraphs) EXPECT_TRUE(p.startsWith(u'■')) << p.toStdString();

    QWidget* s = child<QWidget>(form.get(), "Frame5");
    QPushButton* show = button(s, "Command19");
    QPushButton* hide = button(s, "Command20");
    QPlainTextEdit* explanation = plainText(s, "Text18");
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_TRUE(explanation->isVisible());
    // The text box shows the text with CRLF replaced by LF, so the comparison applies the same
    // replacement.
    EXPECT_EQ(explanation->toPlainText(), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Only one of the two buttons is enabled at a time; each click swaps which one.
    EXPECT_FALSE(show->isEnabled());
    EXPECT_TRUE(hide->isEnabled());
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_FALSE(explanation->isVisible());
    EXPECT_TRUE(show->isEnabled());
    EXPECT_FALSE(hide->isEnabled());
}

TEST_F(Window, ClockAndPictureMoveWithTheirTimers) {
    QLineEdit* clock = lineEdit(form.get(), "Text27");
    const QString first = clock->text();
    // The clock uses an unpadded hour and a four-digit year. If the text does not parse in this
    // format, the assertion prints it.
    EXPECT_TRUE(QDateTime::fromString(first, QStringLiteral("yyyy/MM/dd H:mm:ss")).isValid()) << first.toStdString();
    EXPECT_EQ(timer(form.get(), "Timer2")->interval(), 1000);
    EXPECT_EQ(timer(form.get(), "Timer1")->interval(), 500);
    QElapsedTimer t;
    t.start();
    while (clock->text() == first && t.elapsed() < 3000) QTest::qWait(50);
    EXPECT_NE(clock->text(), first);

    // Indices 0 to 4 step the picture up by 212 twips each, from 2380 down to 1532, and index 5
    // returns to 2380.
    EXPECT_EQ(
        (QList<int>{shell::MainScreen::image3Top(0), shell::MainScreen::image3Top(1), shell::MainScreen::image3Top(2),
                    shell::MainScreen::image3Top(3), shell::MainScreen::image3Top(4), shell::MainScreen::image3Top(5)}),
        (QList<int>{2380, 2168, 1956, 1744, 1532, 2380}));
    QSet<int> tops;
    QLabel* image3 = label(form.get(), "Image3");
    t.restart();
    // The y position is sampled every 100 ms for up to four seconds. Three different positions
    // show that the 500 ms timer is moving the picture.
    while (tops.size() < 3 && t.elapsed() < 4000) {
        tops.insert(image3->y());
        QTest::qWait(100);
    }
    EXPECT_GE(tops.size(), 3);
}

TEST_F(Window, MouseOverHelpShowsAndHidesEachScreensBox) {
    QWidget* s = child<QWidget>(form.get(), "Frame5");
    QPlainTextEdit* help = plainText(s, "Text45");
    struct Case {
        QWidget* control;
        QPlainTextEdit* box;
        QString text;
    } cases[] = {
        {button(s, "Command2"), help, QStringLiteral("終了します。")},
        {button(s, "Command21"), help, QStringLiteral("フォーム（画面）を最小化します。")},
        {button(s, "Command22"), help,
         QStringLiteral("「Fennaro」を鑑賞できます。起動するとTarnwickは最小化されますので、使用する場合はタスクバーのT"
                        "arnwickをクリックして下さい。")},
        {button(s, "Command24"), help,
         QStringLiteral("自動仕分けでの設定を行った後、クリックするとその設定が保存されます。")},
    };
    // All four buttons share the one help box. Each hover shows the box and replaces its text.
    for (const Case& c : cases) {
        hover(c.control);
        EXPECT_TRUE(c.box->isVisible());
        EXPECT_EQ(c.box->toPlainText(), c.text);
    }
    // A move over a button reaches the frame too; only a move over the background hides the box.
    QTest::mouseMove(button(s, "Command2"), QPoint(5, 5));
    EXPECT_TRUE(help->isVisible());
    // A point three pixels inside the frame's bottom-left corner is bare background.
    moveOver(s, QPoint(3, s->height() - 3));
    EXPECT_FALSE(help->isVisible());

    // Tab 7 brings up the mail view, which has its own help box, Text5.
    clickTab(*form, 7);
    QWidget* v = mailView(form.get());
    QPlainTextEdit* viewHelp = plainText(v, "Text5");
    hover(button(v, "Command6"));
    EXPECT_TRUE(viewHelp->isVisible());
    EXPECT_EQ(
        viewHelp->toPlainText(),
        QStringLiteral("タブでクリックしたメールデータ（タブ単位でのデータ）を全て（例：着信　その他）削除します。"));
    // The label's object name includes its array index in parentheses.
    hover(label(v, "Label2(0)"));
    EXPECT_EQ(
        viewHelp->toPlainText(),
        QStringLiteral("本文中から文字列を検索します。右欄に文字を入力し、メニューバーの「検索」で実行して下さい。"));
    // The move goes to the viewport, because that child of the text edit is what receives mouse
    // events.
    moveOver(textEdit(v, "rtfEd")->viewport(), QPoint(10, 10));
    EXPECT_FALSE(viewHelp->isVisible());
}

TEST_F(Window, ReceiveScreenBoxesAreTheNamedWidgets) {
    using Box = receive::ReceiveScreen::Box;
    struct Case {
        Box box;
        const char* name;
    } cases[] = {
        {Box::Text7, "Text7"},   {Box::Text8, "Text8"},   {Box::Text9, "Text9"},   {Box::rtfEd, "rtfEd"},
        {Box::Text20, "Text20"}, {Box::Text28, "Text28"}, {Box::Text47, "Text47"}, {Box::Text29, "Text29"},
    };
    receive::ReceiveScreen& screen = form->receiveScreen();
    for (const Case& c : cases) {
        // Each value holds two lines. Single-line boxes get only the first line, taken with
        // `section`.
        const QString value = QStringLiteral("値 %1\n二行目").arg(QString::fromLatin1(c.name));
        const bool multiLine = c.box == Box::rtfEd || c.box == Box::Text28 || c.box == Box::Text47;
        screen.setText(c.box, multiLine ? value : value.section(u'\n', 0, 0));
        QWidget* w = child<QWidget>(form.get(), QString::fromLatin1(c.name));
        QString shown;
        // The type of widget decides how its text is read back.
        if (auto* line = qobject_cast<QLineEdit*>(w))
            shown = line->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            shown = plain->toPlainText();
        else if (auto* rich = qobject_cast<QTextEdit*>(w))
            shown = rich->toPlainText();
        // The widget shows what the run gave it (a run only shows; it reads nothing back from a box).
        EXPECT_EQ(shown, multiLine ? value : value.section(u'\n', 0, 0)) << c.name;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("値 ") + QString::fromLatin1(c.name))) << c.name;
    }
    screen.setText(Box::rtfEd, QStringLiteral("本文の未承諾広告です"));
    // The arguments are a start and a length. In the ten-character text, start 3 and length 5
    // select characters 3 to 7.
    screen.selectText(Box::rtfEd, 3, 5);
    EXPECT_EQ(textEdit(form.get(), "rtfEd")->textCursor().selectedText(), QStringLiteral("未承諾広告"));
    // Starting at 8, only two characters remain, so the selection is clamped to those two.
    screen.selectText(Box::rtfEd, 8, 50);  // past the end: up to the end
    EXPECT_EQ(textEdit(form.get(), "rtfEd")->textCursor().selectedText(), QStringLiteral("です"));

    // Counter k goes to widget Text21 at index k − 1, so counter 10 holds "20", and counter 3
    // reads back as "6".
    for (int k = 1; k <= 10; ++k) screen.setNewCounter(k, QString::number(k * 2));
    EXPECT_EQ(lineEdit(form.get(), indexed("Text21", 9))->text(), QStringLiteral("20"));
    EXPECT_EQ(screen.newCounter(3), QStringLiteral("6"));
    screen.setStatus(QStringLiteral("受信中・・・2/5"));
    EXPECT_EQ(label(form.get(), "Label17")->text(), QStringLiteral("受信中・・・2/5"));
    // No mail has been received in this fixture, so the list has no rows.
    EXPECT_EQ(screen.listRowCount(), 0);
}

TEST_F(Window, MenusCarryEveryItemInOrder) {
    // Each action is written as objectName=text, with "-" for a separator, so both the order and
    // the position of separators are compared.
    auto items = [](QMenu* m) {
        QStringList names;
        for (QAction* a : m->actions())
            names.append(a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text()));
        return names.join(u' ');
    };
    QMenu* mFile = menu(form.get(), "mFile");
    QMenu* msetti = menu(form.get(), "msetti");
    QMenu* medit = menu(form.get(), "medit");
    QMenu* mhp = menu(form.get(), "mhp");
    EXPECT_EQ(mFile->title(), QStringLiteral("ファイル(&F)"));
    EXPECT_EQ(items(mFile),
              QStringLiteral("mnew=新規作成 mopen=開く msave=名前を付けて保存 mprint=印刷 mline=- mend=終了"));
    EXPECT_EQ(msetti->title(), QStringLiteral("設定"));
    EXPECT_EQ(items(msetti), QStringLiteral("midpass=ID,PASS,パスワード"));
    EXPECT_EQ(medit->title(), QStringLiteral("編集(&E)"));
    EXPECT_EQ(items(medit),
              QStringLiteral("mall=全て選択 matamajump=文頭へジャンプ mbunmatujump=文末へジャンプ mline3=- "
                             "mkensaku=検索 mline2=- mcut=切り取り mcopy=コピー mpaste=貼付け"));
    EXPECT_EQ(mhp->title(), QStringLiteral("HomePage"));
    EXPECT_EQ(items(mhp), QStringLiteral("mhp2=作者ホームページ"));
}

TEST_F(Window, ExitButtonEndsTheLibraryWithoutAQuestion) {
    // The spy counts `programEnded` emissions on the form.
    QSignalSpy ended(form.get(), &MainForm::programEnded);
    QTest::mouseClick(button(form.get(), "Command2"), Qt::LeftButton);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(mail.ends, 1);
    EXPECT_FALSE(form->isVisible());
    // The Command2 button exits without any message box.
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(Window, MenuExitSaysSoWithOnlyOkFirst) {
    QSignalSpy ended(form.get(), &MainForm::programEnded);
    // The menu path shows exactly one box, with only an Ok button, and then ends the program.
    action(form.get(), "mend")->trigger();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("終了します。"));
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(mail.ends, 1);
}

TEST_F(Window, ClosingTheWindowEndsTheLibraryOnce) {
    QSignalSpy ended(form.get(), &MainForm::programEnded);
    // Closing a second time must not end the library again.
    form->close();
    form->close();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(mail.ends, 1);
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(Window, AquariumStartsDetachedAndTheWindowMinimises) {
    const QString marker = program.root() + QStringLiteral("/started");
    QFile script(program.folder().aquariumProgram());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes to both output streams and records its working directory in the marker
    // file. The single quotes keep the marker path as one word for the shell.
    script.write(QStringLiteral("#!/bin/sh\necho out; echo err >&2; pwd > '%1'\n").arg(marker).toUtf8());
    script.close();
    // Without the owner execute bit, the file could not be started.
    script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeUser);
    QTest::mouseClick(button(form.get(), "Command22"), Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(marker) && t.elapsed() < 5000) QTest::qWait(20);
    ASSERT_TRUE(QFile::exists(marker));
    // The redirection can create the marker before `pwd` has written to it, so the short wait lets
    // the write finish.
    QTest::qWait(50);
    QFile m(marker);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    // The program runs in the companion folder.
    EXPECT_EQ(QString::fromUtf8(m.readAll()).trimmed(), program.folder().companionFolder());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(Window, AMissingAquariumIsReportedWithTheReason) {
    // No script is written here, so the program file does not exist.
    QTest::mouseClick(button(form.get(), "Command22"), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(program.folder().aquariumProgram()));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("プログラムのファイルがありません。")));
    // The window is only minimised when the start succeeds.
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(Window, HomePageThatCannotOpenIsReported) {
    // Under the offscreen platform no browser can be started.
    action(form.get(), "mhp2")->trigger();
    ASSERT_EQ(boxes.seen.size(), 1);
    // The message includes the address that failed to open.
    EXPECT_TRUE(boxes.seen[0].text.contains(shell::kAuthorHomePage)) << boxes.seen[0].text.toStdString();
    // The explanation names the same address: one setting, one place.
    EXPECT_TRUE(shell::MainScreen::ExplanationText().endsWith(shell::kAuthorHomePage));
}

}  // namespace
