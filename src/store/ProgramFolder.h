#pragma once
#include "store/RecordFile.h"
#include "store/Result.h"

#include <QString>

namespace store {

// The program folder P (the folder of the running executable) and every path built from it.
// One spelling per file, so nothing exists twice on a case-sensitive file system; a file or folder that
// already exists under another case ("Vbmdata50.data") is used as it is spelt.
class ProgramFolder {
public:
    // `companionFolder`: where the aquarium lives when it is not the folder "Data" under `root` (an installed
    // program keeps it beside its other programs, not in the user's data).
    explicit ProgramFolder(QString root, QString companionFolder = QString());
    // The folder of the running executable (needs a QCoreApplication).
    static ProgramFolder ofExecutable();

    // The program folder of a program started from `executableDir`: that folder itself when the program may
    // write there (a copied program folder, laid out as delivered), otherwise, and always when it runs from
    // under /usr, the user's own folder userDataFolder(), so an installed program never writes beside itself
    // and two users never share data. The aquarium stays in "Data" beside the executable when that folder
    // exists, else it is `installedCompanion` (where a package installs it).
    static ProgramFolder forProgram(const QString& executableDir, const QString& installedCompanion = QString());
    // forProgram() for the running executable; the aquarium of an installed program is `companionRelative`
    // from the executable's folder ("../libexec/tarnwick").
    static ProgramFolder forExecutable(const QString& companionRelative = QString());
    // $XDG_DATA_HOME/tarnwick, or ~/.local/share/tarnwick when XDG_DATA_HOME is unset, empty or relative.
    static QString userDataFolder();
    static QString userDataFolder(const QString& xdgDataHome, const QString& home);
    // True for a folder the program must keep its data out of: under /usr, or not writable for this user.
    static bool isInstalledLocation(const QString& executableDir);

    const QString& root() const { return root_; }
    QString dataFolder() const;        // "★MAilData"
    QString quickSaveFolder() const;   // "■TextQuickSave"
    QString attachmentFolder() const;  // "添付フォルダ"
    QString companionFolder() const;   // "Data", holding the aquarium
    QString aquariumProgram() const;   // "Data/vezevod"

    QString dataFile(const QString& name) const;  // a file of the data folder
    QString mailboxPath(int mailbox) const;       // "vbmdata<k>.data", k = 1…10
    RecordFile mailbox(int mailbox) const;
    RecordFile sentHistory() const;    // "vbmdata30.data"
    RecordFile registry() const;       // "vbmdata.data"
    RecordFile master() const;         // "VBMASTER.INI"
    RecordFile addressBook() const;    // "vbmdata20.data"
    RecordFile spamKeywords() const;   // "vbmdata50.data"
    QString accountIni() const;        // "iniIdPass.ini"
    QString restoreIni() const;        // "iniIdPass2.ini"
    QString receiveLockFile() const;   // "receive.lock": held by a receive run (FolderLock) while it works
    QString quarantineFolder() const;  // "quarantine": mail a spam keyword removed (store::Quarantine)

    // Creates missing folders and the initial registry when "vbmdata.data" is missing, and resolves
    // companions left by an interrupted compaction (each one resolved is added to *resolved, so the
    // caller can tell the user once). Never overwrites what is there.
    Result<void> ensureLayout(QList<CompanionOutcome>* resolved = nullptr) const;

    // Every record file of the data folder, by its one spelling, with its layout.
    struct KnownFile {
        QString name;
        const RecordLayout* layout;
    };
    static QList<KnownFile> knownFiles();
    // The known file a name refers to (names are compared without regard to case); nullopt otherwise.
    static std::optional<KnownFile> knownFile(const QString& name);

private:
    QString root_;
    QString companion_;  // empty: "Data" under root_
};

inline const QString kDataFolderName = QStringLiteral("★MAilData");
inline const QString kQuickSaveFolderName = QStringLiteral("■TextQuickSave");
inline const QString kAttachmentFolderName = QStringLiteral("添付フォルダ");
inline const QString kCompanionFolderName = QStringLiteral("Data");
inline const QString kOtherMailboxName = QStringLiteral("その他");

}  // namespace store
