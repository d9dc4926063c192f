/*
 * Works out where the program keeps its data and builds every data path from one root. forProgram
 * and forExecutable pick that root: the executable's folder when it is writable and not under
 * /usr, otherwise the per-user XDG data folder. They also pick the aquarium's companion folder.
 * The accessors then join fixed names to the root or to the data folder. knownFiles lists the
 * record files with their layouts. ensureLayout creates missing folders, resolves companions for
 * each of those files, and writes a ten-entry registry when none exists.
 */
#include "store/ProgramFolder.h"

#include "store/Durable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace store {

// The root is made absolute at construction, so a later change of working directory does not move
// it. An empty companion stays empty, meaning "Data" under the root. Any other companion is made
// absolute and cleaned, so it compares exactly with companionFolder() in ensureLayout.
ProgramFolder::ProgramFolder(QString root, QString companionFolder)
    : root_(QDir(root).absolutePath()),
      companion_(companionFolder.isEmpty() ? QString() : QDir::cleanPath(QDir(companionFolder).absolutePath())) {}

ProgramFolder ProgramFolder::ofExecutable() { return ProgramFolder(QCoreApplication::applicationDirPath()); }

// Example: xdgDataHome "data" (relative) and home "/home/u" give base "/home/u/.local/share" and
// the result "/home/u/.local/share/tarnwick". An empty xdgDataHome is not absolute either, so it
// falls back the same way.
QString ProgramFolder::userDataFolder(const QString& xdgDataHome, const QString& home) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    const QString base = QDir::isAbsolutePath(xdgDataHome) ? xdgDataHome : home + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tarnwick"));
}

QString ProgramFolder::userDataFolder() {
    QString home = qEnvironmentVariable("HOME");
    // A HOME that is unset, empty or relative is replaced by Qt's home directory, so the fallback
    // in the overload above is built on that instead.
    if (!QDir::isAbsolutePath(home)) home = QDir::homePath();
    return userDataFolder(qEnvironmentVariable("XDG_DATA_HOME"), home);
}

bool ProgramFolder::isInstalledLocation(const QString& executableDir) {
    const QString dir = QDir::cleanPath(QDir(executableDir).absolutePath());
    // Root may write /usr/bin, but an installed program's files belong to the package manager.
    if (dir == QStringLiteral("/usr") || dir.startsWith(QStringLiteral("/usr/"))) return true;
    // access() checks write permission for the real user. A folder that does not exist also fails
    // the check, so it counts as an installed location.
    return ::access(QFile::encodeName(dir).constData(), W_OK) != 0;
}

// Example: run from /usr/bin with installedCompanion "/usr/libexec/tarnwick". The root becomes
// userDataFolder(), and the aquarium is /usr/bin/Data if that folder exists, otherwise
// /usr/libexec/tarnwick.
ProgramFolder ProgramFolder::forProgram(const QString& executableDir, const QString& installedCompanion) {
    if (!isInstalledLocation(executableDir)) return ProgramFolder(executableDir);
    // A read-only copy of a program folder still has its aquarium in "Data"; an installed program has it
    // where the package put it.
    const QString delivered = executableDir + u'/' + kCompanionFolderName;
    // With no installed companion given, the path beside the executable is chosen even when it
    // does not exist.
    const bool beside = installedCompanion.isEmpty() || QFileInfo(delivered).isDir();
    return ProgramFolder(userDataFolder(), beside ? delivered : installedCompanion);
}

ProgramFolder ProgramFolder::forExecutable(const QString& companionRelative) {
    const QString dir = QCoreApplication::applicationDirPath();
    // An empty relative path leaves installedCompanion empty, so forProgram uses "Data" beside the
    // executable.
    return forProgram(dir, companionRelative.isEmpty() ? QString() : dir + u'/' + companionRelative);
}

