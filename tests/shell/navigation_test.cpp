/*
 * Checks which screens of the main window show after each way of moving between them, and that
 * hover help boxes never take clicks meant for the mail list. It also checks that the mail view
 * keeps its subject, sender and date boxes in place across window sizes and tab-row counts. The
 * Navigation fixture puts three mails in box 3 before showing the form. shown() reports the
 * visible screens from kScreens plus the highlighted tab, and a step table compares that string
 * after each action. Layout takes a Corner parameter, resizes the window when one asks for it, and
 * measures widget rectangles in the central widget's coordinates.
 */
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"
#include "ui/Navigator.h"

#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace {

// Saves a picture of the window for the README when TARNWICK_SCREENSHOT_DIR names a folder.
void saveShot(QWidget* w, const QString& name) {
    // Nothing is saved unless the variable is set. The 200 ms wait lets pending layout and
    // painting finish before the grab.
    const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name))) << name.toStdString();
}

// Object names of the screens that shown() reports on, in reporting order.
const QStringList kScreens = {"Frame5", "List2", "Frame1(0)", "Frame2", "Frame3", "Frame9", "Frame6", "Frame8"};

class Navigation : public FormTest {
protected:
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        for (int i = 1; i <= 3; ++i)
            program.addMail(3, QStringLiteral("件名%1").arg(i), QStringLiteral("山田 <m%1@yamada.example.jp>").arg(i),
                            QStringLiteral("Sun, 13 Dec 2026 10:0%1:00 +0900").arg(i), QStringLiteral("本文%1").arg(i));
        showForm();
        view = mailView(form.get());
    }
    // The screens shown, in the order of kScreens, and the tab highlighted ("-" while the tab strip is hidden).
    QString shown() const {
        QStringList on;
        for (const QString& name : kScreens)
            if (child<QWidget>(form.get(), name)->isVisible()) on.append(name);
        TabStrip* strip = tabStrip(form.get());
        // While the strip is hidden no tab index is reported, so screens without a tab row read
        // "-".
        const QString tab = strip->isVisible() ? QString::number(strip->selectedIndex()) : QStringLiteral("-");
        return on.join(u' ') + QStringLiteral(" | tab ") + tab;
    }
    void click(QWidget* root, const char* name) {
        QTest::mouseClick(button(root, QString::fromLatin1(name)), Qt::LeftButton);
    }
    static void hover(QWidget* w) {
        // Builds an enter event at (2,2) with local, window and global positions and sends it
        // straight to the widget, which is what shows a button's help box.
        QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    }
    static void leave(QWidget* w) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
    // Clicks where row `row` of the mail list shows, on whatever widget lies there at the top.
    void clickWhereRowShows(int row) {
        auto* list = child<QTreeView>(view, "MailListView");
        // The rectangle is invalid for a row that is not laid out, so the assertion stops the test
        // before a click at a meaningless point.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        const QPoint inWindow = list->viewport()->mapTo(form.get(), rect.center());
        // childAt returns the topmost widget at the point, so a help box covering the row would
        // receive this click in place of the list.
        QWidget* top = form->childAt(inWindow);
        ASSERT_NE(top, nullptr);
        QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(form.get(), inWindow));
    }
    MailView* view = nullptr;
};

TEST_F(Navigation, EveryWayBetweenScreensShowsOneScreenAndHighlightsItsTab) {
    EXPECT_EQ(shown(), "Frame5 List2 | tab 1") << "start-up";
    QWidget* enlarged = child<QWidget>(form.get(), "Frame6");
    QWidget* reply = child<QWidget>(form.get(), "Frame8");
    // Each step has a label for failure output, an action, and the exact shown() string expected
    // afterwards.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* expected;
    } steps[] = {
        {"box tab", [&] { clickTab(*form, 9); }, "Frame1(0) | tab 9"},
        {"reply",
         [&] {
             clickRow(view, 1);
             click(view, "Command5");
         },
         "Frame8 | tab -"},
        {"reply's 戻る", [&] { click(reply, "Command33"); }, "Frame5 List2 | tab 1"},
        {"spam tab", [&] { clickTab(*form, 5); }, "Frame2 Frame9 | tab 5"},
        {"sent history tab", [&] { clickTab(*form, 17); }, "Frame1(0) | tab 17"},
        {"another box tab", [&] { clickTab(*form, 9); }, "Frame1(0) | tab 9"},
        {"enlarged view",
         [&] {
             clickRow(view, 0);
             click(view, "Command29");
         },
         "Frame6 | tab -"},
        {"enlarged view's 戻る", [&] { click(enlarged, "Command1"); }, "Frame5 List2 | tab 1"},
        {"box tab again", [&] { clickTab(*form, 10); }, "Frame1(0) | tab 10"},
        {"its own box", [&] { clickTab(*form, 9); }, "Frame1(0) | tab 9"},
        {"register the sender",
         [&] {
             clickRow(view, 2);
             click(view, "Command4");
         },
         "Frame2 | tab 4"},
        {"compose tab", [&] { clickTab(*form, 2); }, "Frame3 | tab 2"},
        {"receive tab", [&] { clickTab(*form, 3); }, "Frame5 List2 | tab 3"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(shown(), QString::fromLatin1(s.expected)) << s.what;
        // The navigator must report the main screen exactly when Frame5 is among the visible
        // screens.
        EXPECT_EQ(form->navigator().shown() == ui::ScreenState::Main, QString::fromLatin1(s.expected).startsWith("Frame5"))
            << s.what;
    }
    // No step may raise a message box; any that did are printed.
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
}

