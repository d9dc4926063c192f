// tarnwick-data addressbook …: the same records the address book screen writes.
#include "store/ProgramFolder.h"
#include "store/RegistryRecords.h"
#include "support/RunTool.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Each instance owns a fresh temporary program folder, laid out on construction. run() calls the
// tool on it with an empty input; book() gives the address book's raw bytes, or empty when the
// file cannot be opened.
struct AddressbookCommandFolder {
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    AddressbookCommandFolder() { EXPECT_TRUE(folder.ensureLayout().ok()); }
    ToolRun run(const QStringList& args) const { return runTool(args, dir.path()); }
    QByteArray book() const {
        QFile f(folder.addressBook().path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(AddressBookCommand, AddWritesWhatTheScreenWritesAndListDeleteFollow) {
    AddressbookCommandFolder f;
    // add prints the new entry's number, counting from 1.
    EXPECT_EQ(f.run({"addressbook", "add", "山田", "yamada@example.jp"}).out, QStringLiteral("1\n"));
    // The file keeps the surrounding spaces as given, while the list output further down shows
    // them trimmed.
    EXPECT_EQ(f.run({"addressbook", "add", " 鈴木 ", " s@example.jp "}).out, QStringLiteral("2\n"));
    // Empty name and address are accepted and still make an entry.
    EXPECT_EQ(f.run({"addressbook", "add", "", ""}).code, 0);
    EXPECT_EQ(f.book(), store::addressEntry(QStringLiteral("山田"), QStringLiteral("yamada@example.jp")).bytes() +
                            store::addressEntry(QStringLiteral(" 鈴木 "), QStringLiteral(" s@example.jp ")).bytes() +
                            store::addressEntry(QString(), QString()).bytes());

    const ToolRun list = f.run({"addressbook", "list"});
    EXPECT_EQ(list.code, 0);
    // One line per entry: number, tab, name, tab, address.
    EXPECT_EQ(list.out, QStringLiteral("1\t山田\tyamada@example.jp\n2\t鈴木\ts@example.jp\n3\t\t\n"));

    EXPECT_EQ(f.run({"addressbook", "delete", "2"}).code, 0);
    // Deleting entry 2 renumbers the former entry 3 as 2.
    EXPECT_EQ(f.run({"addressbook", "list"}).out, QStringLiteral("1\t山田\tyamada@example.jp\n2\t\t\n"));
    EXPECT_FALSE(QFile::exists(f.folder.addressBook().companionPath()));
}

TEST(AddressBookCommand, RefusesWhatTheScreenCouldNotHoldAndEntriesItDoesNotHave) {
    AddressbookCommandFolder f;
    ASSERT_EQ(f.run({"addressbook", "add", "一", "1@example.jp"}).code, 0);
    const QByteArray before = f.book();
    // One character over the lengths accepted at the end of the test (30 for the name, 60 for the
    // address).
    const QString name31(31, u'名');
    const QString address61(61, u'a');
    // Over-long fields, a missing address, an entry number out of range or not a number, an extra
    // argument and no subcommand all exit with 2 and a message on stderr.
    for (const QStringList& args : QList<QStringList>{{"addressbook", "add", name31, "x@example.jp"},
                                                      {"addressbook", "add", "x", address61},
                                                      {"addressbook", "add", "only-a-name"},
                                                      {"addressbook", "delete", "0"},
                                                      {"addressbook", "delete", "2"},
                                                      {"addressbook", "delete", "one"},
                                                      {"addressbook", "list", "extra"},
                                                      {"addressbook"}}) {
        const ToolRun r = f.run(args);
        EXPECT_EQ(r.code, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // None of the refused commands touched the file.
    EXPECT_EQ(f.book(), before);
    // Exactly the boxes' lengths are taken.
    EXPECT_EQ(f.run({"addressbook", "add", QString(30, u'名'), QString(60, u'a')}).code, 0);
}

TEST(AddressBookCommand, AFileErrorExitsWithOne) {
    AddressbookCommandFolder f;
    // The book's path taken by a folder: neither reading nor appending can work.
    ASSERT_TRUE(QDir().mkpath(f.folder.addressBook().path()));
    // A file error exits with 1, apart from the 2 given for refused arguments.
    EXPECT_EQ(f.run({"addressbook", "list"}).code, 1);
    EXPECT_EQ(f.run({"addressbook", "add", "a", "b"}).code, 1);
}

}  // namespace