// The data folder and its files are found whatever the case of their names ("★MailData", "Vbmdata50.data").
QString ProgramFolder::dataFolder() const { return existingSpelling(root_, kDataFolderName); }
QString ProgramFolder::quickSaveFolder() const { return root_ + u'/' + kQuickSaveFolderName; }
QString ProgramFolder::attachmentFolder() const { return root_ + u'/' + kAttachmentFolderName; }
QString ProgramFolder::companionFolder() const {
    // An empty companion_ means the aquarium lives in "Data" under the root.
    return companion_.isEmpty() ? root_ + u'/' + kCompanionFolderName : companion_;
}
QString ProgramFolder::aquariumProgram() const { return companionFolder() + QStringLiteral("/vezevod"); }
QString ProgramFolder::dataFile(const QString& name) const { return existingSpelling(dataFolder(), name); }
QString ProgramFolder::mailboxPath(int k) const { return dataFile(QStringLiteral("vbmdata%1.data").arg(k)); }
QString ProgramFolder::receiveLockFile() const { return dataFile(QStringLiteral("receive.lock")); }
QString ProgramFolder::quarantineFolder() const { return dataFile(QStringLiteral("quarantine")); }
RecordFile ProgramFolder::mailbox(int k) const { return RecordFile(mailboxPath(k), kMailRecord); }
RecordFile ProgramFolder::sentHistory() const {
    return RecordFile(dataFile(QStringLiteral("vbmdata30.data")), kSentRecord);
}
RecordFile ProgramFolder::registry() const {
    return RecordFile(dataFile(QStringLiteral("vbmdata.data")), kSorterEntry);
}
RecordFile ProgramFolder::master() const { return RecordFile(dataFile(QStringLiteral("VBMASTER.INI")), kSorterEntry); }
RecordFile ProgramFolder::addressBook() const {
    return RecordFile(dataFile(QStringLiteral("vbmdata20.data")), kAddressEntry);
}
RecordFile ProgramFolder::spamKeywords() const {
    return RecordFile(dataFile(QStringLiteral("vbmdata50.data")), kSpamKeyword);
}
QString ProgramFolder::accountIni() const { return dataFile(QStringLiteral("iniIdPass.ini")); }
QString ProgramFolder::restoreIni() const { return dataFile(QStringLiteral("iniIdPass2.ini")); }

// The ten mailboxes numbered 1…10 come first, then the other record files. VBMASTER.INI shares the
// registry's layout kSorterEntry.
QList<ProgramFolder::KnownFile> ProgramFolder::knownFiles() {
    QList<KnownFile> files;
    for (int k = 1; k <= 10; ++k) files.append({QStringLiteral("vbmdata%1.data").arg(k), &kMailRecord});
    files.append({QStringLiteral("vbmdata30.data"), &kSentRecord});
    files.append({QStringLiteral("vbmdata.data"), &kSorterEntry});
    files.append({QStringLiteral("VBMASTER.INI"), &kSorterEntry});
    files.append({QStringLiteral("vbmdata20.data"), &kAddressEntry});
    files.append({QStringLiteral("vbmdata50.data"), &kSpamKeyword});
    return files;
}

std::optional<ProgramFolder::KnownFile> ProgramFolder::knownFile(const QString& name) {
    for (const KnownFile& f : knownFiles())
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return f;
    return std::nullopt;
}

Result<void> ProgramFolder::ensureLayout(QList<CompanionOutcome>* resolved) const {
    // A folder that already exists as a directory is skipped, so nothing present is replaced.
    for (const QString& folder : {root_, dataFolder(), quickSaveFolder(), attachmentFolder(), companionFolder()}) {
        // An installed aquarium's folder belongs to the package, not to this layout.
        if (QFileInfo(folder).isDir() || (folder == companionFolder() && !companion_.isEmpty())) continue;
        // Flushed into its parent: mail kept in it must not vanish with the folder.
        if (auto made = makeFolders(folder); !made) return made;
    }
    // Any failure to resolve a companion stops ensureLayout at once. Only outcomes whose action is
    // not None are reported. This runs before the registry check below.
    for (const KnownFile& f : knownFiles()) {
        auto r = RecordFile(dataFile(f.name), *f.layout).resolveCompanion();
        if (!r) return r.error();
        if (resolved && r->action != CompanionOutcome::None) resolved->append(*r);
    }
    const RecordFile reg = registry();
    // The registry is written only when its file does not exist at all. An existing file is left
    // as it is, whatever its size.
    if (!QFileInfo::exists(reg.path())) {
        // The initial registry: ten entries, all empty but the last one's name.
        for (int k = 1; k <= 10; ++k) {
            Record r(kSorterEntry);
            // Every text field is set to an empty string explicitly. Each entry k is written as
            // record number k.
            for (const Field& f : kSorterEntry.fields)
                if (f.kind == Field::Text) r.setText(f, QString());
            if (k == 10) r.setText(store::fields::Name, kOtherMailboxName);
            if (auto w = reg.write(k, r); !w) return w;
        }
        // One sync after all ten writes makes the new registry durable before success is returned.
        // A failed write returns early without syncing.
        if (auto s = reg.sync(); !s) return s;
    }
    return {};
}

}  // namespace store
