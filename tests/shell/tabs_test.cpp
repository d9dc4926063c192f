/*
 * Drives MainForm's tab strip through the Tabs fixture. Each test starts with a shown form whose
 * server ini names a POP3 host, clicks tabs, and checks which screens are visible, whether the
 * four top menus are enabled, the CurrentBox state, and what the FakeMailService recorded. The
 * FakeMailService's during hook runs inside a receive, so a test can act while the run holds the
 * window.
 */
#include "ShellTestSupport.h"

#include "shell/MainForm.h"
#include "shell/SetForm.h"
#include "shell/TabStrip.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

class Tabs : public FormTest {
protected:
    // The POP3 server is written before showForm, so the form reads it when it comes up.
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        showForm();
    }
    // Only mFile's state is returned, but the other three menus are expected to match it, so a
    // menu that differs fails the test on its own.
    bool menusOn() const {
        const bool on = menu(form.get(), "mFile")->menuAction()->isEnabled();
        for (const char* name : {"msetti", "medit", "mhp"})
            EXPECT_EQ(menu(form.get(), QString::fromLatin1(name))->menuAction()->isEnabled(), on) << name;
        return on;
    }
    // The names are checked in a fixed order and joined with spaces, so each expectation compares
    // as one exact string.
    QString visibleScreens() const {
        QStringList shown;
        for (const char* name : {"Frame5", "Frame3", "Frame2", "Frame9", "Frame1(0)", "List2"})
            if (child<QWidget>(form.get(), QString::fromLatin1(name))->isVisible())
                shown.append(QString::fromLatin1(name));
        return shown.join(u' ');
    }
};

// The cases alternate between box tabs and screen tabs, so every check follows a change of screen.
// For a box tab, CurrentBox is the tab minus 6: tab 7 gives 1 and tab 17 gives 11.
TEST_F(Tabs, EachTabShowsItsScreenAndSetsTheMenus) {
    struct Case {
        int tab;
        const char* screens;
        bool menus;
    } cases[] = {
        {7, "Frame1(0)", true},  {1, "Frame5 List2", false},  {16, "Frame1(0)", true},
        {4, "Frame2", false},    {17, "Frame1(0)", true},     {3, "Frame5 List2", false},
        {12, "Frame1(0)", true}, {5, "Frame2 Frame9", false}, {15, "Frame1(0)", true},
    };
    for (const Case& c : cases) {
        clickTab(*form, c.tab);
        EXPECT_EQ(visibleScreens(), QString::fromLatin1(c.screens)) << "tab " << c.tab;
        EXPECT_EQ(menusOn(), c.menus) << "tab " << c.tab;
        if (c.tab >= 7) {
            EXPECT_EQ(form->state().CurrentBox, c.tab - 6);
        }
    }
    EXPECT_TRUE(boxes.seen.isEmpty());
}

