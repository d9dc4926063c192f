// mailto: links: the parser (a table of links) and the window opening one on the compose screen.
#include "ShellTestSupport.h"
#include "compose/ComposeScreen.h"
#include "compose/MailtoLink.h"
#include "shell/MainForm.h"
#include "ui/Navigator.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QtTest/QTest>

using compose::ComposeScreen;
using compose::MailtoLink;
using compose::parseMailto;

namespace {

struct LinkCase {
    const char* link;
    QStringList to;
    QString subject;
    QString body;
    QStringList cc = {};
    QStringList bcc = {};
};

TEST(MailtoParse, DecodesAddressesSubjectAndBody) {
    const QString taro = QStringLiteral("taro@example.jp");
    const LinkCase cases[] = {
        {"mailto:taro@example.jp", {taro}, {}, {}},
        {"MAILTO:taro@example.jp?SUBJECT=Hi&Body=there", {taro}, QStringLiteral("Hi"), QStringLiteral("there")},
        // UTF-8, percent-encoded and typed as it stands.
        {"mailto:taro@example.jp?subject=%E5%BE%A1%E8%A6%8B%E7%A9%8D%E6%9B%B8", {taro}, QStringLiteral("御見積書"), {}},
        {"mailto:taro@example.jp?subject=御見積&body=よろしく", {taro}, QStringLiteral("御見積"),
         QStringLiteral("よろしく")},
        {"mailto:taro%40example.jp", {taro}, {}, {}},
        // "+" is a plus; "&" and "=" arrive escaped inside values; a space is %20.
        {"mailto:taro@example.jp?subject=1+1%3D2%20%26%20more", {taro}, QStringLiteral("1+1=2 & more"), {}},
        // Line breaks of the body in any of their spellings; other control characters go (a NUL would cut the
        // stored body), a tab stays.
        {"mailto:taro@example.jp?body=one%0D%0Atwo%0Athree%0Dfour%00%09end", {taro}, {},
         QStringLiteral("one\ntwo\nthree\nfour\tend")},
        // A subject is one line: no header can be slipped in through it.
        {"mailto:taro@example.jp?subject=a%0D%0ABcc:%20x@evil.example", {taro}, QStringLiteral("a Bcc: x@evil.example"),
         {}},
        // Several addresses, before "?" and in to fields, in that order; empty items skipped.
        {"mailto:a@example.jp,,b@example.jp,?to=c@example.jp%2Cd@example.jp&to=e@example.jp",
         {QStringLiteral("a@example.jp"), QStringLiteral("b@example.jp"), QStringLiteral("c@example.jp"),
          QStringLiteral("d@example.jp"), QStringLiteral("e@example.jp")},
         {}, {}},
        {"mailto:?to=taro@example.jp&subject=s", {taro}, QStringLiteral("s"), {}},
        {"mailto:", {}, {}, {}},
        {"mailto:taro@example.jp?cc=c1@example.jp,c2@example.jp&bcc=b@example.jp", {taro}, {}, {},
         {QStringLiteral("c1@example.jp"), QStringLiteral("c2@example.jp")}, {QStringLiteral("b@example.jp")}},
        // The first subject and body count; fields this screen has no use for are ignored, attachments above all.
        {"mailto:taro@example.jp?subject=one&subject=two&body=b1&body=b2", {taro}, QStringLiteral("one"),
         QStringLiteral("b1")},
        {"mailto:taro@example.jp?attach=/etc/passwd&from=x@evil.example&in-reply-to=%3Cid%3E&subject=s", {taro},
         QStringLiteral("s"), {}},
        {"mailto:taro@example.jp?%73ubject=escaped%20name&&", {taro}, QStringLiteral("escaped name"), {}},
        {"mailto:taro@example.jp?subject=kept#fragment", {taro}, QStringLiteral("kept"), {}},
        {"  mailto:taro@example.jp  ", {taro}, {}, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.link);
        const compose::MailtoParse parsed = parseMailto(QString::fromUtf8(c.link));
        ASSERT_TRUE(parsed.link.has_value()) << parsed.reason.toStdString();
        EXPECT_EQ(parsed.link->to, c.to);
        EXPECT_EQ(parsed.link->subject, c.subject);
        EXPECT_EQ(parsed.link->body, c.body);
        EXPECT_EQ(parsed.link->cc, c.cc);
        EXPECT_EQ(parsed.link->bcc, c.bcc);
    }
}

TEST(MailtoParse, RefusesWhatItCannotReadWithTheReason) {
    const struct {
        const char* link;
        const char* reason;  // a part of the reason
    } cases[] = {
        {"http://example.jp/", "mailto:"},
        {"mail:taro@example.jp", "mailto:"},
        {"mailto:taro@example.jp?subject=100%", "16進数"},
        {"mailto:taro@example.jp?subject=%zz", "16進数"},
        {"mailto:taro@example.jp?body=%4", "16進数"},
        {"mailto:taro@example.jp?subject=%E3%81", "UTF-8"},      // a character cut short
        {"mailto:taro@example.jp?subject=caf%E9", "UTF-8"},      // Latin-1
        {"mailto:%FF@example.jp", "UTF-8"},
        {"mailto:taro", "「taro」"},                              // no "@"
        {"mailto:taro%20yamada@example.jp", "メールアドレスではありません"},
        {"mailto:a@example.jp%0D%0ABcc:x@evil.example", "メールアドレスではありません"},
        {"mailto:a@example.jp?cc=not-an-address", "「not-an-address」"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const compose::MailtoParse parsed = parseMailto(QString::fromUtf8(c.link));
        EXPECT_FALSE(parsed.link.has_value());
        EXPECT_TRUE(parsed.reason.contains(QString::fromUtf8(c.reason))) << parsed.reason.toStdString();
    }
}

// The window opening a link, as a start with a link or a hand-over from a later start does.
class MailtoWindow : public FormTest {
protected:
    void SetUp() override {
        program.addAddress(QStringLiteral("山田"), QStringLiteral("yamada@example.jp"));
        showForm();
        screen = child<ComposeScreen>(form.get(), QStringLiteral("Frame3"));
        ASSERT_NE(screen, nullptr);
    }
    ComposeScreen* screen = nullptr;
};

TEST_F(MailtoWindow, ALinkOpensTheComposeScreenFilledIn) {
    form->openMailLink(QStringLiteral(
        "mailto:taro@example.jp,hanako@example.jp?subject=%E3%81%94%E6%8C%A8%E6%8B%B6&body=%E3%81%AF%E3%81%98%E3%82%81"
        "%E3%81%BE%E3%81%97%E3%81%A6%0D%0A%E5%A4%AA%E9%83%8E"));
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::Compose);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->ToText->text(), QStringLiteral("taro@example.jp, hanako@example.jp"));
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("ご挨拶"));
    EXPECT_EQ(screen->BodyText->toPlainText(), QStringLiteral("はじめまして\n太郎"));
    // As a click on the tab: the address list is filled.
    EXPECT_EQ(screen->Text12->text(), QStringLiteral("1"));
    EXPECT_TRUE(boxes.seen.isEmpty());
    // What 送信 would hand on.
    const services::ComposeFields fields = screen->fields();
    EXPECT_FALSE(fields.broadcast);
    EXPECT_EQ(fields.to, QStringLiteral("taro@example.jp, hanako@example.jp"));
}

