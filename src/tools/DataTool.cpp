/*
 * Dispatches tarnwick-data command lines. runDataTool removes every --folder option, takes the
 * first word left as the command, and either runs list, dump or check itself or hands the
 * remaining arguments to the matching command runner. In the TARNWICK_DATA_LIGHT build the mail
 * commands are not built in. That process execs tarnwick-data-mail instead, either early from
 * becomeMailTool before any set-up or later from runDataTool. check reports, and with --repair
 * mends, stopped-import leftovers, .TMP companions, torn tails and records with Flag 0. Each
 * finding counts towards exit code 1.
 */
#include "tools/DataTool.h"

#include "search/SearchService.h"
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/SentMark.h"
#include "tools/AddressBookCommand.h"
#include "tools/HeadersCommand.h"
#include "tools/RegistryCommands.h"
#include "tools/SearchCommand.h"
#ifndef TARNWICK_DATA_LIGHT
#include "tools/ExportCommand.h"
#include "tools/ImportCommand.h"
#include "tools/QuarantineCommand.h"
#include "tools/ReceiveCommand.h"
#include "tools/SendCommand.h"
#else
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include <vector>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace tools {

// The text is written as UTF-8 followed by one newline.
bool printLine(std::FILE* f, const QString& line) {
    const QByteArray b = line.toUtf8();
    const bool written = std::fwrite(b.constData(), 1, size_t(b.size()), f) == size_t(b.size()) &&
                         std::fputc('\n', f) != EOF;
    // fflush is evaluated first, so it runs even after a failed write. The result is true only
    // when every byte and the newline went out, the flush succeeded, and the stream's error flag
    // is clear.
    return std::fflush(f) == 0 && written && !std::ferror(f);
}

int outputFailed(Streams io) {
    // errno is read here as an argument, before this printLine's own writes can change it. It
    // still holds the reason the caller's previous printLine failed.
    printLine(io.err, QStringLiteral("tarnwick-data: cannot write the output: %1").arg(store::systemReason(errno)));
    return 1;
}

QString lockBusyText(const QString& holder) {
    // An empty holder counts as a receive. For example, holder "receive (tarnwick-data, pid 7)"
    // gives "a receive is running on this data folder (receive (tarnwick-data, pid 7))", while
    // "import …" gives "the data folder is in use by import …".
    if (holder.isEmpty() || holder.startsWith(QStringLiteral("receive ")))
        return QStringLiteral("a receive is running on this data folder") +
               (holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder));
    return QStringLiteral("the data folder is in use by ") + holder;
}

