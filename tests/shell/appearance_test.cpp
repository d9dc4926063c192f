// What the user sees: every visible caption fits its control and every character has a glyph in the
// application font. With TARNWICK_SCREENSHOT_DIR set, the screens are also saved as pictures there.
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/OptionForm.h"
#include "ui/Twips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

// Lists one line per fault under root, root included: a visible label or button narrower than its
// caption needs, a word-wrapped label shorter than its wrapped text, or any caption character of a
// label, button or line edit with no glyph in that widget's own font.
QStringList problems(QWidget* root) {
    QStringList found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // isVisibleTo(root) leaves out widgets hidden under root, and isVisible leaves out all
        // when root itself is hidden.
        if (!w->isVisibleTo(root) || !w->isVisible()) continue;
        QString text;
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (label->wordWrap()) {
                // A wrapping label grows downward, not sideways, so it is checked by the height it
                // needs at its present width.
                if (label->heightForWidth(label->width()) > label->height())
                    found << "wrapped label cut: " + w->objectName() + " " + text;
            } else {
                needed = label->sizeHint().width();
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            // For push buttons the caption's width counts without '&', the mnemonic mark that is
            // not drawn, plus 8 px of margin; check, radio and tool buttons use sizeHint, which
            // includes their indicator. remove() also changes text, so the glyph check below skips
            // '&'.
            needed = qobject_cast<QPushButton*>(w) ? button->fontMetrics().horizontalAdvance(text.remove(u'&')) + 8
                                                   : button->sizeHint().width();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Line edits are checked only for glyphs: needed stays 0.
            text = edit->text();
        }
        if (needed > w->width())
            found << QStringLiteral("clipped %1 \"%2\": needs %3, has %4")
                         .arg(w->objectName(), text)
                         .arg(needed)
                         .arg(w->width());
        const QFontMetrics metrics(w->font());
        // Spaces, control characters and the ideographic space U+3000 are skipped. The code is
        // printed as four or more lowercase hex digits, e.g. U+1f41f, or U+0041 for 'A'.
        for (char32_t c : text.toUcs4())
            if (c > 0x20 && c != 0x3000 && !metrics.inFontUcs4(c))
                found << QStringLiteral("no glyph U+%1 in %2")
                             .arg(quint32(c), 4, 16, QLatin1Char('0'))
                             .arg(w->objectName());
    }
    return found;
}

// Named controls of the window that reach past the right or bottom edge of the space between the menu
// and status bars. The mail view frame itself is as tall as the resize rule says; its controls must fit.
QStringList cutOff(QMainWindow* window) {
    // Each visible, named descendant of the central widget is mapped into the central widget's own
    // coordinates and must lie wholly inside its rectangle; unnamed widgets and Qt's internal
    // "qt_" ones are skipped.
    QStringList found;
    QWidget* client = window->centralWidget();
    const QRect area = client->rect();
    for (QWidget* w : client->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // Frame1(0) is skipped because its height follows the window's resize rule and may pass
        // the edge; its own named children are still checked.
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) || name == QStringLiteral("Frame1(0)")) continue;
        if (!w->isVisible()) continue;
        const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
        if (!area.contains(r))
            found << QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                         .arg(name)
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height())
                         .arg(area.width())
                         .arg(area.height());
    }
    return found;
}

void save(QWidget* w, const QString& name) {
    // Without TARNWICK_SCREENSHOT_DIR nothing is saved and the test goes on at once.
    const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // The wait lets pending layout and painting finish before the grab.
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name))) << name.toStdString();
}

// Checks the checker itself: a label far too narrow for its caption and a label whose character
// has no glyph must give exactly two faults, in child order.
TEST(AppearanceCheck, FindsAClippedCaptionAndAMissingGlyph) {
    QWidget root;
    auto* narrow = new QLabel(QStringLiteral("受信中・・・1/3"), &root);
    // Twenty pixels is far less than the caption's width, so the first fault must be "clipped".
    narrow->setGeometry(0, 0, 20, 20);
    auto* odd = new QLabel(QString::fromUcs4(U"\U0001F41F"), &root);  // a fish emoji, not in the font
    odd->setGeometry(0, 30, 200, 20);
    root.show();
    const QStringList found = problems(&root);
    ASSERT_EQ(found.size(), 2) << found.join(u'|').toStdString();
    EXPECT_TRUE(found[0].startsWith(QStringLiteral("clipped")));
    EXPECT_TRUE(found[1].startsWith(QStringLiteral("no glyph U+1f41f")));
}

class Appearance : public FormTest {
protected:
    void SetUp() override {
        // Names with full-width spaces and symbols, one for each registry entry 1 to 9, so the tab
        // captions carry characters a font may lack.
        const char* names[9] = {"ヤフーオークション", "ベクター",  "ASCII編集部",
                                "株式会社　東京商事", "大阪支店",  "山田太郎",
                                "①定例会議",          "★お得意様", "■家族"};
        for (int k = 1; k <= 9; ++k)
            program.setRegistry(k, QString::fromUtf8(names[k - 1]), QStringLiteral("m%1@example.jp").arg(k));
        program.writeServerIni(QStringLiteral("pop.example.jp"), QStringLiteral("smtp.example.jp"),
                               QStringLiteral("taro@example.jp"), 1);
        const char* subjects[] = {"【重要】打ち合わせ日程のご連絡", "Re: 見積書の送付について", "～季節のご挨拶～ ①②③",
                                  "ⅠⅡⅢ 年末年始の営業について", "♪お知らせ♪ 新商品のご案内"};
        for (int i = 0; i < 5; ++i)
            program.addMail(
                1, QString::fromUtf8(subjects[i]), QStringLiteral("ヤフー事務局 <info@yahoo.example.jp>"),
                QStringLiteral("Sun, 13 Dec 2026 %1:15:00 +0900").arg(i + 8, 2, 10, QLatin1Char('0')),
                QStringLiteral(
                    "山田様\r\n\r\nいつもお世話になっております。\r\n%1の件、よろしくお願いいたします。\r\n\r\n"
                    "――――――――\r\n株式会社ヤフー　事務局")
                    .arg(QString::fromUtf8(subjects[i])));
        showForm();
    }
};

