// The mail view's actions through a fake view, on a real program folder: the checks, what each action
// asks of the window, and the quick-save file byte for byte.
#include "browser/MailActions.h"
#include "store/Cp932.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using browser::MailActions;
using browser::ShownMail;

namespace {

QString screen(ui::ScreenState state) { return QStringLiteral("screen %1").arg(int(state)); }

struct FakeView : browser::MailActionsView {
    void message(const QString& text) override { said << text; }
    void warnNoSelection(const QString& text) override { said << QStringLiteral("warn:") + text; }
    bool confirm(const QString& text) override {
        said << QStringLiteral("ask:") + text;
        return yes;
    }
    void fileError(const store::StoreError& error) override { said << QStringLiteral("error:") + error.message(); }
    QString selectionMark() const override { return mark; }
    void setSelectionMark(const QString& text) override { mark = text; }
    QString countText() const override { return count; }
    int selectedRecord() const override { return selected; }
    ShownMail shown() const override { return mail; }
    void setBody(const QString& text) override { mail.body = text; }
    void clearView() override { mail = {}; }
    bool refillList() override {
        done << QStringLiteral("refill");
        return true;
    }
    void emptyList() override { done << QStringLiteral("empty list"); }
    void setPastCount(int box, const QString& text) override {
        done << QStringLiteral("past %1 %2").arg(box).arg(text);
    }
    void setNewCount(int box, const QString& text) override { done << QStringLiteral("new %1 %2").arg(box).arg(text); }
    QString clipboardRoundTrip(const QString& text) override {
        done << QStringLiteral("clipboard");
        return QStringLiteral("[") + text + QStringLiteral("]");
    }
    void setClipboard(const QString& text) override { clipboard = text; }
    QString copyField() const override { return copy; }
    void setMenusEnabled(bool enabled) override {
        done << (enabled ? QStringLiteral("menus on") : QStringLiteral("menus off"));
    }
    void showScreen(ui::ScreenState state) override { done << screen(state); }
    void fillReply(const QString& to, const QString& subject, const QString& body) override {
        reply = {to, subject, body};
    }
    void fillEnlarged(const ShownMail& m) override { enlarged = {m.subject, m.party, m.date, m.body}; }
    bool fillAddressBook() override {
        done << QStringLiteral("fill book");
        return true;
    }
    void setAddressBookEntry(const QString& address, const QString& name) override { book = {address, name}; }

