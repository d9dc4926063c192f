#include "tools/QuarantineCommand.h"

#include "maillib/MimeDecoder.h"
#include "receive/StoreMessage.h"
#include "store/Cp932.h"
#include "store/Quarantine.h"
#include "store/RecordFile.h"

namespace tools {
namespace {

const char* const kUsage =
    "usage: tarnwick-data quarantine list\n"
    "       tarnwick-data quarantine show N\n"
    "       tarnwick-data quarantine restore N\n";
// Restored mail goes where unsorted mail goes.
constexpr int kRestoreMailbox = 10;

int fail(const store::StoreError& error, Streams io) {
    printLine(io.err, QStringLiteral("tarnwick-data: ") + error.message());
    return 1;
}

int restore(const store::ProgramFolder& folder, const store::Quarantine& quarantine, int n, Streams io) {
    auto raw = quarantine.raw(n);
    if (!raw) return fail(raw.error(), io);
    // The record a receive run stores (its attachments were saved when it was received).
    const receive::DecodedMessage kept = receive::decodeKept(raw.value(), folder.attachmentFolder());
    if (kept.status == maillib::AttachmentExtractor::NotWritten) {
        printLine(io.err, QStringLiteral("tarnwick-data: ") + kept.error);
        return 1;
    }
    const store::RecordFile box = folder.mailbox(kRestoreMailbox);
    auto added = box.append(kept.record);
    if (!added) return fail(added.error(), io);
    // On disk in the mailbox before it leaves the quarantine.
    if (auto synced = box.sync(); !synced) return fail(synced.error(), io);
    if (auto removed = quarantine.remove(n); !removed) return fail(removed.error(), io);
    printLine(io.out, QStringLiteral("restored into mailbox %1 as record %2").arg(kRestoreMailbox).arg(added.value()));
    return 0;
}

}  // namespace

int runQuarantineCommand(const store::ProgramFolder& folder, const QStringList& argsIn, Streams io) {
    QStringList args = argsIn;
    const store::Quarantine quarantine(folder.quarantineFolder());
    if (args.size() == 1 && args[0] == QStringLiteral("list")) {
        auto all = quarantine.entries();
        if (!all) return fail(all.error(), io);
        int n = 0;
        for (const store::Quarantine::Entry& e : all.value())
            printLine(io.out, QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                  .arg(++n)
                                  .arg(e.kept.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), e.keyword,
                                       e.sender, e.subject));
        return 0;
    }
    if (args.size() != 2 || (args[0] != QStringLiteral("show") && args[0] != QStringLiteral("restore"))) {
        std::fputs(kUsage, io.err);
        return 2;
    }
    bool ok = false;
    const int n = args[1].toInt(&ok);
    if (!ok || n < 1 || n > quarantine.count()) {
        printLine(io.err, QStringLiteral("tarnwick-data: no quarantined mail %1").arg(args[1]));
        return 2;
    }
    if (args[0] == QStringLiteral("restore")) return restore(folder, quarantine, n, io);
    auto raw = quarantine.raw(n);
    if (!raw) return fail(raw.error(), io);
    std::fwrite(raw->constData(), 1, size_t(raw->size()), io.out);
    std::fflush(io.out);
    return 0;
}

}  // namespace tools