TEST_F(Navigation, TheMailViewsHelpBoxNeverTakesAClickMeantForTheList) {
    clickTab(*form, 9);
    auto* help = plainText(view, "Text5");
    QPushButton* replyButton = button(view, "Command5");
    // Hovering the reply button shows help box Text5 over the top of the list.
    hover(replyButton);
    ASSERT_TRUE(help->isVisible());
    // While it shows, what lies under it is the list, and a click there goes to the list.
    auto* list = child<QTreeView>(view, "MailListView");
    const QPoint overList = list->viewport()->mapTo(form.get(), list->visualRect(list->model()->index(0, 0)).center());
    // The check below only means something if the help box really covers the first row's centre.
    ASSERT_TRUE(QRect(help->mapTo(form.get(), QPoint(0, 0)), help->size()).contains(overList))
        << "the help box lies over the first row";
    // Even while visible, the help box is not the widget found at that point; the list's viewport
    // is.
    EXPECT_EQ(form->childAt(overList), list->viewport());

    // The pointer leaves the button for the list: the box goes, and the click shows the mail.
    leave(replyButton);
    EXPECT_FALSE(help->isVisible());
    // Hovering again shows the help box once more, so the click below happens while it is on
    // screen.
    hover(replyButton);
    clickWhereRowShows(0);
    EXPECT_EQ(lineEdit(view, "Text48")->text(), QStringLiteral("1"));
    EXPECT_EQ(lineEdit(view, "Text7")->text(), QStringLiteral("件名1"));
    // So the next action works on that mail instead of saying no mail is chosen.
    click(view, "Command29");
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(lineEdit(form.get(), "Text25")->text(), QStringLiteral("件名1"));
}

TEST_F(Navigation, HelpBoxesGoWhenTheScreenChanges) {
    clickTab(*form, 9);
    auto* viewHelp = plainText(view, "Text5");
    hover(button(view, "Command6"));
    ASSERT_TRUE(viewHelp->isVisible());
    clickTab(*form, 1);
    clickTab(*form, 9);
    // Help shown before leaving the screen must not come back on return.
    EXPECT_FALSE(viewHelp->isVisible()) << "after another screen and back";

    clickTab(*form, 1);
    auto* mainHelp = plainText(form.get(), "Text45");
    hover(button(form.get(), "Command21"));
    ASSERT_TRUE(mainHelp->isVisible());
    clickTab(*form, 4);
    clickTab(*form, 1);
    EXPECT_FALSE(mainHelp->isVisible());
}

// The four corners of the window's layout: a small and a large window, with the fewest rows of tabs and with
// three. The start-up window is too narrow for one row: its fewest are two.
struct Corner {
    const char* name;
    QSize window;            // pixels; empty: the start-up size
    const char* mailboxName;  // the name of mailboxes 1 to 9; empty: the registry as delivered
    // Expected number of distinct rows the tab strip wraps into.
    int tabRows;
    const char* screenshot;  // the README's picture of this corner, or nullptr
};

