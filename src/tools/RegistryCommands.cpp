/*
 * Carries out the registry and spam subcommands. Each one takes its subcommand off the front of a
 * copy of the arguments and works on a record file from the program folder: the sorting registry
 * as SorterCard records, or the spam keyword list. Record numbers run from 1 and are checked
 * against the file's whole count before any read or write. Store errors exit 1, and usage errors
 * or unknown records exit 2.
 */
#include "tools/RegistryCommands.h"

#include "store/Cp932.h"
#include "store/RegistryRecords.h"

namespace tools {
namespace {

const char* const kRegistryUsage =
    "usage: tarnwick-data registry list\n"
    "       tarnwick-data registry set K [--name NAME] [--address ADDR]\n";
const char* const kSpamUsage =
    "usage: tarnwick-data spam list\n"
    "       tarnwick-data spam add KEYWORD\n"
    "       tarnwick-data spam delete N\n";

// Prints the given usage text to `err` and returns exit code 2.
int registryUsage(const char* text, Streams io) {
    std::fputs(text, io.err);
    return 2;
}

// A store error becomes one line on `err` and exit code 1.
int registryFail(const store::StoreError& error, Streams io) {
    printLine(io.err, QStringLiteral("tarnwick-data: ") + error.message());
    return 1;
}

// A record number 1 … count, or 0.
int recordNumber(const QString& text, int count) {
    bool ok = false;
    // With count 5, "3" gives 3, while "0", "6" and "x" all give 0. Because valid numbers start at
    // 1, callers can treat 0 as "no such record".
    const int k = text.toInt(&ok);
    return ok && k >= 1 && k <= count ? k : 0;
}

// Numbers the records from 1 in file order, the same numbers that `set` accepts.
int registryList(const store::RecordFile& registry, Streams io) {
    auto all = registry.readAll();
    if (!all) return registryFail(all.error(), io);
    int k = 0;
    for (const store::Record& r : all.value()) {
        const store::SorterCard card = store::SorterCard::fromRecord(r);
        printLine(io.out, QStringLiteral("%1\t%2\t%3")
                              .arg(++k)
                              .arg(card.text(store::fields::Name), card.text(store::fields::Address)));
    }
    return 0;
}

// The record is read before the options are checked, so a bad K is reported ahead of any option
// error. Only the fields named on the command change; every other field keeps the value read from
// the record. When one option appears twice, the later value wins.
int registrySet(const store::RecordFile& registry, QStringList args, Streams io) {
    const int k = recordNumber(args.takeFirst(), registry.wholeCount());
    if (k == 0) {
        printLine(io.err, QStringLiteral("tarnwick-data: the registry has records 1 to %1").arg(registry.wholeCount()));
        return 2;
    }
    auto read = registry.read(k);
    if (!read) return registryFail(read.error(), io);
    store::SorterCard card = store::SorterCard::fromRecord(*read.value());
    // After K there must be at least one option, and options must come in name–value pairs. For
    // example, "set 2 --name" has one argument left, so it is a usage error.
    if (args.isEmpty() || args.size() % 2 != 0) return registryUsage(kRegistryUsage, io);
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--name"))
            card.setText(store::fields::Name, args[i + 1]);
        else if (args[i] == QStringLiteral("--address"))
            card.setText(store::fields::Address, args[i + 1]);
        else
            return registryUsage(kRegistryUsage, io);
    }
    if (auto stored = store::storeSorterEntry(registry, k, card); !stored) return registryFail(stored.error(), io);
    // The note is printed only for records 1 to 8; other records are stored without it.
    if (k <= 8)
        printLine(io.out, QStringLiteral("record %1 stored; a running window sorts by it after its next start").arg(k));
    return 0;
}

}  // namespace

int runRegistryCommand(const store::ProgramFolder& folder, const QStringList& argsIn, Streams io) {
    QStringList args = argsIn;
    if (args.isEmpty()) return registryUsage(kRegistryUsage, io);
    const QString sub = args.takeFirst();
    // `list` takes no further arguments, so "list x" falls through to the usage text.
    if (sub == QStringLiteral("list") && args.isEmpty()) return registryList(folder.registry(), io);
    if (sub == QStringLiteral("set") && !args.isEmpty()) return registrySet(folder.registry(), args, io);
    return registryUsage(kRegistryUsage, io);
}

int runSpamCommand(const store::ProgramFolder& folder, const QStringList& argsIn, Streams io) {
    QStringList args = argsIn;
    if (args.isEmpty()) return registryUsage(kSpamUsage, io);
    const QString sub = args.takeFirst();
    const store::RecordFile keywords = folder.spamKeywords();
    // Keywords are printed trimmed of spaces and numbered from 1 in file order, the same numbers
    // `delete N` accepts.
    if (sub == QStringLiteral("list") && args.isEmpty()) {
        auto all = keywords.readAll();
        if (!all) return registryFail(all.error(), io);
        int n = 0;
        for (const store::Record& r : all.value())
            printLine(io.out, QStringLiteral("%1\t%2").arg(++n).arg(store::trimSpaces(r.text(store::fields::Keyword))));
        return 0;
    }
    if (sub == QStringLiteral("add") && args.size() == 1) {
        // A keyword made only of blanks is refused with exit 2 before the file is touched.
        if (store::isBlankKeyword(args[0])) {
            printLine(io.err, QStringLiteral("tarnwick-data: キーワードが入力されていません。"));
            return 2;
        }
        auto added = store::addKeyword(keywords, args[0]);
        if (!added) return registryFail(added.error(), io);
        // The number that addKeyword returns is printed alone on `out`.
        printLine(io.out, QString::number(added.value()));
        return 0;
    }
    if (sub == QStringLiteral("delete") && args.size() == 1) {
        // N is checked against the whole record count, so an N out of range exits 2 and nothing is
        // deleted.
        const int n = recordNumber(args[0], keywords.wholeCount());
        if (n == 0) {
            printLine(io.err, QStringLiteral("tarnwick-data: no keyword %1").arg(args[0]));
            return 2;
        }
        if (auto deleted = store::deleteKeyword(keywords, n); !deleted) return registryFail(deleted.error(), io);
        return 0;
    }
    return registryUsage(kSpamUsage, io);
}

}  // namespace tools