namespace {

// This text goes to standard error on a usage mistake and to standard output for --help or -h.
const char* const kUsage =
    "usage: tarnwick-data [--folder DIR] COMMAND\n"
    "  list              record files of the data folder and their record counts\n"
    "  dump FILE         every record of FILE as one JSON object a line\n"
    "  headers FILE      the list fields (Subject, From, Date) of every record of a mailbox or the sent\n"
    "                    history, one JSON object a line, read through the list index as the window does;\n"
    "                    the sent history adds how each send ended (Outcome: sent, failed, pending)\n"
    "  check [--repair]  torn tails, leftover .TMP companions and files of stopped imports, records with\n"
    "                    Flag 0 (--repair: cut, keep the fuller of file and companion, finish interrupted\n"
    "                    deletes, remove what a stopped import left)\n"
    "  receive           one receive run without a window, with the servers of DIR/vbmail.ini (exit 0 done,\n"
    "                    1 login refused, 2 not stored or no server set, 3 server not reached, 4 the data\n"
    "                    folder in use by another receive, an import or a restore, 5 session failed,\n"
    "                    6 QUIT failed)\n"
    "  send --to ADDR --subject TEXT [--body-file FILE] [--charset NAME] [--attach FILE]...\n"
    "                    send one mail as the compose screen does, body from standard input when no\n"
    "                    body file is given, UTF-8 unless --charset names its character set\n"
    "                    (exit 0 sent, 1 refused, 2 bad usage or input, 3 not reached)\n"
    "  init              lay out the program folder (missing folders, the initial registry)\n"
    "  registry list | registry set K [--name NAME] [--address ADDR]\n"
    "                    the sorting registry: mailbox names and sender addresses\n"
    "  spam list | spam add KEYWORD | spam delete N\n"
    "                    the spam keyword list\n"
    "  quarantine list | quarantine show ID | quarantine restore ID\n"
    "                    mail a spam keyword removed, by id, and what was dropped for age or size\n"
    "                    (restore: into mailbox 10, once; exit 4 while the data folder is in use)\n"
    "  export FILE       a mailbox or the sent history as a mailbox file (mboxrd) on standard output\n"
    "  import FILE.mbox  every message of a mailbox file into mailbox 10, decoded as receiving does;\n"
    "                    all or nothing (exit 2 malformed file, 4 a receive is running)\n"
    "  addressbook list | addressbook add NAME ADDRESS | addressbook delete N\n"
    "                    the address book, as its screen writes it\n"
    "  search [--box FILE]... TERM...\n"
    "                    the mails of every mailbox and the sent history (or of the boxes named) whose\n"
    "                    subject, sender or body holds every term, full-width and half-width forms and\n"
    "                    case alike; newest first, one JSON object a line (exit 0 found, 1 none, 2 bad\n"
    "                    usage, 3 a box could not be read); brings the index beside the data (search.db)\n"
    "                    up to date first, making it on first use\n";

QString countText(const store::RecordFile& file) {
    // With a partial record at the end, count() is printed with three decimals (for example
    // "12.500"), so a torn file never shows as a whole number.
    if (!file.hasTornTail()) return QString::number(file.wholeCount());
    return QString::number(file.count(), 'f', 3);
}

int listFolder(const store::ProgramFolder& folder, Streams io) {
    // Known files that do not exist in the data folder are skipped without a line, so only files
    // that are present are listed.
    for (const auto& known : store::ProgramFolder::knownFiles()) {
        const store::RecordFile file(folder.dataFile(known.name), *known.layout);
        if (!QFileInfo::exists(file.path())) continue;
        printLine(io.out, known.name + u'\t' + countText(file));
    }
    return 0;
}

int dump(const store::ProgramFolder& folder, const QString& name, Streams io) {
    // A name that is not a known record file gives exit 2 (usage), while a known file that is
    // missing gives exit 1.
    const auto known = store::ProgramFolder::knownFile(name);
    if (!known) {
        printLine(io.err, QStringLiteral("tarnwick-data: %1 is not a record file of the data folder").arg(name));
        return 2;
    }
    const store::RecordFile file(folder.dataFile(known->name), *known->layout);
    if (!QFileInfo::exists(file.path())) {
        printLine(io.err, QStringLiteral("tarnwick-data: %1 does not exist").arg(file.path()));
        return 1;
    }
    // Record by record, so a 32 KB-per-record mailbox is never held whole in memory.
    const int n = file.wholeCount();
    for (int k = 1; k <= n; ++k) {
        const auto rec = file.read(k);
        if (!rec) {
            printLine(io.err, QStringLiteral("tarnwick-data: ") + rec.error().message());
            return 1;
        }
        // A read that succeeds but yields no record ends the dump early with exit 0.
        if (!rec->has_value()) break;
        const store::Record& r = **rec;
        // Keys in layout order, which QJsonObject would sort away: each value is serialised on its own.
        QString line = QStringLiteral("{\"record\":%1").arg(k);
        for (const store::Field& f : known->layout->fields) {
            if (f.kind == store::Field::LineEnd) continue;
            const QJsonValue value = f.kind == store::Field::Text ? QJsonValue(r.text(f)) : QJsonValue(r.int16(f));
            // QJsonDocument cannot serialise a bare value, so it is wrapped in a one-element
            // array. The compact "[v]" then loses its brackets through mid(1, size - 2). For
            // example, the text a"b becomes ["a\"b"], and then "a\"b" is added to the line.
            const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
            // The key is the layout's field name, taken as Latin-1 and placed between quotes as it
            // is.
            line += QStringLiteral(",\"%1\":").arg(QString::fromLatin1(f.name)) + json.mid(1, json.size() - 2);
        }
        // The sent history: how the send ended, as its Reserved byte says.
        if (known->layout == &store::kSentRecord)
            line += QStringLiteral(",\"Outcome\":\"%1\"").arg(store::sentOutcomeName(store::sentOutcome(r)));
        line += u'}';
        // A failed write stops the dump at once with exit 1, so output that was cut short is never
        // reported as success.
        if (!printLine(io.out, line)) return outputFailed(io);
    }
    return 0;
}

// For example, 1 gives "1 record" and 3 gives "3 records".
QString records(int n) { return n == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(n); }

// What resolving a companion did, in the tool's words.
QString describe(const store::CompanionOutcome& r) {
    QString text;
    switch (r.action) {
    // None returns at once with empty text, so no dropped note is appended either.
    case store::CompanionOutcome::None: return QString();
    case store::CompanionOutcome::CompanionRemoved:
        text = QStringLiteral("%1: companion %2 (%3) removed, the data file (%4) kept")
                   .arg(r.file, r.companion, records(r.companionRecords), records(r.fileRecords));
        break;
    case store::CompanionOutcome::CompanionKept:
        text = QStringLiteral("%1: companion %2 (%3) kept in place of the shorter data file (%4)")
                   .arg(r.file, r.companion, records(r.companionRecords), records(r.fileRecords));
        break;
    case store::CompanionOutcome::CompanionRestored:
        text =
            QStringLiteral("%1: restored from companion %2 (%3)").arg(r.file, r.companion, records(r.companionRecords));
        break;
    }
    // The dropped note can follow any of the three actions.
    if (r.dropped > 0)
        text += QStringLiteral("; %1 with Flag 0 dropped (an interrupted delete finished)").arg(records(r.dropped));
    return text;
}

// The new file of an import is built beside its mailbox ("vbmdata10.data.import") and renamed over it; one
// left behind is from an import that was stopped (the mailbox is as it was before it). While an import runs it
// holds the receive lock, so one seen with the lock free is a leftover.
int checkImportLeftovers(const store::ProgramFolder& folder, bool repair, Streams io) {
    QStringList leftovers;
    for (const auto& known : store::ProgramFolder::knownFiles()) {
        // Each known file's leftover is looked for under its own data path plus ".import".
        const QString path = folder.dataFile(known.name) + QStringLiteral(".import");
        if (QFileInfo::exists(path)) leftovers << path;
    }
    // With no leftovers the receive lock is never touched, so a running receive does not affect
    // the rest of check.
    if (leftovers.isEmpty()) return 0;
    store::FolderLock lock(folder.receiveLockFile(), QStringLiteral("check"));
    // If the lock is not held right away, the leftovers may still belong to a running import. They
    // are reported as "in use" and add nothing to the findings, so this step returns 0.
    if (lock.acquire(0) != store::FolderLock::Held) {
        for (const QString& path : leftovers)
            printLine(io.out, QStringLiteral("%1: in use (%2)")
                                  .arg(QFileInfo(path).fileName(),
                                       lock.holder().isEmpty() ? lock.error() : lock.holder()));
        return 0;
    }
    int found = 0;
    for (const QString& path : leftovers) {
        ++found;
        printLine(io.out, QStringLiteral("%1: leftover of an import that was stopped (%2 bytes; the mailbox is as "
                                         "it was before that import)")
                              .arg(QFileInfo(path).fileName())
                              .arg(QFileInfo(path).size()));
        if (!repair) continue;
        if (QFile::remove(path))
            printLine(io.out, QStringLiteral("%1: removed").arg(QFileInfo(path).fileName()));
        else
            printLine(io.err, QStringLiteral("tarnwick-data: %1: cannot remove").arg(path));
    }
    // Every leftover counts as a finding whether or not its removal succeeded, so even a repair
    // run ends with exit 1.
    return found;
}

int check(const store::ProgramFolder& folder, bool repair, Streams io) {
    // Stopped-import leftovers are handled first, with their own lock, before the per-file checks
    // below.
    int found = checkImportLeftovers(folder, repair, io);
    for (const auto& known : store::ProgramFolder::knownFiles()) {
        const store::RecordFile file(folder.dataFile(known.name), *known.layout);
        if (known.name != QStringLiteral("vbmdata.data") && known.name != QStringLiteral("VBMASTER.INI") &&
            QFileInfo::exists(file.companionPath())) {
            ++found;
            // The companion's record count is its byte size divided by the record length. The
            // integer division drops a partial record, so 1000 bytes at length 300 count as 3
            // records.
            const int companionRecords = int(QFileInfo(file.companionPath()).size() / known.layout->length);
            printLine(io.out,
                      QStringLiteral("%1: leftover companion %2 (%3; the data file holds %4)")
                          .arg(known.name, QFileInfo(file.companionPath()).fileName(), records(companionRecords),
                               QFileInfo::exists(file.path()) ? records(file.wholeCount())
                                                              : QStringLiteral("nothing, it is missing")));
            // A missing data file shows as "nothing, it is missing" instead of a record count.
            if (repair) {
                if (auto r = file.resolveCompanion(); !r)
                    printLine(io.err, r.error().message());
                else
                    printLine(io.out, describe(*r));
            }
        }
        // Companions are resolved before this existence test, so a data file just restored from
        // its companion still gets its torn-tail and Flag checks.
        if (!QFileInfo::exists(file.path())) continue;
        // The partial record is cut before the Flag slices are read, so the slices below cover
        // whole records.
        if (file.hasTornTail()) {
            ++found;
            printLine(
                io.out,
                QStringLiteral("%1: length is not a whole number of records (%2)").arg(known.name, countText(file)));
            if (repair) {
                if (auto r = file.cutTornTail(); !r)
                    printLine(io.err, r.error().message());
                else
                    printLine(io.out, QStringLiteral("%1: partial record cut").arg(known.name));
            }
        }
        // For each record, two bytes are read at the Flag field's offset. Two zero bytes mean a
        // 16-bit Flag of 0.
        const auto slices = file.readSlices(known.layout->field(store::fields::Flag)->offset, 2);
        if (!slices) {
            ++found;
            printLine(io.err, slices.error().message());
            continue;
        }
        int marked = 0;
        for (qsizetype i = 0; i < slices->size(); ++i) {
            if (slices->at(i) == QByteArray(2, '\0')) {
                ++found;
                ++marked;
                // i counts from 0, so the record number printed is i + 1, counting from 1.
                printLine(io.out, QStringLiteral("%1: record %2 has Flag 0").arg(known.name).arg(i + 1));
            }
        }
        // Flag 0 marks a record being deleted: a delete that stopped before its compaction is finished.
        if (repair && marked > 0) {
            // One CompactFile call handles all marked records of the file. The number reported is
            // the count seen here, not a count returned by the call.
            if (auto r = file.CompactFile(); !r)
                printLine(io.err, r.error().message());
            else
                printLine(io.out, QStringLiteral("%1: %2 with Flag 0 dropped").arg(known.name, records(marked)));
        }
    }
    if (found == 0) printLine(io.out, QStringLiteral("clean"));
    // "clean" and exit 0 only when nothing at all was found. Any finding gives exit 1, even when
    // --repair mended it.
    return found == 0 ? 0 : 1;
}

#ifdef TARNWICK_DATA_LIGHT
// Both becomeMailTool and runDataTool match the command against these five names.
const char* const kMailCommands[] = {"receive", "send", "export", "import", "quarantine"};

// Becomes tarnwick-data-mail (found beside the program in `programDir`, or where an installation keeps it) with
// `args`, the command line without the program name. Returns only when it could not: exit code 2.
int execMailTool(const QString& programDir, std::vector<QByteArray> args, std::FILE* err) {
    // Beside this program in a program folder; an installed one keeps it with the aquarium (…/libexec/tarnwick).
    QString mailTool = programDir + QStringLiteral("/tarnwick-data-mail");
#ifdef TARNWICK_MAIL_TOOL_DIR
    // The tool is looked for beside the program first. If it is not there, the directory set at
    // build time is tried, relative to the program's folder and with the path cleaned.
    if (!QFileInfo::exists(mailTool))
        mailTool = QDir::cleanPath(programDir + QStringLiteral("/" TARNWICK_MAIL_TOOL_DIR "/tarnwick-data-mail"));
#endif
    const QByteArray path = QFile::encodeName(mailTool);
    // It goes on under this program's name: locks and messages name their holder "tarnwick-data".
    args.insert(args.begin(), QFile::encodeName(programDir + QStringLiteral("/tarnwick-data")));
    std::vector<char*> argv;
    for (QByteArray& b : args) argv.push_back(b.data());
    // execv needs a null-terminated argv. The pointers point into the byte arrays of args, which
    // stay alive until execv runs.
    argv.push_back(nullptr);
    std::fflush(stdout);
    // Buffered stdio output is lost when the process image is replaced, so both streams are
    // flushed first.
    std::fflush(err);
    ::execv(path.constData(), argv.data());
    // execv returns only when it failed, and errno says why; the caller then exits with code 2.
    printLine(err, QStringLiteral("tarnwick-data: cannot run %1: %2")
                       .arg(QString::fromLocal8Bit(path), store::systemReason(errno)));
    return 2;
}

// The mail commands are run by tarnwick-data-mail beside this program, which this process becomes.
int runMailTool(const QStringList& args, Streams io) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
    // Every argument is passed as given, in the local file-name encoding.
    return execMailTool(QCoreApplication::applicationDirPath(), std::move(bytes), io.err);
}
#endif

}  // namespace