TEST_F(MailtoWindow, ABroadcastIsSwitchedOffSoTheMailGoesToTheLinkOnly) {
    form->openMailLink(QStringLiteral("mailto:"));
    QTest::mouseClick(screen->Option2, Qt::LeftButton);
    ASSERT_TRUE(screen->fields().broadcast);
    form->openMailLink(QStringLiteral("mailto:taro@example.jp"));
    EXPECT_FALSE(screen->fields().broadcast);
    EXPECT_EQ(screen->fields().to, QStringLiteral("taro@example.jp"));
}

TEST_F(MailtoWindow, AMailBeingWrittenIsReplacedOnlyWhenTheUserSaysYes) {
    form->openMailLink(QStringLiteral("mailto:"));
    screen->SubjectText->setText(QStringLiteral("書きかけ"));
    screen->BodyText->setPlainText(QStringLiteral("本文"));

    boxes.answer(QMessageBox::No);
    form->openMailLink(QStringLiteral("mailto:taro@example.jp?subject=new"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, compose::ComposeStep::kReplaceDraft);
    EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("書きかけ"));
    EXPECT_EQ(screen->BodyText->toPlainText(), QStringLiteral("本文"));
    EXPECT_TRUE(screen->ToText->text().isEmpty());

    boxes.answer(QMessageBox::Yes);
    form->openMailLink(QStringLiteral("mailto:taro@example.jp?subject=new"));
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_EQ(screen->ToText->text(), QStringLiteral("taro@example.jp"));
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("new"));
    EXPECT_TRUE(screen->BodyText->toPlainText().isEmpty());
}

TEST_F(MailtoWindow, CcAndBccAreNamedInABoxAndPutNowhere) {
    form->openMailLink(
        QStringLiteral("mailto:taro@example.jp?cc=c@example.jp&bcc=secret@example.jp&subject=s"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("Cc: c@example.jp")));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("Bcc: secret@example.jp")));
    // A blind copy never lands where every recipient would see it.
    EXPECT_EQ(screen->ToText->text(), QStringLiteral("taro@example.jp"));
    EXPECT_FALSE(screen->BodyText->toPlainText().contains(QStringLiteral("secret")));
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("s"));
}

TEST_F(MailtoWindow, ALinkThatCannotBeReadIsRefusedAndChangesNothing) {
    form->openMailLink(QStringLiteral("mailto:taro@example.jp?subject=%E3%81"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.startsWith(QStringLiteral("メールのリンクを開けません。")));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("UTF-8")));
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::Main);
    EXPECT_TRUE(screen->ToText->text().isEmpty());
}

}  // namespace
