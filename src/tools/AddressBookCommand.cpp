/*
 * Runs the addressbook subcommands on the address book record file that the program folder names.
 * list prints every entry numbered from 1 in file order, with the name's padding removed. add
 * checks the name and address against the box limits before anything is written. delete checks the
 * number against the count of whole records. File errors give exit 1 through bookFail, refused
 * input gives exit 2 through refuse, and an unknown or badly shaped subcommand prints the usage
 * text and gives exit 2.
 */
#include "tools/AddressBookCommand.h"

#include "store/Cp932.h"
#include "store/RegistryRecords.h"

namespace tools {
namespace {

const char* const kAddressBookUsage =
    "usage: tarnwick-data addressbook list\n"
    "       tarnwick-data addressbook add NAME ADDRESS\n"
    "       tarnwick-data addressbook delete N\n";

int bookFail(const store::StoreError& error, Streams io) {
    printLine(io.err, QStringLiteral("tarnwick-data: ") + error.message());
    return 1;
}

int refuse(const QString& text, Streams io) {
    printLine(io.err, QStringLiteral("tarnwick-data: ") + text);
    return 2;
}

// The name without its ideographic padding, for reading and for scripts.
QString unpadded(const QString& name) {
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == QChar(0x3000) || name.at(end - 1) == u' ')) --end;
    return name.left(end);
}

int listBook(const store::RecordFile& book, Streams io) {
    auto all = book.readAll();
    if (!all) return bookFail(all.error(), io);
    int n = 0;
    for (const store::Record& r : all.value()) {
        const store::AddressBoxes boxes = store::addressBoxes(r);
        // The number starts at 1 and rises in file order, so it is the same N that "addressbook
        // delete N" takes.
        printLine(io.out, QStringLiteral("%1\t%2\t%3").arg(++n).arg(unpadded(boxes.name), boxes.address));
    }
    return 0;
}

}  // namespace

int runAddressBookCommand(const store::ProgramFolder& folder, const QStringList& argsIn, Streams io) {
    QStringList args = argsIn;
    if (args.isEmpty()) {
        std::fputs(kAddressBookUsage, io.err);
        return 2;
    }
    const QString sub = args.takeFirst();
    const store::RecordFile book = folder.addressBook();
    if (sub == QStringLiteral("list") && args.isEmpty()) return listBook(book, io);
    if (sub == QStringLiteral("add") && args.size() == 2) {
        // The length is the QString size, counted in UTF-16 units. The name is checked first, so
        // when both are too long only the name is reported.
        if (args[0].size() > store::kAddressNameChars)
            return refuse(QStringLiteral("a name holds at most %1 characters").arg(store::kAddressNameChars), io);
        if (args[1].size() > store::kAddressChars)
            return refuse(QStringLiteral("an address holds at most %1 characters").arg(store::kAddressChars), io);
        auto added = store::addAddress(book, args[0], args[1]);
        if (!added) return bookFail(added.error(), io);
        // On success, the value that addAddress returns is printed as a decimal line.
        printLine(io.out, QString::number(added.value()));
        return 0;
    }
    if (sub == QStringLiteral("delete") && args.size() == 1) {
        bool ok = false;
        const int n = args[0].toInt(&ok);
        // toInt fails on text that is no number. For example, "abc", "0" or a number above the
        // count of whole records all give "no entry …" and exit 2 before the file is touched.
        if (!ok || n < 1 || n > book.wholeCount()) return refuse(QStringLiteral("no entry %1").arg(args[0]), io);
        if (auto deleted = store::deleteAddress(book, n, true); !deleted) return bookFail(deleted.error(), io);
        return 0;
    }
    std::fputs(kAddressBookUsage, io.err);
    return 2;
}

}  // namespace tools
