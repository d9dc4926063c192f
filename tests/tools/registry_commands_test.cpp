// tarnwick-data registry … and spam …: the same records the screens write.
#include "store/ProgramFolder.h"
#include "support/RunTool.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// A fresh temporary folder per test; run passes this folder's path to runTool with no --folder
// option, so every command acts on this folder.
struct RegistryCommandsFolder {
    QTemporaryDir dir;
    // Declared after dir so that dir exists before its path is read here; swapping the two members
    // would build the folder from an unset path.
    store::ProgramFolder folder{dir.path()};
    RegistryCommandsFolder() { EXPECT_TRUE(folder.ensureLayout().ok()); }
    ToolRun run(const QStringList& args) const { return runTool(args, dir.path()); }
};

TEST(RegistryCommand, SetChangesOnlyNameAndAddressOfOneRecord) {
    RegistryCommandsFolder f;
    // Record 9 gets a memo holding "//" and a city first, so the test can show that set rewrites
    // only the name and address and leaves the other fields as they were.
    store::Record r9 = *f.folder.registry().read(9).value();
    r9.setText(store::fields::Memo, QStringLiteral("一行目//二行目"));
    r9.setText(store::fields::City, QStringLiteral("港区"));
    ASSERT_TRUE(f.folder.registry().write(9, r9).ok());
    // Byte snapshot of a neighbouring record, compared after the set to prove that no other record
    // was touched.
    const QByteArray record3 = f.folder.registry().read(3).value()->bytes();

    const ToolRun set = f.run({"registry", "set", "9", "--name", "取引先", "--address", " boss@example.jp "});
    EXPECT_EQ(set.code, 0) << set.err.toStdString();
    const store::Record after = *f.folder.registry().read(9).value();
    EXPECT_EQ(after.text(store::fields::Name).trimmed(), QStringLiteral("取引先"));
    EXPECT_TRUE(after.text(store::fields::Address).startsWith(QStringLiteral(" boss@example.jp ")));  // as typed
    EXPECT_TRUE(after.text(store::fields::Memo).startsWith(QStringLiteral("一行目//二行目")));
    EXPECT_EQ(after.text(store::fields::City).trimmed(), QStringLiteral("港区"));
    EXPECT_EQ(f.folder.registry().read(3).value()->bytes(), record3);
    EXPECT_EQ(f.folder.registry().wholeCount(), 10);

    const ToolRun list = f.run({"registry", "list"});
    EXPECT_EQ(list.code, 0);
    // list prints one line per record, in record order, so lines[8] is record 9.
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[8], QStringLiteral("9\t取引先\tboss@example.jp"));

    // Only the name: the address stays.
    EXPECT_EQ(f.run({"registry", "set", "9", "--name", "別名"}).code, 0);
    // The trailing newline shows that the address is the whole rest of the line, unchanged by a
    // set that gave only --name.
    EXPECT_TRUE(f.run({"registry", "list"}).out.contains(QStringLiteral("9\t別名\tboss@example.jp\n")));
}

TEST(RegistryCommand, RefusesRecordsItDoesNotHaveAndBadOptions) {
    RegistryCommandsFolder f;
    const QByteArray before = f.folder.registry().readWholeRecords().value();
    // Each case must exit with 2: record 0 and record 11 are outside the ten records, "abc" is not
    // a number, a set with no option, an option with no value, an unknown option, and "registry"
    // with no subcommand.
    for (const QStringList& args : QList<QStringList>{{"registry", "set", "0", "--name", "x"},
                                                      {"registry", "set", "11", "--name", "x"},
                                                      {"registry", "set", "abc", "--name", "x"},
                                                      {"registry", "set", "2"},
                                                      {"registry", "set", "2", "--name"},
                                                      {"registry", "set", "2", "--colour", "red"},
                                                      {"registry"}}) {
        EXPECT_EQ(f.run(args).code, 2) << args.join(u' ').toStdString();
    }
    // Comparing the whole file byte for byte proves that none of the refused commands wrote
    // anything.
    EXPECT_EQ(f.folder.registry().readWholeRecords().value(), before);
}

TEST(SpamCommand, AddListDeleteAndSpacesAloneRefused) {
    RegistryCommandsFolder f;
    // add prints the number of the new keyword record, so the count goes up by one with each add.
    EXPECT_EQ(f.run({"spam", "add", "未承諾広告"}).out, QStringLiteral("1\n"));
    EXPECT_EQ(f.run({"spam", "add", " spam "}).out, QStringLiteral("2\n"));
    // The duplicate is not merged; it becomes record 3.
    EXPECT_EQ(f.run({"spam", "add", "未承諾広告"}).code, 0);  // duplicates are allowed
    for (const char* blank : {"", "   "}) {
        const ToolRun r = f.run({"spam", "add", blank});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("キーワードが入力されていません。")));
    }
    EXPECT_EQ(f.run({"spam", "list"}).out, QStringLiteral("1\t未承諾広告\n2\tspam\n3\t未承諾広告\n"));
    // Stored as typed.
    EXPECT_TRUE(f.folder.spamKeywords().read(2).value()->text(store::fields::Keyword).startsWith(" spam "));

    // Deleting record 1 renumbers the rest: "spam" moves to 1 and the duplicate moves to 2.
    EXPECT_EQ(f.run({"spam", "delete", "1"}).code, 0);
    EXPECT_EQ(f.run({"spam", "list"}).out, QStringLiteral("1\tspam\n2\t未承諾広告\n"));
    // After the delete only two records are left, so 3 is now out of range and refused, just like
    // a non-number.
    EXPECT_EQ(f.run({"spam", "delete", "3"}).code, 2);
    EXPECT_EQ(f.run({"spam", "delete", "x"}).code, 2);
    // Two records left confirms that the refused deletes removed nothing.
    EXPECT_EQ(f.folder.spamKeywords().wholeCount(), 2);
}

}  // namespace
