// The registry editor's rules, driven through a fake view: what is loaded, warned, written and asked.
#include "registries/RegistryEditor.h"
#include "store/Cp932.h"
#include "store/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using registries::RegistryEditor;
using store::SorterCard;

namespace {

// A file that cannot be opened reads as an empty array, so a before-and-after comparison of a
// missing file sees two equal empties rather than failing.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every text the editor sends lands in `said`, tagged by the call that carried it ("warn:",
// "confirm:", "ask:", "error:", plain messages untagged). A test can then check the whole sequence
// and its order with one comparison.
struct FakeRegistryView : registries::RegistryView {
    void message(const QString& text) override { said.append(text); }
    void warnNoSelection(const QString& text) override { said.append(QStringLiteral("warn:") + text); }
    // Refuses every confirmation, so any path that needs a yes from this call would stop there.
    bool confirm(const QString& text) override {
        said.append(QStringLiteral("confirm:") + text);
        return false;
    }
    bool askToGoOn(const QString& text) override {
        said.append(QStringLiteral("ask:") + text);
        return goOn;
    }
    // Keeps the last card shown and counts the calls, so a test can tell "nothing shown" from "an
    // empty card shown".
    void showCard(const SorterCard& c) override {
        shown = c;
        ++shows;
    }
    // What the editor reads as the user's input when it stores a card; tests set `typed` before
    // calling storeCard.
    SorterCard card() const override { return typed; }
    void refillList() override { ++refills; }
    void setSortAddress9(const QString& address) override { address9 = address; }
    void endProgram() override { ++ends; }
    void fileError(const store::StoreError& error) override { said.append(QStringLiteral("error:") + error.message()); }