int becomeMailTool(int argc, char** argv) {
#ifdef TARNWICK_DATA_LIGHT
    // The command is the first argument that is no --folder option (as runDataTool reads it).
    const char* command = nullptr;
    // "--folder" also skips the value after it, and "--folder=…" is skipped whole. For example,
    // "--folder /d receive" finds "receive".
    for (int i = 1; i < argc && !command; ++i) {
        if (std::strcmp(argv[i], "--folder") == 0) {
            // A trailing "--folder" with no value returns -1, so that runDataTool prints the usage
            // for it.
            if (++i >= argc) return -1;
        } else if (std::strncmp(argv[i], "--folder=", 9) != 0) {
            command = argv[i];
        }
    }
    if (!command) return -1;
    bool mail = false;
    for (const char* name : kMailCommands) mail = mail || std::strcmp(command, name) == 0;
    if (!mail) return -1;
    // The program's folder as QCoreApplication::applicationDirPath() gives it, read before any set-up.
    char self[PATH_MAX];
    // readlink does not add a terminating NUL, so one byte is kept free for it. A failed read
    // falls back to the ordinary path.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;  // the ordinary way (runDataTool) then
    self[n] = 0;
    std::vector<QByteArray> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // The directory of the running executable is passed as programDir.
    return execMailTool(QFileInfo(QFile::decodeName(self)).absolutePath(), std::move(args), stderr);
#else
    (void)argc;
    (void)argv;
    // The full build has the mail commands built in, so it never execs.
    return -1;
#endif
}