TEST_F(Appearance, MainScreenTextsFitAndHaveGlyphs) {
    // A status text is set first so the status line is checked along with the rest.
    form->receiveScreen().setStatus(QStringLiteral("新着メールあり。"));
    EXPECT_EQ(problems(form.get()), QStringList());
    save(form.get(), QStringLiteral("tarnwick-main.png"));
}

TEST_F(Appearance, ExplanationAndHelpTextsHaveGlyphs) {
    QTest::mouseClick(button(form.get(), "Command19"), Qt::LeftButton);
    QPushButton* aquarium = button(form.get(), "Command22");
    // An enter event sent straight to Command22 stands for the pointer moving over it, so whatever
    // the window shows on hover is on screen for the check.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), aquarium->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(aquarium, &enter);
    EXPECT_EQ(problems(form.get()), QStringList());
    // The long texts live in text boxes: check their characters too.
    const QFontMetrics metrics(form->font());
    for (const QString& text :
         {plainText(form.get(), "Text18")->toPlainText(), plainText(form.get(), "Text45")->toPlainText()})
        for (char32_t c : text.toUcs4())
            EXPECT_TRUE(c <= 0x20 || c == 0x3000 || metrics.inFontUcs4(c)) << "U+" << std::hex << quint32(c);
    save(form.get(), QStringLiteral("tarnwick-explanation.png"));
}

TEST_F(Appearance, MailboxTextsFitAndHaveGlyphs) {
    clickTab(*form, 7);
    clickRow(form.get(), 2);
    EXPECT_EQ(problems(form.get()), QStringList());
    save(form.get(), QStringLiteral("tarnwick-mailbox.png"));
}

// Sixteen-character names need several rows of tabs: every screen still fits under them.
class LongNames : public FormTest {
protected:
    void SetUp() override {
        // The same sixteen-character name on all nine entries makes every tab caption long.
        for (int k = 1; k <= 9; ++k)
            program.setRegistry(k, QStringLiteral("株式会社山田商事　東京本社営業部"),
                                QStringLiteral("m%1@example.jp").arg(k));
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        for (int i = 0; i < 12; ++i)
            program.addMail(1, QStringLiteral("ご案内 %1").arg(i),
                            QStringLiteral("山田商事 営業部 <sales@yamada.example.jp>"),
                            QStringLiteral("Wed, 30 Sep 2026 23:59:%1 +0900").arg(i + 10),
                            QStringLiteral("本文の行\r\n").repeated(40));
        showForm();
    }
};

TEST_F(LongNames, EveryScreenFitsUnderTheTabRows) {
    // The strip must really be this tall, or the fit checks below would prove nothing about
    // several tab rows.
    ASSERT_GT(form->findChild<QWidget*>(QStringLiteral("TabStrip1"))->height(), ui::toPixels(1200));
    EXPECT_EQ(cutOff(form.get()).join(u'|').toStdString(), "") << "main screen";
    // Each of these tabs is shown in turn, and its named controls must stay inside the space left
    // under the tab rows.
    for (int tab : {2, 4, 5, 7, 17}) {
        clickTab(*form, tab);
        EXPECT_EQ(cutOff(form.get()).join(u'|').toStdString(), "") << "tab " << tab;
    }
    clickTab(*form, 7);
    save(form.get(), QStringLiteral("tarnwick-mailbox-long-names.png"));
    clickTab(*form, 1);
    save(form.get(), QStringLiteral("tarnwick-main-long-names.png"));
}

TEST_F(LongNames, TheDateFitsAndTheListNeverScrollsSideways) {
    clickTab(*form, 7);
    auto* list = form->findChild<QTreeView*>(QStringLiteral("MailListView"));
    auto* date = form->findChild<QLineEdit*>(QStringLiteral("Text9"));
    const QString longest = QStringLiteral("Wed, 30 Sep 2026 23:59:21 +0900");
    // Text9 shows the date of the last mail, the one with second 21.
    EXPECT_EQ(date->text(), longest);
    // The same 8 px margin the caption check gives push buttons.
    EXPECT_GE(date->width(), date->fontMetrics().horizontalAdvance(longest) + 8);
    EXPECT_GE(list->columnWidth(2), list->fontMetrics().horizontalAdvance(longest));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // Column 0 is kept exactly twice as wide as column 1.
    EXPECT_EQ(list->columnWidth(0), 2 * list->columnWidth(1));
    // A narrower window keeps the date box inside it.
    form->resize(640, form->height());
    // The short wait lets the window lay itself out again at the new width before it is measured.
    QTest::qWait(20);
    EXPECT_EQ(cutOff(form.get()).join(u'|').toStdString(), "");
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

TEST_F(Appearance, ServerDialogTextsFitAndHaveGlyphs) {
    form->openOptionForm();
    // The dialog is taken from the window after openOptionForm and must be exposed before it is
    // measured.
    OptionForm* dialog = form->optionForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(problems(dialog), QStringList());
    save(dialog, QStringLiteral("tarnwick-server-dialog.png"));
}

}  // namespace
