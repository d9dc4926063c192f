#include "tools/QuarantineCommand.h"

#include "maillib/MimeDecoder.h"
#include "receive/StoreMessage.h"
#include "store/Cp932.h"
#include "store/Durable.h"
#include "store/FolderLock.h"
#include "store/Quarantine.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>

namespace tools {
namespace {

const char* const kQuarantineUsage =
    "usage: tarnwick-data quarantine list\n"
    "       tarnwick-data quarantine show ID\n"
    "       tarnwick-data quarantine restore ID\n";
// Restored mail goes where unsorted mail goes.
constexpr int kRestoreMailbox = 10;
constexpr int kQuarantineLockWaitMs = 3000;
// Written before a restore appends its record and removed once the entry is gone: "ID RECORDS", the mailbox's
// whole records before the append. A restore that finds it left behind knows whether that append happened.
const QString kRestoreNote = QStringLiteral("restore.note");
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

int quarantineFail(const store::StoreError& error, Streams io) {
    printLine(io.err, QStringLiteral("tarnwick-data: ") + error.message());
    return 1;
}

// The record a receive run stores for the mail (its attachments were saved when it was received).
receive::DecodedMessage restoredRecord(const QByteArray& raw, const QString& attachmentFolder) {
    return receive::decodeKept(raw, attachmentFolder);
}

// The same mail: what a stopped restore appended is recognised by its header fields (a body too long for the
// record names the file it was saved whole in, which differs from one decode to the next).
bool sameMail(const store::Record& a, const store::Record& b) {
    for (const store::FieldName f : {store::fields::Subject, store::fields::Date, store::fields::From})
        if (a.text(f) != b.text(f)) return false;
    return true;
}

class Restorer {
public:
    Restorer(const store::ProgramFolder& folder, const store::Quarantine& quarantine, Streams io)
        : quarantine_(quarantine), io_(io), box_(folder.mailbox(kRestoreMailbox)), dataFolder_(folder.dataFolder()),
          attachmentFolder_(folder.attachmentFolder()),
          note_(QDir(quarantine.folder()).filePath(kRestoreNote)) {}

    // A restore stopped between its append and the entry's removal: the entry goes now when its record is
    // in the mailbox, so it is never restored twice; otherwise it stays and the note goes.
    int finishInterrupted() {
        QFile f(note_);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
        f.close();
        if (parts.size() == 2) {
            const int id = parts[0].toInt(), before = parts[1].toInt();
            auto entry = quarantine_.find(id);
            if (!entry) return quarantineFail(entry.error(), io_);
            if (entry->has_value() && box_.wholeCount() > before) {
                auto raw = quarantine_.raw(**entry);
                if (!raw) return quarantineFail(raw.error(), io_);
                const auto rec = box_.read(before + 1);
                const receive::DecodedMessage kept = restoredRecord(*raw, attachmentFolder_);
                if (rec && rec->has_value() && kept.status != maillib::AttachmentExtractor::NotWritten &&
                    sameMail(**rec, kept.record)) {
                    if (auto removed = quarantine_.remove(**entry); !removed) return quarantineFail(removed.error(), io_);
                    printLine(io_.err, QStringLiteral("tarnwick-data: quarantined mail %1 had been restored into "
                                                      "mailbox %2 as record %3 by a restore that was stopped; "
                                                      "it has left the quarantine")
                                           .arg(id)
                                           .arg(kRestoreMailbox)
                                           .arg(before + 1));
                }
            }
        }
        if (!QFile::remove(note_)) return quarantineFail(store::StoreError{note_, QStringLiteral("cannot remove")}, io_);
        return 0;
    }