int runDataTool(const QStringList& argsIn, const QString& defaultFolder, Streams io) {
    // What the commands append, mark and compact keeps the search index current.
    search::keepIndexCurrent();
    QStringList args = argsIn;
    QString folderPath = defaultFolder;
    bool folderGiven = false;
    // --folder may stand anywhere in the line, and a later one wins. i does not advance after a
    // removal, because the next argument has moved into place i.
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == QStringLiteral("--folder")) {
            if (i + 1 >= args.size()) {
                std::fputs(kUsage, io.err);
                return 2;
            }
            folderPath = args[i + 1];
            folderGiven = true;
            args.remove(i, 2);
        } else if (args[i].startsWith(QStringLiteral("--folder="))) {
            // 9 is the length of "--folder=", so "--folder=/data" gives "/data".
            folderPath = args[i].mid(9);
            folderGiven = true;
            args.remove(i);
        } else {
            ++i;
        }
    }
    if (args.isEmpty() || args[0] == QStringLiteral("--help") || args[0] == QStringLiteral("-h")) {
        std::fputs(kUsage, args.isEmpty() ? io.err : io.out);
        // No command gives the usage on standard error with exit 2. --help or -h gives it on
        // standard output with exit 0.
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    const store::ProgramFolder folder(folderPath);
#ifdef TARNWICK_DATA_LIGHT
    for (const char* mail : kMailCommands)
        if (command == QLatin1String(mail)) return runMailTool(argsIn, io);
#endif

    // init runs before the data-folder test, because init is what creates that folder.
    if (command == QStringLiteral("init")) {
        if (!args.isEmpty()) return std::fputs(kUsage, io.err), 2;
        if (auto r = folder.ensureLayout(); !r) {
            printLine(io.err, QStringLiteral("tarnwick-data: ") + r.error().message());
            return 1;
        }
        return 0;
    }
    if (!QFileInfo(folder.dataFolder()).isDir()) {
        printLine(io.err,
                  QStringLiteral("tarnwick-data: no data folder at %1%2")
                      .arg(folder.dataFolder(), folderGiven ? QString() : QStringLiteral(" (use --folder DIR)")));
        return 2;
    }
    if (command == QStringLiteral("list")) {
        if (!args.isEmpty()) return std::fputs(kUsage, io.err), 2;
        return listFolder(folder, io);
    }
    if (command == QStringLiteral("dump")) {
        if (args.size() != 1) return std::fputs(kUsage, io.err), 2;
        return dump(folder, args[0], io);
    }
    if (command == QStringLiteral("check")) {
        // check accepts no argument, or exactly "--repair".
        if (args.size() > 1 || (args.size() == 1 && args[0] != QStringLiteral("--repair")))
            return std::fputs(kUsage, io.err), 2;
        return check(folder, args.size() == 1, io);
    }
#ifndef TARNWICK_DATA_LIGHT
    if (command == QStringLiteral("receive")) {
        if (!args.isEmpty()) return std::fputs(kUsage, io.err), 2;
        return runReceiveCommand(folder, io.out, io.err);
    }
    if (command == QStringLiteral("send")) return runSendCommand(folder, args, io.in, io.out, io.err);
#endif
    if (command == QStringLiteral("registry")) return runRegistryCommand(folder, args, io);
    if (command == QStringLiteral("spam")) return runSpamCommand(folder, args, io);
#ifndef TARNWICK_DATA_LIGHT
    if (command == QStringLiteral("quarantine")) return runQuarantineCommand(folder, args, io);
    if (command == QStringLiteral("export")) return runExportCommand(folder, args, io);
    if (command == QStringLiteral("import")) return runImportCommand(folder, args, io);
#endif
    if (command == QStringLiteral("addressbook")) return runAddressBookCommand(folder, args, io);
    if (command == QStringLiteral("headers")) return runHeadersCommand(folder, args, io);
    if (command == QStringLiteral("search")) return runSearchCommand(folder, args, io);
    // An unknown command is named on its own line before the usage text, and gives exit 2.
    printLine(io.err, QStringLiteral("tarnwick-data: unknown command %1").arg(command));
    std::fputs(kUsage, io.err);
    return 2;
}

}  // namespace tools