class Layout : public FormTest, public ::testing::WithParamInterface<Corner> {
protected:
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        if (*GetParam().mailboxName)
            for (int k = 1; k <= 9; ++k)
                program.setRegistry(k, QString::fromUtf8(GetParam().mailboxName).arg(k),
                                    QStringLiteral("m%1@example.jp").arg(k));
        // Twelve mails with 40-line bodies in box 1, which tab 7 opens, so both the list and the
        // body have more than a screenful.
        for (int i = 0; i < 12; ++i)
            program.addMail(1, QStringLiteral("ご案内 %1").arg(i), QStringLiteral("山田商事 営業部 <sales@yamada.example.jp>"),
                            QStringLiteral("Wed, 30 Sep 2026 23:59:%1 +0900").arg(i + 10),
                            QStringLiteral("本文の行\r\n").repeated(40));
        showForm();
        // Only corners with a size resize the window; the wait lets the new layout settle before
        // any measuring.
        if (!GetParam().window.isEmpty()) {
            form->resize(GetParam().window);
            QTest::qWait(20);
        }
    }
    // Tabs are numbered from 1. Each distinct y position among them counts as one row.
    int tabRows() const {
        TabStrip* strip = tabStrip(form.get());
        QList<int> tops;
        for (int t = 1; t <= strip->count(); ++t)
            if (!tops.contains(strip->tab(t)->y())) tops.append(strip->tab(t)->y());
        return int(tops.size());
    }
    // Everything of the mail view the user reads, each in its own place and inside the window.
    void checkMailView(const char* when) {
        SCOPED_TRACE(when);
        QWidget* client = form->centralWidget();
        // Maps every rectangle into the central widget's coordinates so positions of widgets in
        // different parents can be compared.
        const auto at = [client](QWidget* w) { return QRect(w->mapTo(client, QPoint(0, 0)), w->size()); };
        MailView* v = mailView(form.get());
        const QRect strip = at(tabStrip(form.get()));
        const QRect list = at(child<QWidget>(v, "MailListView"));
        const QRect body = at(textEdit(v, "rtfEd"));
        const QRect bar = at(child<QWidget>(v, "Picture1(1)"));
        const QRect copy = at(lineEdit(v, "Text49"));
        // Top to bottom the order must be tab strip, the bar Picture1(1), then the list.
        EXPECT_GE(at(v).top(), strip.bottom());
        EXPECT_GE(bar.top(), strip.bottom());
        EXPECT_GE(list.top(), bar.bottom());
        int left = -1;
        for (const char* name : {"Text7", "Text8", "Text9"}) {
            QLineEdit* box = lineEdit(v, QString::fromLatin1(name));
            const QRect r = at(box);
            EXPECT_TRUE(box->isVisible()) << name;
            EXPECT_GT(r.top(), list.bottom()) << name << " under the list";
            EXPECT_LT(r.bottom(), body.top()) << name << " above the body";
            EXPECT_LE(r.right(), client->width()) << name;
            EXPECT_GT(r.left(), left) << name << " beside the one before";
            // The next box may start at most one pixel left of this one's right edge. For example,
            // after a right edge of 200 the next left must be at least 199.
            left = r.right() - 2;
            // No other widget may cover the box's centre.
            EXPECT_EQ(client->childAt(r.center()), box) << name << " is what shows there";
        }
        EXPECT_GE(body.height(), ui::toPixels(600));
        EXPECT_LE(body.bottom(), client->height());
        // The copy box fills the bar's row to its right end.
        EXPECT_GE(copy.width(), 60);
        // Within 10 pixels of the bar's right end.
        EXPECT_GE(copy.right(), bar.right() - 10);
    }
};

TEST_P(Layout, SubjectSenderAndDateStayInPlaceOnEveryTabAndScreenChange) {
    // Confirms the corner really produced its number of tab rows before any layout is judged.
    ASSERT_EQ(tabRows(), GetParam().tabRows);
    clickTab(*form, 7);
    checkMailView("first box tab");
    clickTab(*form, 1);
    clickTab(*form, 17);
    clickTab(*form, 7);
    checkMailView("box tab after other screens");
    // Opens the enlarged view for row 3 and returns through its Command1 button, so the third
    // check follows that screen.
    clickRow(mailView(form.get()), 3);
    QTest::mouseClick(button(mailView(form.get()), QStringLiteral("Command29")), Qt::LeftButton);
    QTest::mouseClick(button(child<QWidget>(form.get(), QStringLiteral("Frame6")), QStringLiteral("Command1")),
                      Qt::LeftButton);
    clickTab(*form, 7);
    checkMailView("box tab after the enlarged view");
    // Only a corner that names a screenshot saves one, with row 2 selected so the view shows a
    // mail.
    if (GetParam().screenshot) {
        clickRow(mailView(form.get()), 2);
        saveShot(form.get(), QString::fromLatin1(GetParam().screenshot));
    }
}

// Test names come from each Corner's name field.
INSTANTIATE_TEST_SUITE_P(Corners, Layout,
                         ::testing::Values(Corner{"small_two_rows", QSize(), "", 2, nullptr},
                                           Corner{"small_three_rows", QSize(), "山田商事営業%1", 3, nullptr},
                                           Corner{"large_one_row", QSize(1700, 1150), "", 1, "tarnwick-mailbox-large.png"},
                                           Corner{"large_three_rows", QSize(1300, 1150),
                                                  "株式会社山田商事　東京本社営業部%1", 3, nullptr}),
                         [](const ::testing::TestParamInfo<Corner>& p) { return std::string(p.param.name); });

}  // namespace