    QStringList said, done, reply, enlarged, book;
    QString mark = QStringLiteral("1"), count = QStringLiteral("3"), clipboard = QStringLiteral("untouched"), copy;
    int selected = 1;
    bool yes = true;
    ShownMail mail{QStringLiteral("見積のご依頼"), QStringLiteral("山田 太郎 <yamada@example.jp>"),
                   QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"),
                   QStringLiteral("いつもお世話になります。\n二行目")};
};


QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Actions : public ::testing::Test {
protected:
    Actions() {
        EXPECT_TRUE(folder.ensureLayout().ok());
        state.CurrentBox = 10;
    }
    QString saved(const QString& name) const { return QDir(folder.quickSaveFolder()).filePath(name); }
    QStringList savedFiles() const {
        return QDir(folder.quickSaveFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    ui::ListState state;
    FakeView view;
    MailActions actions{folder, state, view};
};

TEST_F(Actions, EveryActionOnAMailChecksForAChosenMailAndAllButQuickSaveForAnEmptyList) {
    struct Case {
        const char* name;
        void (MailActions::*action)();
        bool checksCount;
    } cases[] = {{"reply", &MailActions::reply, true},
                 {"enlarge", &MailActions::enlarge, true},
                 {"register", &MailActions::registerSender, true},
                 {"quick save", &MailActions::quickSave, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView{};
        view.mark.clear();
        (actions.*c.action)();
        EXPECT_EQ(view.said, QStringList{MailActions::kNoSelection});
        EXPECT_TRUE(view.reply.isEmpty() && view.enlarged.isEmpty() && view.book.isEmpty());

        view = FakeView{};
        view.count = QStringLiteral("0");
        (actions.*c.action)();
        if (c.checksCount) {
            EXPECT_EQ(view.said, QStringList{MailActions::kNothingToSelect});
            EXPECT_EQ(view.mark, QStringLiteral("1"));
            EXPECT_TRUE(view.reply.isEmpty() && view.enlarged.isEmpty() && view.book.isEmpty());
            // Only the enlarged view turns the menus off before its checks.
            EXPECT_EQ(view.done.contains(QStringLiteral("menus off")), c.action == &MailActions::enlarge);
            EXPECT_EQ(view.done.filter(QStringLiteral("screen")), QStringList()) << "no screen changes";
        } else {
            EXPECT_TRUE(view.said.isEmpty()) << view.said.join(u'|').toStdString();
            EXPECT_TRUE(QFileInfo::exists(saved(QStringLiteral("見積のご依頼.txt"))));
        }
    }
    EXPECT_TRUE(savedFiles().size() == 1);
}

TEST_F(Actions, ReplyFillsTheReplyScreenAndHidesEverythingElse) {
    view.mail.subject = QStringLiteral("Re: 見積のご依頼");
    actions.reply();
    EXPECT_TRUE(view.said.isEmpty());
    // The sender text as shown, display name included; the prefix again; the body through the clipboard.
    EXPECT_EQ(view.reply,
              (QStringList{QStringLiteral("山田 太郎 <yamada@example.jp>"), QStringLiteral("Re: Re: 見積のご依頼"),
                           QStringLiteral("[いつもお世話になります。\n二行目]")}));
    EXPECT_EQ(view.done, (QStringList{"menus off", screen(ui::ScreenState::Reply), "clipboard"}));
    EXPECT_TRUE(view.mark.isEmpty());
    // A second reply needs another click on a mail.
    view.reply.clear();
    actions.reply();
    EXPECT_EQ(view.said, QStringList{MailActions::kNoSelection});
    EXPECT_TRUE(view.reply.isEmpty());
}

TEST_F(Actions, EnlargedViewShowsTheMailAndBackReturnsToTheMainScreen) {
    actions.enlarge();
    EXPECT_EQ(view.enlarged, (QStringList{view.mail.subject, view.mail.party, view.mail.date,
                                          QStringLiteral("[") + view.mail.body + QStringLiteral("]")}));
    EXPECT_EQ(view.mark, QStringLiteral("1"));  // the mail stays chosen
    EXPECT_EQ(view.done, (QStringList{"menus off", screen(ui::ScreenState::Enlarged), "clipboard"}));
    view.done.clear();
    actions.leaveEnlarged();
    EXPECT_EQ(view.done, (QStringList{"menus on", screen(ui::ScreenState::Main)}));
}

TEST_F(Actions, FontSizeStepsStayBetweenEightAndTwoHundred) {
    struct Case {
        const char* text;
        int direction;
        std::optional<int> next;
    } cases[] = {{"12", +1, 13},          {"12", -1, 11},   {"9", -1, 8},
                 {"8", -1, std::nullopt}, {"199", +1, 200}, {"200", +1, std::nullopt},
                 {"200", -1, 199},        {"8", +1, 9},     {"", +1, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(MailActions::nextFontSize(QString::fromLatin1(c.text), c.direction), c.next)
            << c.text << " " << c.direction;
}

TEST_F(Actions, RegisterSenderPutsTheBareAddressIntoTheAddressAndTheDisplayNameIntoTheName) {
    struct Case {
        QString sender, address, name;
    } cases[] = {
        {QStringLiteral("山田 太郎 <yamada@example.jp>"), QStringLiteral("yamada@example.jp"), QStringLiteral("山田 太郎")},
        {QStringLiteral("\"Suzuki, Ichiro\" <ichiro@example.jp>"), QStringLiteral("ichiro@example.jp"),
         QStringLiteral("Suzuki, Ichiro")},
        {QStringLiteral("\"O\\\"Brien\" < obrien@example.jp >"), QStringLiteral("obrien@example.jp"),
         QStringLiteral("O\"Brien")},
        {QStringLiteral("kimura@example.jp (木村 一郎)"), QStringLiteral("kimura@example.jp"), QStringLiteral("木村 一郎")},
        {QStringLiteral("plain@example.jp"), QStringLiteral("plain@example.jp"), QString()},
        {QStringLiteral("  spaced@example.jp  "), QStringLiteral("spaced@example.jp"), QString()},
        {QStringLiteral("<only@example.jp>"), QStringLiteral("only@example.jp"), QString()},
        {QStringLiteral("broken <no-end@example.jp"), QStringLiteral("broken <no-end@example.jp"), QString()},
    };
    for (const Case& c : cases) {
        view = FakeView{};
        view.mail.party = c.sender;
        actions.registerSender();
        EXPECT_EQ(view.book, (QStringList{c.address, c.name})) << c.sender.toStdString();
        EXPECT_TRUE(view.mark.isEmpty());
        EXPECT_TRUE(view.done.contains(QStringLiteral("fill book")));
        // The address book screen, then its list filled.
        EXPECT_EQ(view.done, (QStringList{screen(ui::ScreenState::AddressBook), "fill book"}));
        EXPECT_FALSE(view.done.contains(QStringLiteral("menus off")));
    }
}

TEST_F(Actions, CopyPutsTheCopyFieldOnTheClipboardWithoutAChosenMail) {
    view.mark.clear();
    view.copy = QStringLiteral("Sun, 13 Dec 2026");
    actions.copyField();
    EXPECT_EQ(view.clipboard, QStringLiteral("Sun, 13 Dec 2026"));
    view.copy.clear();
    actions.copyField();
    EXPECT_EQ(view.clipboard, QString());
    EXPECT_TRUE(view.said.isEmpty());
}

TEST_F(Actions, QuickSaveWritesShiftJisWithCrLfAndShowsTheSavedText) {
    view.mail = {QStringLiteral("abc"), QStringLiteral("差出人 <s@example.jp>"), QStringLiteral("2026/12/13"),
                 QStringLiteral("一行目\n二行目\r\n三行目")};
    ASSERT_TRUE(QDir(folder.quickSaveFolder()).removeRecursively());  // a missing folder is made
    actions.quickSave();
    EXPECT_TRUE(view.said.isEmpty()) << view.said.join(u'|').toStdString();
    const QByteArray expected =
        store::Cp932::encode(QStringLiteral("Subject:  abc\r\nFrom:  差出人 <s@example.jp>\r\nDate:  2026/12/13\r\n"
                                            "Body:  一行目\r\n二行目\r\n三行目\r\n"));
    EXPECT_EQ(fileBytes(saved(QStringLiteral("abc.txt"))), expected);
    EXPECT_TRUE(expected.contains("\x88\xea\x8d\x73\x96\xda"));  // 一行目 in Shift_JIS
    EXPECT_EQ(view.mail.body, QStringLiteral("Subject:  abc\nFrom:  差出人 <s@example.jp>\nDate:  2026/12/13\n"
                                             "Body:  一行目\n二行目\n三行目"));
    EXPECT_TRUE(view.mark.isEmpty());

    // Saving again asks first; No leaves the file and the mark goes.
    view.mark = QStringLiteral("1");
    view.mail.body = QStringLiteral("changed");
    view.yes = false;
    actions.quickSave();
    EXPECT_EQ(view.said, QStringList{QStringLiteral("ask:") + MailActions::kConfirmOverwrite});
    EXPECT_EQ(fileBytes(saved(QStringLiteral("abc.txt"))), expected);
    EXPECT_TRUE(view.mark.isEmpty());
    EXPECT_EQ(view.mail.body, QStringLiteral("changed"));

    // Yes rewrites it.
    view.mark = QStringLiteral("1");
    view.yes = true;
    actions.quickSave();
    EXPECT_EQ(fileBytes(saved(QStringLiteral("abc.txt"))),
              store::Cp932::encode(QStringLiteral(
                  "Subject:  abc\r\nFrom:  差出人 <s@example.jp>\r\nDate:  2026/12/13\r\nBody:  changed\r\n")));
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("abc.txt")});
}

TEST_F(Actions, QuickSaveNamesStayInsideTheQuickSaveFolder) {
    const QString longSubject = QString(300, u'あ');
    struct Case {
        QString subject, name;
        bool asks;  // the name is taken already
    } cases[] = {
        {QStringLiteral("../x"), QStringLiteral("___x.txt"), false},
        {QStringLiteral("a/b"), QStringLiteral("a_b.txt"), false},
        {QStringLiteral("a\\b"), QStringLiteral("a_b.txt"), true},
        {QStringLiteral("*"), QStringLiteral("*.txt"), false},
        {QString(), QStringLiteral("(無題).txt"), false},
        {QStringLiteral(".."), QStringLiteral("__.txt"), false},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden.txt"), false},
        {QStringLiteral("tab\there\x01"), QStringLiteral("tab_here_.txt"), false},
        {QStringLiteral("a.b."), QStringLiteral("a.b..txt"), false},
        {longSubject, QString(83, u'あ') + QStringLiteral(".txt"), false},  // 249 + 4 bytes of UTF-8
    };
    // Something already in the folder that a pattern "*" would match: no overwrite question for "*.txt".
    QFile other(saved(QStringLiteral("existing.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        EXPECT_EQ(MailActions::quickSaveName(c.subject), c.name);
        view = FakeView{};
        view.mail.subject = c.subject;
        view.mail.body = c.subject;
        actions.quickSave();
        EXPECT_EQ(view.said,
                  c.asks ? QStringList{QStringLiteral("ask:") + MailActions::kConfirmOverwrite} : QStringList{});
        const QString path = saved(c.name);
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_TRUE(fileBytes(path).startsWith("Subject:  "));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.quickSaveFolder()).absoluteFilePath());
        EXPECT_LE(c.name.toUtf8().size(), 255);
    }
    // Nothing was written beside the quick-save folder.
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::Files), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.root()).filePath(QStringLiteral("x.txt"))));
    // Two names collide ("a/b" and "a\b"): that one file was asked about, nothing else.
    EXPECT_EQ(savedFiles().size(), 10);
}

