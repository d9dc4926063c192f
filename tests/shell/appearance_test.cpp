// What the user sees: every visible caption fits its control and every character has a glyph in the
// application font. With TARNWICK_SCREENSHOT_DIR set, the screens are also saved as pictures there.
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/MainScreen.h"
#include "shell/OptionForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QPlainTextEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

QStringList problems(QWidget* root) {
    QStringList found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) || !w->isVisible()) continue;
        QString text;
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height()) found << "wrapped label cut: " + w->objectName() + " " + text;
            } else {
                needed = label->sizeHint().width();
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            needed = qobject_cast<QPushButton*>(w) ? button->fontMetrics().horizontalAdvance(text.remove(u'&')) + 8
                                                   : button->sizeHint().width();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text();
        }
        if (needed > w->width()) found << QStringLiteral("clipped %1 \"%2\": needs %3, has %4")
                                              .arg(w->objectName(), text).arg(needed).arg(w->width());
        const QFontMetrics metrics(w->font());
        for (char32_t c : text.toUcs4())
            if (c > 0x20 && c != 0x3000 && !metrics.inFontUcs4(c))
                found << QStringLiteral("no glyph U+%1 in %2").arg(quint32(c), 4, 16, QLatin1Char('0')).arg(w->objectName());
    }
    return found;
}

void save(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name))) << name.toStdString();
}

TEST(AppearanceCheck, FindsAClippedCaptionAndAMissingGlyph) {
    QWidget root;
    auto* narrow = new QLabel(QStringLiteral("受信中・・・1/3"), &root);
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
        const char* names[9] = {"ヤフーオークション", "ベクター", "ASCII編集部", "株式会社　東京商事", "大阪支店",
                                "山田太郎", "①定例会議", "★お得意様", "■家族"};
        for (int k = 1; k <= 9; ++k)
            program.setRegistry(k, QString::fromUtf8(names[k - 1]), QStringLiteral("m%1@example.jp").arg(k));
        program.writeServerIni(QStringLiteral("pop.example.jp"), QStringLiteral("smtp.example.jp"),
                               QStringLiteral("taro@example.jp"), 1);
        const char* subjects[] = {"【重要】打ち合わせ日程のご連絡", "Re: 見積書の送付について", "～季節のご挨拶～ ①②③",
                                  "ⅠⅡⅢ 年末年始の営業について", "♪お知らせ♪ 新商品のご案内"};
        for (int i = 0; i < 5; ++i)
            program.addMail(1, QString::fromUtf8(subjects[i]), QStringLiteral("ヤフー事務局 <info@yahoo.example.jp>"),
                            QStringLiteral("Sun, 13 Dec 2026 %1:15:00 +0900").arg(i + 8, 2, 10, QLatin1Char('0')),
                            QStringLiteral("山田様\r\n\r\nいつもお世話になっております。\r\n%1の件、よろしくお願いいたします。\r\n\r\n"
                                           "――――――――\r\n株式会社ヤフー　事務局")
                                .arg(QString::fromUtf8(subjects[i])));
        showForm();
    }
};

TEST_F(Appearance, MainScreenTextsFitAndHaveGlyphs) {
    form->setStatus(QStringLiteral("新着メールあり。"));
    EXPECT_EQ(problems(form.get()), QStringList());
    save(form.get(), QStringLiteral("tarnwick-main.png"));
}

TEST_F(Appearance, ExplanationAndHelpTextsHaveGlyphs) {
    QTest::mouseClick(form->Frame5->Command19, Qt::LeftButton);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), form->Frame5->Command22->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(form->Frame5->Command22, &enter);
    EXPECT_EQ(problems(form.get()), QStringList());
    // The long texts live in text boxes: check their characters too.
    const QFontMetrics metrics(form->font());
    for (const QString& text : {form->Frame5->Text18->toPlainText(), form->Frame5->Text45->toPlainText()})
        for (char32_t c : text.toUcs4())
            EXPECT_TRUE(c <= 0x20 || c == 0x3000 || metrics.inFontUcs4(c)) << "U+" << std::hex << quint32(c);
    save(form.get(), QStringLiteral("tarnwick-explanation.png"));
}

TEST_F(Appearance, MailboxTextsFitAndHaveGlyphs) {
    clickTab(*form, 7);
    clickRow(form->Frame1_0, 2);
    EXPECT_EQ(problems(form.get()), QStringList());
    save(form.get(), QStringLiteral("tarnwick-mailbox.png"));
}

TEST_F(Appearance, ServerDialogTextsFitAndHaveGlyphs) {
    form->openOptionForm();
    OptionForm* dialog = form->optionForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(problems(dialog), QStringList());
    save(dialog, QStringLiteral("tarnwick-server-dialog.png"));
}

}  // namespace