    int restore(int id) {
        auto found = quarantine_.find(id);
        if (!found) return quarantineFail(found.error(), io_);
        if (!found->has_value()) {
            printLine(io_.err, QStringLiteral("tarnwick-data: no quarantined mail %1 (restored or dropped already?)").arg(id));
            return 2;
        }
        const store::Quarantine::Entry& entry = **found;
        auto raw = quarantine_.raw(entry);
        if (!raw) return quarantineFail(raw.error(), io_);
        const receive::DecodedMessage kept = restoredRecord(*raw, attachmentFolder_);
        if (kept.status == maillib::AttachmentExtractor::NotWritten) {
            printLine(io_.err, QStringLiteral("tarnwick-data: ") + kept.error);
            return 1;
        }
        const store::Record& record = kept.record;
        const int before = QFile::exists(box_.path()) ? box_.wholeCount() : 0;
        QSaveFile note(note_);
        if (!note.open(QIODevice::WriteOnly) || note.write(QByteArray::number(id) + ' ' + QByteArray::number(before)) < 0 ||
            !note.commit())
            return quarantineFail(store::StoreError{note_, note.errorString()}, io_);
        auto added = box_.append(record);
        if (!added) return quarantineFail(added.error(), io_);
        // On disk in the mailbox (and the mailbox in its folder) before it leaves the quarantine.
        if (auto synced = box_.sync(); !synced) return quarantineFail(synced.error(), io_);
        if (auto synced = store::syncFolder(dataFolder_); !synced) return quarantineFail(synced.error(), io_);
        if (auto removed = quarantine_.remove(entry); !removed) return quarantineFail(removed.error(), io_);
        if (!QFile::remove(note_)) return quarantineFail(store::StoreError{note_, QStringLiteral("cannot remove")}, io_);
        printLine(io_.out,
                  QStringLiteral("restored into mailbox %1 as record %2").arg(kRestoreMailbox).arg(added.value()));
        return 0;
    }

private:
    const store::Quarantine& quarantine_;
    Streams io_;
    const store::RecordFile box_;
    const QString dataFolder_;
    const QString attachmentFolder_;
    const QString note_;
};

int restore(const store::ProgramFolder& folder, const store::Quarantine& quarantine, int id, Streams io) {
    // Mailbox 10 is appended by receive runs and imports too: all of them hold the receive lock, so two never
    // write it at once and one entry is never restored by two restores.
    store::FolderLock lock(folder.receiveLockFile(), QStringLiteral("quarantine restore"));
    switch (lock.acquire(kQuarantineLockWaitMs)) {
    case store::FolderLock::Held: break;
    case store::FolderLock::Busy:
        printLine(io.err, QStringLiteral("tarnwick-data: %1; nothing was restored").arg(lockBusyText(lock.holder())));
        return 4;
    case store::FolderLock::Failed: printLine(io.err, QStringLiteral("tarnwick-data: ") + lock.error()); return 1;
    }
    QList<store::CompanionOutcome> resolved;
    if (auto laid = folder.ensureLayout(&resolved); !laid) return quarantineFail(laid.error(), io);
    for (const store::CompanionOutcome& r : resolved) printLine(io.err, r.text());
    Restorer restorer(folder, quarantine, io);
    if (const int code = restorer.finishInterrupted(); code != 0) return code;
    return restorer.restore(id);
}

QString pruneReason(const store::Quarantine::Pruned& p) {
    return p.reason == store::Quarantine::Pruned::Age
               ? QStringLiteral("older than %1 days").arg(store::Quarantine::kMaxAgeDays)
               : QStringLiteral("over the %1 MB limit").arg(store::Quarantine::kMaxBytes / (1024 * 1024));
}

int listQuarantine(const store::Quarantine& quarantine, Streams io) {
    // What has grown too old goes now, so the list shows what is kept.
    if (auto pruned = quarantine.prune(); !pruned) return quarantineFail(pruned.error(), io);
    auto all = quarantine.entries();
    if (!all) return quarantineFail(all.error(), io);
    for (const store::Quarantine::Entry& e : all.value())
        if (!printLine(io.out, QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                   .arg(e.id)
                                   .arg(e.kept.toLocalTime().toString(kTimeFormat), e.keyword, e.sender, e.subject)))
            return outputFailed(io);
    auto log = quarantine.prunedLog();
    if (!log) return quarantineFail(log.error(), io);
    for (const store::Quarantine::Pruned& p : log.value())
        if (!printLine(io.out, QStringLiteral("pruned\t%1\t%2\t%3\t%4\t%5\t%6")
                                   .arg(p.id)
                                   .arg(p.when.toLocalTime().toString(kTimeFormat), pruneReason(p), p.keyword,
                                        p.sender, p.subject)))
            return outputFailed(io);
    return 0;
}

}  // namespace

int runQuarantineCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io) {
    const store::Quarantine quarantine(folder.quarantineFolder());
    if (args.size() == 1 && args[0] == QStringLiteral("list")) return listQuarantine(quarantine, io);
    if (args.size() != 2 || (args[0] != QStringLiteral("show") && args[0] != QStringLiteral("restore"))) {
        std::fputs(kQuarantineUsage, io.err);
        return 2;
    }
    bool ok = false;
    const int id = args[1].toInt(&ok);
    if (!ok || id < 1) {
        printLine(io.err, QStringLiteral("tarnwick-data: no quarantined mail %1").arg(args[1]));
        return 2;
    }
    if (args[0] == QStringLiteral("restore")) return restore(folder, quarantine, id, io);
    auto found = quarantine.find(id);
    if (!found) return quarantineFail(found.error(), io);
    if (!found->has_value()) {
        printLine(io.err, QStringLiteral("tarnwick-data: no quarantined mail %1").arg(args[1]));
        return 2;
    }
    auto raw = quarantine.raw(**found);
    if (!raw) return quarantineFail(raw.error(), io);
    if (std::fwrite(raw->constData(), 1, size_t(raw->size()), io.out) != size_t(raw->size()) ||
        std::fflush(io.out) != 0) {
        printLine(io.err, QStringLiteral("tarnwick-data: cannot write the mail: %1").arg(store::systemReason(errno)));
        return 1;
    }
    return 0;
}

}  // namespace tools