TEST_F(Actions, CharactersShiftJisCannotHoldAreWrittenAsADotAndTheUserIsToldOnce) {
    view.mail = {QStringLiteral("韓国語"), QStringLiteral("s@example.jp"), QStringLiteral("d"),
                 QStringLiteral("안녕 🐟 ①")};
    actions.quickSave();
    EXPECT_EQ(view.said, QStringList{MailActions::kCharactersReplaced});
    const QByteArray bytes = fileBytes(saved(QStringLiteral("韓国語.txt")));
    EXPECT_TRUE(bytes.endsWith(store::Cp932::encode(QStringLiteral("Body:  ・・ ・ ①\r\n"))))
        << bytes.toHex().toStdString();
}

TEST_F(Actions, AQuickSaveThatCannotWriteSaysSoAndKeepsTheMailChosen) {
    // A folder where the file should go: the write fails, nothing else changes.
    ASSERT_TRUE(QDir().mkpath(saved(QStringLiteral("abc.txt"))));
    view.mail.subject = QStringLiteral("abc");
    const QString body = view.mail.body;
    actions.quickSave();
    ASSERT_EQ(view.said.size(), 2);
    EXPECT_EQ(view.said[0], QStringLiteral("ask:") + MailActions::kConfirmOverwrite);
    EXPECT_TRUE(view.said[1].startsWith(QStringLiteral("error:"))) << view.said[1].toStdString();
    EXPECT_EQ(view.mail.body, body);
    EXPECT_EQ(view.mark, QStringLiteral("1"));
}

TEST_F(Actions, DeletesAndMailActionsDoNothingWhileRefusing) {
    actions.setRefusing(true);
    actions.OneDelete();
    actions.AllDelete();
    actions.reply();
    actions.quickSave();
    actions.enlarge();
    actions.registerSender();
    EXPECT_TRUE(view.said.isEmpty());
    EXPECT_TRUE(view.done.isEmpty());
    EXPECT_EQ(view.mark, QStringLiteral("1"));
    EXPECT_TRUE(savedFiles().isEmpty());
}

}  // namespace
