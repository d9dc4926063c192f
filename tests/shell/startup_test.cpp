/*
 * Checks how MainForm comes up on a program folder. An empty folder gets its ten mailbox files and
 * its master file, and the server dialog opens once the window is exposed. A seeded folder has its
 * counters, tab captions, sort addresses, card fields and restored texts read back. The tests also
 * cover the screens' first visibility and geometry, a message for a folder that cannot be made or
 * a companion file left behind, and the one-window lock from claimProgramFolder. Most tests create
 * their MessageBoxAnswerer before the form, so boxes raised while the form is built are caught and
 * counted.
 */
#include "ShellTestSupport.h"

#include "shell/MainForm.h"
#include "shell/OptionForm.h"
#include "shell/SingleWindow.h"
#include "shell/TabStrip.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The strip's indices start at 1, so position i of the returned list holds tab i+1's caption, and
// the list has count() entries.
QStringList tabCaptions(MainForm& form) {
    QStringList captions;
    TabStrip* tabs = tabStrip(&form);
    for (int t = 1; t <= tabs->count(); ++t) captions.append(tabs->tabText(t));
    return captions;
}

}  // namespace

TEST(StartUp, OnAnEmptyFolderCreatesTheFilesAndAsksForTheServer) {
    TempProgram program;
    MessageBoxAnswerer boxes;
    FakeMailService mail;
    MainForm form(program.folder(), &mail);

    // Text19 is indexed from 0, so box k's counter is Text19(k-1); every freshly created mailbox
    // is empty and reads "0".
    for (int k = 1; k <= 10; ++k) {
        const QFileInfo box(program.folder().mailboxPath(k));
        EXPECT_TRUE(box.exists()) << k;
        EXPECT_EQ(box.size(), 0) << k;
        EXPECT_EQ(lineEdit(&form, indexed("Text19", k - 1))->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(QFileInfo::exists(program.folder().master().path()));
    // The initial registry: ten entries, only the last one named.
    const QStringList registry = rows(&form, QStringLiteral("List2"));
    // A fresh registry has ten rows, and the tenth, at row index 9, is selected; RowRecords maps
    // those rows one to one onto records 1 to 10.
    ASSERT_EQ(registry.size(), 10);
    EXPECT_EQ(registry[9].trimmed(), QStringLiteral("その他"));
    EXPECT_EQ(currentRow(&form, "List2"), 9);
    EXPECT_EQ(form.state().RowRecords, (QList<qint16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // There are seventeen captions: six screen tabs, then tabs 7 to 15 standing for unnamed
    // registry entries as sixteen blanks each, then "着信 その他" and "送信履歴".
    const QStringList expected = {QStringLiteral("メイン画面"),
                                  QStringLiteral("新規作成"),
                                  QStringLiteral("受信"),
                                  QStringLiteral("アドレス帳"),
                                  QStringLiteral("Spam/迷惑撃退"),
                                  QStringLiteral("設定（ID・PASS・サーバー)"),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QString(16, u' '),
                                  QStringLiteral("着信 その他"),
                                  QStringLiteral("送信履歴")};
    EXPECT_EQ(tabCaptions(form), expected);
    // Index 1 is the main screen tab, the first caption above.
    EXPECT_EQ(tabStrip(&form)->selectedIndex(), 1);

    // The menus start as tab 1 leaves them.
    for (const char* menu : {"mFile", "msetti", "medit", "mhp"})
        EXPECT_FALSE(form.findChild<QMenu*>(QString::fromLatin1(menu))->menuAction()->isEnabled()) << menu;

    // The server dialog opens only once the window is on screen, centred over it.
    EXPECT_EQ(form.optionForm(), nullptr);
    // Before show() the dialog does not exist; QTRY_VERIFY polls the event loop because the dialog
    // is opened only after the window is exposed.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.optionForm() != nullptr && form.optionForm()->isVisible());
    EXPECT_FALSE(form.optionForm()->isModal());
    EXPECT_TRUE(form.frameGeometry().contains(form.optionForm()->frameGeometry().center()));
    // The mail service is started exactly once over the construction and the first show.
    EXPECT_EQ(mail.starts, 1);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();

    // Without "iniIdPass2.ini" the restored boxes are empty.
    EXPECT_EQ(lineEdit(&form, "Text16")->text(), QString());
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Text17"))->text(), QString());
    // Combo1 is filled with eight greeting lines; the first and the last are checked.
    auto* greetings = child<QComboBox>(&form, "Combo1");
    EXPECT_EQ(greetings->count(), 8);
    EXPECT_EQ(greetings->itemText(0), QStringLiteral("御社益々ご清祥の事とお慶び申し上げます。"));
    EXPECT_EQ(greetings->itemText(7), QStringLiteral("こんにちわ。お変わりなく、お元気ですか？"));
}

// Every file is seeded before the form is built, so the constructor reads a full server ini, two
// mailboxes, four registry entries, two master records and the restore ini.
TEST(StartUp, OnASeededFolderShowsCountersCaptionsSlotsAndRestoredTexts) {
    TempProgram program;
    // The last argument becomes ApopFlag, which is read back below as 1.
    program.writeServerIni(QStringLiteral("pop.example.jp"), QStringLiteral("smtp.example.jp"),
                           QStringLiteral("taro@example.jp"), 1);
    for (int i = 0; i < 3; ++i)
        program.addMail(2, QStringLiteral("件名%1").arg(i), QStringLiteral("a@b"), QStringLiteral("date"),
                        QStringLiteral("body"));
    program.addMail(10, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("w"));
    // 20 characters: the tab shows the first 16.
    program.setRegistry(1, QStringLiteral("株式会社ヤフーオークション事務局お問合せ"),
                        QStringLiteral("  info@yahoo.example  "));
    program.setRegistry(8, QStringLiteral("ベクター"), QStringLiteral("<news@vector.example>"));
    program.setRegistry(9, QStringLiteral("ASCII"), QStringLiteral("ascii@example.jp"));
    {
        // Record 10 fills the card; its address is replaced by the restored NAME7.
        store::Record r(store::kSorterEntry);
        r.setText(store::fields::Name, QStringLiteral("その他"));
        r.setText(store::fields::PersonName, QStringLiteral("山田太郎"));
        r.setText(store::fields::Street, QStringLiteral("1-2-3"));
        r.setText(store::fields::Address, QStringLiteral("card@example.jp"));
        r.setText(store::fields::Memo, QStringLiteral("一行目//二行目"));
        ASSERT_TRUE(program.folder().registry().write(10, r).ok());
    }
    {
        store::Record m(store::kSorterEntry);
        m.setText(store::fields::PersonName, QStringLiteral("担当者"));
        ASSERT_TRUE(program.folder().master().append(m).ok());
        ASSERT_TRUE(program.folder().master().append(m).ok());
    }
    program.writeRestoreIni(QStringLiteral("作成の説明"), QStringLiteral("拡大本文"),
                            QStringLiteral("restored@example.jp"), QStringLiteral("九"));

    MessageBoxAnswerer boxes;
    FakeMailService mail;
    MainForm form(program.folder(), &mail);

    // With a server ini present, no server dialog is created.
    EXPECT_EQ(form.optionForm(), nullptr);
    EXPECT_EQ(form.settings().server.Pop3Server, QStringLiteral("pop.example.jp"));
    EXPECT_EQ(form.settings().server.ApopFlag, 1);
    const QStringList past = [&] {
        QStringList t;
        for (int i = 0; i < 10; ++i) t.append(lineEdit(&form, indexed("Text19", i))->text());
        return t;
    }();
    // Box 2 got three mails and box 10 got one, so counter index 1 reads "3" and index 9 reads
    // "1".
    EXPECT_EQ(past, (QStringList{"0", "3", "0", "0", "0", "0", "0", "0", "0", "1"}));

    TabStrip* tabs = tabStrip(&form);
    // Tab 7 is registry entry 1, and its twenty-character name is cut to sixteen. Tab 14 is entry
    // 8, four characters plus twelve blanks, and tab 15 is entry 9, five characters plus eleven.
    EXPECT_EQ(tabs->tabText(7), QStringLiteral("株式会社ヤフーオークション事務局"));
    EXPECT_EQ(tabs->tabText(14), QStringLiteral("ベクター") + QString(12, u' '));
    EXPECT_EQ(tabs->tabText(15), QStringLiteral("ASCII") + QString(11, u' '));
    EXPECT_EQ(tabs->tabText(8), QString(16, u' '));  // an empty name is stored as blanks

    const receive::ReceiveScreen& screen = form.receiveScreen();
    // Blanks around entry 1's address are trimmed, while entry 8's angle brackets are kept as
    // stored; entry 2 has no address, so its sort address is empty.
    EXPECT_EQ(screen.sortAddress(1), QStringLiteral("info@yahoo.example"));
    EXPECT_EQ(screen.sortAddress(8), QStringLiteral("<news@vector.example>"));
    EXPECT_EQ(screen.sortAddress(9), QStringLiteral("ascii@example.jp"));
    EXPECT_EQ(child<QLineEdit>(&form, QStringLiteral("Text39"))->text(), QStringLiteral("ascii@example.jp"));
    EXPECT_EQ(screen.sortAddress(2), QString());

    // List2 shows the names untrimmed: 50 characters, padded.
    const QStringList registry = rows(&form, QStringLiteral("List2"));
    ASSERT_EQ(registry.size(), 10);
    // Row index 7 is registry entry 8, padded to 50 characters: four characters plus 42 blanks.
    EXPECT_EQ(registry[7], QStringLiteral("ベクター") + QString(42, u' '));
    EXPECT_EQ(currentRow(&form, "List2"), 9);

    // The card shows record 10, the selected row. The "//" in its memo turns into a line break in
    // txtMemo.
    EXPECT_EQ(lineEdit(&form, "Text38")->text(), QStringLiteral("その他"));
    EXPECT_EQ(lineEdit(&form, indexed("Text57", 1))->text(), QStringLiteral("山田太郎"));
    EXPECT_EQ(lineEdit(&form, indexed("Text57", 9))->text(), QStringLiteral("1-2-3"));
    EXPECT_EQ(plainText(&form, "txtMemo")->toPlainText(), QStringLiteral("一行目\n二行目"));
    // Text16, Text14 and Text17 take the restore ini's values, and Text16 shows the restored
    // address instead of the card's.
    EXPECT_EQ(lineEdit(&form, "Text16")->text(), QStringLiteral("restored@example.jp"));
    EXPECT_EQ(plainText(&form, "Text14")->toPlainText(), QStringLiteral("作成の説明"));
    EXPECT_EQ(child<QLineEdit>(&form, QStringLiteral("Text17"))->text(), QStringLiteral("九"));

    // The two records appended to the master give two List1 rows and a count of "2" in Text1.
    EXPECT_EQ(rows(&form, QStringLiteral("List1")).size(), 2);
    EXPECT_EQ(child<QLineEdit>(&form, QStringLiteral("Text1"))->text(), QStringLiteral("2"));
    EXPECT_TRUE(boxes.seen.isEmpty());
}

// The form is built with no mail service passed.
TEST(StartUp, ScreensAndControlsStartInTheirStates) {
    TempProgram program;
    program.writeServerIni(QStringLiteral("pop.example.jp"));
    MainForm form(program.folder());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Of the screens only Frame5 is visible at start; every control in the list below must be
    // hidden.
    EXPECT_TRUE(child<QWidget>(&form, "Frame5")->isVisible());
    for (const char* hidden : {"Frame1(0)", "Frame2", "Frame3", "Frame6", "Frame8", "Frame9", "Text45", "Text18",
                               "Text5", "List4", "Text3", "Text48", "Text30"})
        EXPECT_FALSE(child<QWidget>(&form, QString::fromLatin1(hidden))->isVisible()) << hidden;
    EXPECT_FALSE(button(&form, "Command20")->isEnabled());
    EXPECT_TRUE(button(&form, "Command19")->isEnabled());
    EXPECT_TRUE(label(&form, "Label17")->isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(form.size(), QSize(753, 620));  // 11300 × 9300 twips
    // The screens start 1200 twips under the top of the client area.
    EXPECT_EQ(child<QWidget>(&form, "Frame5")->geometry(), QRect(0, 80, 747, 493));
}

// A plain file named "file" sits where a folder is needed, so root/file/program cannot be created.
TEST(StartUp, AFolderThatCannotBeMadeIsReportedWithItsReason) {
    TempProgram program;
    QFile blocker(program.root() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MessageBoxAnswerer boxes;
    MainForm form(store::ProgramFolder(program.root() + QStringLiteral("/file/program")));
    // One message names the folder and the reason; the reads that fail for the same reason add none.
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("理由: "))) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(boxes.seen[0].text.contains(program.root() + QStringLiteral("/file/program")))
        << boxes.seen[0].text.toStdString();
}

// Box 3 is filled with three mails before its files are damaged.
TEST(StartUp, ACompanionHoldingTheOnlyFullCopyIsKeptAndSaidOnce) {
    TempProgram program;
    for (int i = 1; i <= 3; ++i)
        program.addMail(3, QStringLiteral("件名%1").arg(i), QStringLiteral("f"), QStringLiteral("d"),
                        QStringLiteral("本文"));
    // An interrupted rewrite that left the full copy in the companion and a shortened data file.
    const store::RecordFile box = program.folder().mailbox(3);
    // The full data file is copied to the companion and the data file is then cut short, so the
    // companion is the only complete copy.
    ASSERT_TRUE(QFile::copy(box.path(), box.companionPath()));
    ASSERT_TRUE(QFile::resize(box.path(), 32284));

    MessageBoxAnswerer boxes;
    MainForm form(program.folder());
    // Exactly one box names vbmdata3.data. Box 3's counter reads "3", so all three records are
    // back, and the companion is gone afterwards.
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("vbmdata3.data"))) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(lineEdit(&form, "Text19(2)")->text(), QStringLiteral("3"));
    EXPECT_FALSE(QFileInfo::exists(box.companionPath()));
}

// The folder layout is created first, so the lock is taken on a folder that exists.
TEST(StartUp, OnlyOneWindowRunsPerProgramFolder) {
    TempProgram program;
    ASSERT_TRUE(program.folder().ensureLayout().ok());
    MessageBoxAnswerer boxes;
    const auto first = shell::claimProgramFolder(program.folder());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(boxes.seen.isEmpty());

    // A second window on the same folder is refused and says why; once the first is gone, it may start.
    EXPECT_EQ(shell::claimProgramFolder(program.folder()), nullptr);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("既に起動しています"))) << boxes.seen[0].text.toStdString();
    // Once the first claim is released, the folder can be claimed again, and this time no message
    // is raised.
    first->release();
    EXPECT_NE(shell::claimProgramFolder(program.folder()), nullptr);
}