    QStringList said;
    SorterCard shown, typed;
    int shows = 0, refills = 0, ends = 0;
    bool goOn = true;
    // The starting text differs from any address the editor could set, so a test that expects an
    // empty address still proves setSortAddress9 was called.
    QString address9 = QStringLiteral("untouched");
};

class Editor : public ::testing::Test {
protected:
    // Writes records 1 to 10 with spaces around the name and address and "//" inside the memo.
    // This lets loading show both the trimming and the turn of "//" into a line break. Record k is
    // shown as list row k - 1.
    Editor() {
        EXPECT_TRUE(folder.ensureLayout().ok());
        for (int k = 1; k <= 10; ++k) {
            store::Record r(store::kSorterEntry);
            r.setText(store::fields::Name, QStringLiteral("  名前%1  ").arg(k));
            r.setText(store::fields::Address, QStringLiteral(" a%1@example.jp ").arg(k));
            r.setText(store::fields::Memo, QStringLiteral("一行目//二行目"));
            EXPECT_TRUE(registry().write(k, r).ok());
        }
    }
    store::RecordFile registry() const { return folder.registry(); }
    // Dereferences the read without checking it, so it is only used on records the constructor
    // wrote.
    QByteArray bytes(int k) const { return registry().read(k).value()->bytes(); }
    // Every card field is present but empty before name, address and a fixed street are set, so
    // fields the test does not name are stored as empty strings.
    SorterCard typedCard(const QString& name, const QString& address, const QString& memo = QString()) const {
        SorterCard c;
        for (store::FieldName f : SorterCard::cardFields()) c.fields.emplace_back(f, QString());
        c.setText(store::fields::Name, name);
        c.setText(store::fields::Address, address);
        c.setText(store::fields::Street, QStringLiteral("1-2-3"));
        c.memo = memo;
        return c;
    }

    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    FakeRegistryView view;
    // Members start in declaration order: the temporary directory exists before the folder takes
    // its path, and the view exists before the editor binds to it.
    RegistryEditor editor{folder.registry(), view};
};

TEST_F(Editor, SelectingARowLoadsItsRecordTrimmedWithTheMemoOnLines) {
    struct Case {
        int row;
        QStringList said;
        QString name;  // empty: nothing shown
    } cases[] = {
        {2, {}, QStringLiteral("名前3")},
        {0, {}, QStringLiteral("名前1")},
        {9, {RegistryEditor::kOtherMessage}, QStringLiteral("名前10")},  // the message, then still loaded
        {-1, {QStringLiteral("warn:") + RegistryEditor::kNoSelection}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh view for each case, so `said` and `shows` count only this one select.
        view = FakeRegistryView{};
        editor.select(c.row);
        EXPECT_EQ(view.said, c.said);
        EXPECT_EQ(view.shows, c.name.isEmpty() ? 0 : 1);
        if (c.name.isEmpty()) continue;
        EXPECT_EQ(view.shown.text(store::fields::Name), c.name);
        EXPECT_EQ(view.shown.text(store::fields::Address), QStringLiteral("a%1@example.jp").arg(c.row + 1));
        EXPECT_EQ(view.shown.memo, QStringLiteral("一行目\n二行目"));
    }
}

TEST_F(Editor, StoringRewritesOnlyTheSelectedRecordAndAsksToGoOn) {
    const QByteArray before2 = bytes(2), before4 = bytes(4);
    view.typed = typedCard(QStringLiteral("取引先"), QStringLiteral(" boss@example.jp "), QStringLiteral("上\n下"));
    editor.storeCard(2);
    // Storing rewrites a record in place: the count stays 10 and nothing is appended.
    EXPECT_EQ(registry().wholeCount(), 10);
    EXPECT_EQ(bytes(2), before2);
    EXPECT_EQ(bytes(4), before4);
    const store::Record r3 = *registry().read(3).value();
    // Three double-byte characters (6 bytes) and 44 spaces: the name is padded with spaces up to a
    // byte width, not a character count.
    EXPECT_EQ(r3.text(store::fields::Name), QStringLiteral("取引先") + QString(44, u' '));
    // Stored as typed, surrounding spaces and all.
    EXPECT_TRUE(r3.text(store::fields::Address).startsWith(QStringLiteral(" boss@example.jp ")));
    // A line break in the memo is stored as "//", the form the constructor's records use.
    EXPECT_TRUE(r3.text(store::fields::Memo).startsWith(QStringLiteral("上//下")));
    EXPECT_EQ(r3.text(store::fields::Street).trimmed(), QStringLiteral("1-2-3"));
    EXPECT_EQ(r3.flag(), 1);
    EXPECT_EQ(r3.bytes().right(2), QByteArray("\r\n"));
    EXPECT_EQ(view.refills, 1);
    // Record 9's address is read again (trimmed) whatever record was stored.
    EXPECT_EQ(view.address9, QStringLiteral("a9@example.jp"));
    // Name and address are both present, so no warning comes before the restart question.
    EXPECT_EQ(view.said, QStringList{QStringLiteral("ask:") + RegistryEditor::kRestartQuestion});
    // The fake answers yes to going on, so the program is not ended.
    EXPECT_EQ(view.ends, 0);

    // Loading it again gives back what was typed, trimmed.
    editor.select(2);
    EXPECT_EQ(view.shown.text(store::fields::Address), QStringLiteral("boss@example.jp"));
    EXPECT_EQ(view.shown.memo, QStringLiteral("上\n下"));
}

// The address warning always comes before the name warning, and the record is written and the
// restart question asked even when both warn.
TEST_F(Editor, EmptyNameOrAddressWarnsButStillWrites) {
    struct Case {
        QString name, address;
        QStringList warnings;
    } cases[] = {
        {QStringLiteral("名"), QString(), {RegistryEditor::kNoAddress}},
        {QString(), QStringLiteral("x@example.jp"), {RegistryEditor::kNoName}},
        {QString(), QString(), {RegistryEditor::kNoAddress, RegistryEditor::kNoName}},
    };
    for (const Case& c : cases) {
        view = FakeRegistryView{};
        view.typed = typedCard(c.name, c.address);
        // Row 8 is record 9, the record whose address feeds setSortAddress9, so that address is
        // checked against what was typed.
        editor.storeCard(8);
        QStringList expected = c.warnings;
        expected.append(QStringLiteral("ask:") + RegistryEditor::kRestartQuestion);
        EXPECT_EQ(view.said, expected);
        const store::Record r9 = *registry().read(9).value();
        EXPECT_EQ(r9.text(store::fields::Address).trimmed(), c.address);
        EXPECT_EQ(r9.text(store::fields::Name).trimmed(), c.name);
        EXPECT_EQ(view.address9, c.address);  // record 9 takes effect at once
    }
}

TEST_F(Editor, AnsweringNoEndsTheProgramAfterTheRecordIsWritten) {
    view.typed = typedCard(QStringLiteral("終わり"), QStringLiteral("end@example.jp"));
    view.goOn = false;
    // The view answers no to going on; endProgram is called once, and the record read back shows
    // the write came first.
    editor.storeCard(0);
    EXPECT_EQ(view.ends, 1);
    EXPECT_EQ(registry().read(1).value()->text(store::fields::Name).trimmed(), QStringLiteral("終わり"));
}

TEST_F(Editor, NoSelectionWritesNothingAndClearEmptiesTheCard) {
    const QByteArray before = fileBytes(registry().path());
    view.typed = typedCard(QStringLiteral("名"), QStringLiteral("x@example.jp"));
    // A row of -1 means nothing is selected: only the warning is given, with no refill and no
    // change to the file's bytes.
    editor.storeCard(-1);
    EXPECT_EQ(view.said, QStringList{QStringLiteral("warn:") + RegistryEditor::kNoSelection});
    EXPECT_EQ(view.refills, 0);
    EXPECT_EQ(fileBytes(registry().path()), before);

    // Clearing shows a card with every card field present and empty and an empty memo, and it
    // writes nothing.
    editor.clearCard();
    EXPECT_EQ(view.shown.fields.size(), SorterCard::cardFields().size());
    for (const auto& [f, value] : view.shown.fields) EXPECT_TRUE(value.isEmpty()) << f.name();
    EXPECT_TRUE(view.shown.memo.isEmpty());
    EXPECT_EQ(fileBytes(registry().path()), before);
}

// Each cut must stay within the byte limit and be a prefix of the text. A character that would
// cross the limit is dropped whole.
TEST(RegistryRecords, MemoIsCutAtFiveHundredBytesWithoutSplittingACharacter) {
    struct Case {
        QString text;
        int keptChars;
    } cases[] = {
        {QString(500, u'a'), 500},
        {QString(501, u'a'), 500},
        {QString(250, QChar(0x3042)), 250},  // あ: two bytes each
        {QString(251, QChar(0x3042)), 250},
        {QString(1, u'a') + QString(250, QChar(0x3042)), 250},  // 1 + 249 × 2 = 499: the next one does not fit
        {QString(499, u'a') + QChar(0x3042), 499},
        {QStringLiteral("一\n二"), 3},
    };
    for (const Case& c : cases) {
        const QString cut = store::cutToCp932Bytes(c.text, store::kMemoMaxBytes);
        EXPECT_EQ(cut.size(), c.keptChars);
        EXPECT_LE(store::Cp932::encode(cut).size(), store::kMemoMaxBytes);
        EXPECT_EQ(cut, c.text.left(c.keptChars));
    }
}

}  // namespace
