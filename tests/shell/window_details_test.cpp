/*
 * Exercises smaller behaviours of the main form: every destructive confirmation defaults to No,
 * the enlarged mail view grows its one-line boxes with the font and starts at 12 points again when
 * reopened, the settings launcher is owned by the main window, a note label fills its help box on
 * hover, and the calendar follows the clock. The Details fixture writes the server settings and
 * two mails into mailbox 10 before the form is shown. It then keeps the form's mail view for the
 * tests. The form, the program folder and the recorded message boxes come from FormTest.
 */
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/MainScreen.h"
#include "shell/SetForm.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace {

class Details : public FormTest {
protected:
    // Both mails go to mailbox 10, so the deletion test can check that the count stays at 2 after
    // every question is answered No.
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        for (int i = 1; i <= 2; ++i)
            program.addMail(10, QStringLiteral("件名%1").arg(i), QStringLiteral("f%1@example.jp").arg(i),
                            QStringLiteral("Sun, 13 Dec 2026 10:0%1:00 +0900").arg(i), QStringLiteral("本文%1").arg(i));
        showForm();
        // The view can only be looked up once showForm has created the form.
        view = mailView(form.get());
    }
    // The name is converted as Latin-1, so only plain ASCII object names can be passed.
    void click(QWidget* root, const char* name) {
        QTest::mouseClick(button(root, QString::fromLatin1(name)), Qt::LeftButton);
    }
    MailView* view = nullptr;
};

TEST_F(Details, EveryDestructiveQuestionHasNoAsItsDefault) {
    // `what` labels the failure trace, `ask` performs the clicks that raise the question, and
    // `text` is the exact question expected.
    struct Case {
        const char* what;
        std::function<void()> ask;
        QString text;
    } cases[] = {
        {"一件削除",
         [&] {
             clickRow(view, 0);
             click(view, "Command3");
         },
         QStringLiteral("選択された（行、青色）データを削除します。よろしいですか")},
        {"全件削除", [&] { click(view, "Command6"); }, QStringLiteral("すべてのデータを削除して良いですか？")},
        {"quick save over a saved mail",
         [&] {
             // The first quick save of row 1 writes its file, so the second save of the same row
             // meets an existing name and asks about overwriting.
             clickRow(view, 1);
             click(view, "Command27");
             clickRow(view, 1);
             click(view, "Command27");
         },
         QStringLiteral("同名のファイルが既に存在します。上書きしますか？ ")},
    };
    // Each case starts again on tab 16 with an empty record of boxes, so `last()` is that case's
    // own question even when earlier boxes appeared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickTab(*form, 16);
        boxes.seen.clear();
        c.ask();
        // Stops the case before `last()` would be called on an empty list.
        ASSERT_FALSE(boxes.seen.isEmpty());
        const MessageBoxAnswerer::Seen& question = boxes.seen.last();
        EXPECT_EQ(question.text, c.text);
        EXPECT_EQ(question.title, QStringLiteral("確認"));
        EXPECT_EQ(question.defaultButton, QMessageBox::No);
    }
    // Every question was answered No: nothing was deleted.
    EXPECT_EQ(program.folder().mailbox(10).wholeCount(), 2);
}

TEST_F(Details, EnlargedViewsOneLineBoxesGrowWithTheirFont) {
    clickTab(*form, 16);
    clickRow(view, 0);
    click(view, "Command29");
    QWidget* enlarged = child<QWidget>(form.get(), "Frame6");
    auto* up = child<QToolButton>(enlarged, "UpDown1Up");
    // Twenty clicks from the starting 12 points give the 32 that the next line asserts, so each
    // click raises the size by one point.
    for (int i = 0; i < 20; ++i) QTest::mouseClick(up, Qt::LeftButton);
    ASSERT_EQ(lineEdit(enlarged, "Text22")->text(), QStringLiteral("32"));
    QLineEdit* subject = lineEdit(enlarged, "Text25");
    QLineEdit* sender = lineEdit(enlarged, "Text24");
    QLineEdit* date = lineEdit(enlarged, "Text46");
    for (QLineEdit* box : {subject, sender, date}) {
        EXPECT_EQ(box->font().pointSize(), 32) << box->objectName().toStdString();
        // A box shorter than its size hint would clip the taller glyphs.
        EXPECT_GE(box->height(), box->sizeHint().height()) << box->objectName().toStdString() << " cuts its glyphs";
    }
    // The rows move down with them: nothing overlaps, and the body starts under the date.
    EXPECT_GT(date->geometry().top(), subject->geometry().bottom());
    EXPECT_GT(date->geometry().top(), sender->geometry().bottom());
    QWidget* body = plainText(enlarged, "Text15");
    EXPECT_GT(body->geometry().top(), date->geometry().bottom());
    EXPECT_GT(body->height(), 0);
    // And back at 12 points the next time.
    click(enlarged, "Command1");
    clickTab(*form, 16);
    clickRow(view, 0);
    click(view, "Command29");
    EXPECT_EQ(subject->font().pointSize(), 12);
    // At 12 points the date box sits above this bound again, so the rows moved back up as well.
    EXPECT_LT(date->geometry().top(), ui::toPixels(1100));
}

TEST_F(Details, SettingsLauncherHasTheMainWindowAsOwner) {
    clickTab(*form, 6);
    SetForm* launcher = form->setForm();
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->parentWidget(), form.get());
    EXPECT_TRUE(launcher->isWindow());
    ASSERT_NE(launcher->windowHandle(), nullptr);
    // A transient parent keeps the launcher above the main window.
    EXPECT_EQ(launcher->windowHandle()->transientParent(), form->windowHandle()) << "it stays in front of the window";
}

TEST_F(Details, TheNoteUnderTheRegistryCardHasItsHelpText) {
    QWidget* note = label(form.get(), "Label14");
    QPlainTextEdit* composeHelp = plainText(form.get(), "Text14");
    // The enter event carries the local point (2, 2), the same point mapped into the form, and the
    // same point in global coordinates. Sending it directly avoids moving the real cursor.
    QEnterEvent enter(QPointF(2, 2), note->mapTo(form.get(), QPointF(2, 2)), note->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(note, &enter);
    EXPECT_EQ(composeHelp->toPlainText(), QStringLiteral("送信を中止します。"));
}

TEST_F(Details, TheCalendarFollowsTheClockPastMidnight) {
    auto* main = child<shell::MainScreen>(form.get(), "Frame5");
    auto* calendar = child<QCalendarWidget>(form.get(), "MonthView1");
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(calendar->selectedDate(), now.date());
    // The next tick after midnight.
    const QDateTime tomorrow(now.date().addDays(1), QTime(0, 0, 1));
    // The clock is driven by hand instead of waiting for the timer, so the test does not depend on
    // the real time of day.
    main->showClock(tomorrow);
    EXPECT_EQ(calendar->selectedDate(), tomorrow.date());
    EXPECT_EQ(calendar->monthShown(), tomorrow.date().month());
    // A day picked by the user stays picked while the day lasts.
    calendar->setSelectedDate(tomorrow.date().addDays(3));
    main->showClock(tomorrow.addSecs(1));
    EXPECT_EQ(calendar->selectedDate(), tomorrow.date().addDays(3));
}

}  // namespace