// The Compose tab keeps the menus of the tab clicked before it: they are on after tab 7 and off
// after tab 1.
TEST_F(Tabs, ComposeKeepsTheMenusOfThePreviousTabAndListsTheAddressBook) {
    for (int i = 1; i <= 8; ++i)
        program.addAddress(QStringLiteral("名前%1").arg(i), QStringLiteral("a%1@example.jp").arg(i));
    clickTab(*form, 7);
    clickTab(*form, 2);
    EXPECT_EQ(visibleScreens(), QStringLiteral("Frame3"));
    EXPECT_TRUE(menusOn());
    const QStringList names = rows(form.get(), QStringLiteral("List5"));
    ASSERT_EQ(names.size(), 8);
    // The padding counts the two kanji as two bytes each: 2×2 + 1 + 85 = 90.
    EXPECT_EQ(names[0], QStringLiteral("名前1") + QString(85, u' '));  // 90 bytes untrimmed
    EXPECT_EQ(lineEdit(form.get(), "Text12")->text(), QStringLiteral("8"));
    // After the eight address rows, RowRecords ends with a 0.
    EXPECT_EQ(form->state().RowRecords, (QList<qint16>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
    clickTab(*form, 1);
    clickTab(*form, 2);
    EXPECT_FALSE(menusOn());
}

// The address book shows its two fields as separate columns, while spam keywords are padded to 200
// characters ("spam" plus 196 blanks).
TEST_F(Tabs, AddressBookAndSpamListsLineUpTheirFields) {
    program.addAddress(QStringLiteral("花子"), QStringLiteral("hanako@example.jp"));
    program.addKeyword(QStringLiteral("未承諾広告"));
    program.addKeyword(QStringLiteral("spam"));
    clickTab(*form, 4);
    // The address book: name and address in their own columns, without padding.
    EXPECT_EQ(rows(form.get(), QStringLiteral("List3")), QStringList{QStringLiteral("花子")});
    EXPECT_EQ(child<QAbstractItemView>(form.get(), "List3")->model()->index(0, 1).data().toString(),
              QStringLiteral("hanako@example.jp"));
    EXPECT_EQ(lineEdit(form.get(), "Text10")->text(), QStringLiteral("1"));
    clickTab(*form, 5);
    const QStringList keywords = rows(form.get(), QStringLiteral("List7"));
    ASSERT_EQ(keywords.size(), 2);
    EXPECT_EQ(keywords[1], QStringLiteral("spam") + QString(196, u' '));
    EXPECT_EQ(lineEdit(form.get(), "Text44")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QWidget>(form.get(), "Frame9")->geometry().topLeft(), QPoint(0, 80));
    EXPECT_EQ(child<QWidget>(form.get(), "List7")->height(), 473);  // 7100 twips
    EXPECT_TRUE(QFileInfo::exists(program.folder().spamKeywords().path()));
}

// Tab 6 only opens the launcher. The visible screens, the menus and CurrentBox (1, from tab 7)
// stay as tab 7 left them.
TEST_F(Tabs, SettingsTabOpensTheLauncherAndChangesNothingElse) {
    clickTab(*form, 7);
    const QString before = visibleScreens();
    clickTab(*form, 6);
    EXPECT_EQ(visibleScreens(), before);
    EXPECT_TRUE(menusOn());
    ASSERT_NE(form->setForm(), nullptr);
    EXPECT_TRUE(form->setForm()->isVisible());
    EXPECT_EQ(form->setForm()->windowTitle(), QStringLiteral("ID.PASS.サーバー設定"));
    EXPECT_EQ(form->state().CurrentBox, 1);
    // The menu item brings up the same launcher rather than a second one.
    SetForm* launcher = form->setForm();
    action(form.get(), "midpass")->trigger();
    EXPECT_EQ(form->setForm(), launcher);
}

// The hook runs while the receive is under way. It sets the receiving flag, shows progress, yields
// to events, then checks that a click on tab 8 is refused: tab 3 stays selected and CurrentBox
// stays 1.
TEST_F(Tabs, ReceiveTabRunsTheReceiveWithTheAccountAndRefusesTabsMeanwhile) {
    ASSERT_TRUE(
        store::AccountFile{program.folder().accountIni()}.store(QStringLiteral("taro"), QStringLiteral("secret")).ok());
    clickTab(*form, 7);
    QStringList progress;
    mail.during = [&](receive::ReceiveScreen& screen) {
        EXPECT_EQ(visibleScreens(), QStringLiteral("Frame5 List2"));
        screen.setReceiving(true);
        screen.setStatus(QStringLiteral("受信中・・・ 1/2"));
        screen.yieldToEvents();
        progress.append(label(form.get(), "Label17")->text());
        // Clicks that would switch screens or delete are refused while the run works.
        clickTab(*form, 8);
        EXPECT_EQ(visibleScreens(), QStringLiteral("Frame5 List2"));
        EXPECT_EQ(tabStrip(form.get())->selectedIndex(), 3);
        EXPECT_EQ(form->state().CurrentBox, 1);
        screen.setReceiving(false);
        screen.setStatus(QStringLiteral("新着メールなし"));
    };
    clickTab(*form, 3);
    // The receive gets the stored account, marked as not confirmed, and the POP3 host from the
    // server ini.
    ASSERT_EQ(mail.accounts.size(), 1);
    EXPECT_FALSE(mail.accounts[0].confirmed);
    EXPECT_EQ(mail.accounts[0].id, QStringLiteral("taro"));
    EXPECT_EQ(mail.accounts[0].password, QStringLiteral("secret"));
    EXPECT_EQ(mail.servers, QStringList{QStringLiteral("pop.example.jp")});
    EXPECT_EQ(progress, QStringList{QStringLiteral("受信中・・・ 1/2")});
    EXPECT_EQ(label(form.get(), "Label17")->text(), QStringLiteral("新着メールなし"));
    // After the run, the menus are off as for the receive tab, and tab 8 switches screens again.
    EXPECT_FALSE(menusOn());
    clickTab(*form, 8);
    EXPECT_EQ(visibleScreens(), QStringLiteral("Frame1(0)"));
}

// Command2 is clicked while the flag is set. No end is recorded during the run, exactly one is
// recorded after it, and the window is hidden.
TEST_F(Tabs, AnExitDuringAReceiveEndsTheLibraryOnlyWhenTheRunLetsGo) {
    int endsDuringRun = -1;
    mail.during = [&](receive::ReceiveScreen& screen) {
        screen.setReceiving(true);
        QTest::mouseClick(button(form.get(), "Command2"), Qt::LeftButton);
        endsDuringRun = mail.ends;
        screen.setReceiving(false);
    };
    clickTab(*form, 3);
    EXPECT_EQ(endsDuringRun, 0);
    EXPECT_EQ(mail.ends, 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Tabs, EveryTabIsVisibleAndOneClickAwayAtTheStartSize) {
    // For each of the 17 tabs, check that it is visible, lies wholly inside the strip, sits above
    // Frame5's top, and overlaps no later tab.
    auto check = [&](const char* when) {
        TabStrip* tabs = tabStrip(form.get());
        const QRect strip = tabs->geometry();
        for (int t = 1; t <= 17; ++t) {
            QToolButton* tab = tabs->tab(t);
            EXPECT_TRUE(tab->isVisible()) << when << " tab " << t;
            EXPECT_TRUE(QRect(QPoint(0, 0), strip.size()).contains(tab->geometry())) << when << " tab " << t;
            EXPECT_LE(tab->geometry().bottom() + strip.top(), child<QWidget>(form.get(), "Frame5")->geometry().top())
                << when;
            for (int u = t + 1; u <= 17; ++u)
                EXPECT_FALSE(tab->geometry().intersects(tabs->tab(u)->geometry())) << t << "/" << u;
        }
    };
    // The strip fits in 80 pixels, the top offset of the screens at start.
    EXPECT_LE(tabStrip(form.get())->height(), 80);
    check("initial registry");

    // Long names need a fourth row: the screens move down rather than hide a tab.
    for (int k = 1; k <= 9; ++k)
        program.setRegistry(k, QStringLiteral("株式会社長い名前の取引先その%1番目").arg(k), QString());
    MainForm crowded(program.folder());
    crowded.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&crowded));
    form.reset();
    TabStrip* crowdedTabs = tabStrip(&crowded);
    for (int t = 1; t <= 17; ++t) {
        QToolButton* tab = crowdedTabs->tab(t);
        EXPECT_TRUE(tab->isVisible());
        if (t >= 7 && t <= 15) {
            // Registry tabs 7 to 15 hold exactly sixteen characters each.
            EXPECT_EQ(tab->text().size(), 16) << t;
        }
        EXPECT_LE(tab->geometry().bottom(), crowdedTabs->height());
        EXPECT_GE(tab->geometry().width(), tab->sizeHint().width());
    }
    EXPECT_GE(child<QWidget>(&crowded, "Frame5")->geometry().top(), crowdedTabs->geometry().bottom());
}

}  // namespace
