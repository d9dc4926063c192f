// The spam keyword editor's rules through a fake view, on a real keyword file.
#include "registries/SpamEditor.h"
#include "store/Cp932.h"
#include "store/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using registries::SpamEditor;

namespace {

// Messages, warnings, questions and errors all go to `said`; only questions carry the "ask:" tag,
// and confirm answers with `yes`.
struct FakeSpamView : registries::SpamView {
    void message(const QString& text) override { said.append(text); }
    void warnNoSelection(const QString& text) override { said.append(QStringLiteral("warn:") + text); }
    bool confirm(const QString& text) override {
        said.append(QStringLiteral("ask:") + text);
        return yes;
    }
    QString typedKeyword() const override { return typed; }
    // Adding clears the box through this call, so an empty `typed` after add shows the box was
    // emptied.
    void clearTypedKeyword() override { typed.clear(); }
    void refillList() override { ++refills; }
    void fileError(const store::StoreError& error) override { said.append(QStringLiteral("error:") + error.message()); }
    QStringList said;
    QString typed;
    int refills = 0;
    bool yes = true;
};

class Keywords : public ::testing::Test {
protected:
    // The raw keyword of each record in file order, with its padding kept.
    QStringList stored() const {
        QStringList out;
        auto all = folder.spamKeywords().readAll();
        EXPECT_TRUE(all.ok());
        for (const store::Record& r : all.value()) out.append(r.rawText(store::fields::Keyword));
        return out;
    }
    void add(const QString& keyword) {
        view.typed = keyword;
        editor.add();
    }
    // The keyword as stored: padded with spaces to its 200 bytes.
    static QString padded(const QString& k) { return k + QString(200 - store::Cp932::encode(k).size(), u' '); }

    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    FakeSpamView view;
    // The folder is built on the directory and the editor on the folder and view, in declaration
    // order.
    SpamEditor editor{folder.spamKeywords(), view};
};

TEST_F(Keywords, AddingToAnAbsentFileWritesRecordOneAndEmptiesTheBox) {
    ASSERT_TRUE(folder.ensureLayout().ok());
    // The layout is made and then the keyword file removed, so add has to create the file.
    QFile::remove(folder.spamKeywords().path());
    add(QStringLiteral(" 未承諾広告 "));
    EXPECT_EQ(stored(), QStringList{padded(QStringLiteral(" 未承諾広告 "))});  // as typed, spaces and all
    EXPECT_EQ(view.refills, 1);
    EXPECT_TRUE(view.typed.isEmpty());
    EXPECT_TRUE(view.said.isEmpty());
    const store::Record r = *folder.spamKeywords().read(1).value();
    EXPECT_EQ(r.flag(), 1);
    // A keyword record starts with CR LF, where a registry record ends with it.
    EXPECT_EQ(r.bytes().left(2), QByteArray("\r\n"));
}

TEST_F(Keywords, EmptyAndSpaceOnlyKeywordsAreRefusedAndTheBoxKept) {
    ASSERT_TRUE(folder.ensureLayout().ok());
    // The empty string, one space and 200 spaces are each refused with kNoKeyword. The box is
    // kept, no refill is made and nothing is written.
    for (const QString& typed : {QString(), QStringLiteral(" "), QString(200, u' ')}) {
        view = FakeSpamView{};
        add(typed);
        EXPECT_EQ(view.said, QStringList{SpamEditor::kNoKeyword});
        EXPECT_EQ(view.refills, 0);
        EXPECT_EQ(view.typed, typed);
    }
    EXPECT_TRUE(stored().isEmpty());
    // An ideographic space is a character of its own, not a blank.
    add(QStringLiteral("\u3000"));
    // An ideographic space is stored as a keyword.
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(Keywords, TwoHundredSingleByteCharactersAndDuplicates) {
    ASSERT_TRUE(folder.ensureLayout().ok());
    // 200 single-byte characters fill the keyword's 200 bytes exactly, so it is stored with no
    // padding.
    const QString full = QString(199, u'x') + u'y';
    add(full);
    add(QStringLiteral("同じ"));
    add(QStringLiteral("同じ"));
    EXPECT_EQ(stored(), (QStringList{full, padded(QStringLiteral("同じ")), padded(QStringLiteral("同じ"))}));
    view.said.clear();
    // Row 1 is the second record, the first "同じ": one of the two duplicates goes and the other
    // stays.
    editor.remove(1);
    EXPECT_EQ(view.said, QStringList{QStringLiteral("ask:") + SpamEditor::kDeleteQuestion});
    EXPECT_EQ(stored(), (QStringList{full, padded(QStringLiteral("同じ"))}));
}

TEST_F(Keywords, DeletingAsksAndOnlyYesChangesTheFile) {
    ASSERT_TRUE(folder.ensureLayout().ok());
    for (const char* k : {"one", "two", "three"}) add(QString::fromLatin1(k));
    QFile f(folder.spamKeywords().path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    view.yes = false;
    // The three adds each refilled the list, so the count is reset before the refused delete.
    view.refills = 0;
    editor.remove(1);
    EXPECT_EQ(view.refills, 1);  // refilled all the same
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    view.yes = true;
    editor.remove(1);
    EXPECT_EQ(stored(), (QStringList{padded(QStringLiteral("one")), padded(QStringLiteral("three"))}));
    editor.remove(0);
    editor.remove(0);
    EXPECT_TRUE(stored().isEmpty());
    // Once the last record is removed the file is left at zero bytes.
    EXPECT_EQ(QFile(folder.spamKeywords().path()).size(), 0);

    view.said.clear();
    editor.remove(-1);
    // With no row selected, the expected text carries no "warn:" tag, so remove reports it through
    // message.
    EXPECT_EQ(view.said, QStringList{SpamEditor::kNoSelection});
}

}  // namespace
