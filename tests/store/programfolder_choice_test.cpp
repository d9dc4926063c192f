// Where the program keeps its data: beside itself in a copied program folder, in the user's own folder when
// installed.
#include "store/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using store::ProgramFolder;

namespace {

// Sets environment variables for one test and puts them back.
class Environment {
public:
    void set(const char* name, const QString& value) {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value.toUtf8());
    }
    void unset(const char* name) {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qunsetenv(name);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet) qputenv(it->name, it->value);
            else qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved_;
};

TEST(ProgramFolderChoice, TheUserFolderFollowsTheBaseDirectoryRules) {
    const struct {
        QString xdg, home, expected;
    } cases[] = {
        {QStringLiteral("/home/taro/data"), QStringLiteral("/home/taro"), QStringLiteral("/home/taro/data/tarnwick")},
        {QString(), QStringLiteral("/home/taro"), QStringLiteral("/home/taro/.local/share/tarnwick")},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {QStringLiteral("data"), QStringLiteral("/home/taro"), QStringLiteral("/home/taro/.local/share/tarnwick")},
        {QStringLiteral("/srv/x/"), QStringLiteral("/home/taro"), QStringLiteral("/srv/x/tarnwick")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.toStdString());
        EXPECT_EQ(ProgramFolder::userDataFolder(c.xdg, c.home), c.expected);
    }
}

TEST(ProgramFolderChoice, ACopiedWritableFolderKeepsItsDataBesideTheProgram) {
    QTemporaryDir copy;
    const ProgramFolder folder = ProgramFolder::forProgram(copy.path(), QStringLiteral("/usr/libexec/tarnwick"));
    EXPECT_EQ(folder.root(), QDir(copy.path()).absolutePath());
    EXPECT_EQ(folder.companionFolder(), copy.path() + QStringLiteral("/Data"));
    EXPECT_EQ(folder.aquariumProgram(), copy.path() + QStringLiteral("/Data/vezevod"));
    EXPECT_FALSE(ProgramFolder::isInstalledLocation(copy.path()));
}

TEST(ProgramFolderChoice, AnInstalledProgramUsesEachUsersOwnFolder) {
    QTemporaryDir homes;
    Environment env;
    env.unset("XDG_DATA_HOME");
    // Under /usr even when the user may write there (root may write /usr/bin).
    for (const QString& dir : {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr")})
        EXPECT_TRUE(ProgramFolder::isInstalledLocation(dir)) << dir.toStdString();
    // A folder that cannot be written (here: one that is not there).
    EXPECT_TRUE(ProgramFolder::isInstalledLocation(homes.path() + QStringLiteral("/gone")));

    env.set("HOME", homes.path() + QStringLiteral("/taro"));
    const ProgramFolder taro = ProgramFolder::forProgram(QStringLiteral("/usr/bin"),
                                                         QStringLiteral("/usr/bin/../libexec/tarnwick"));
    env.set("HOME", homes.path() + QStringLiteral("/hanako"));
    const ProgramFolder hanako = ProgramFolder::forProgram(QStringLiteral("/usr/bin"),
                                                           QStringLiteral("/usr/bin/../libexec/tarnwick"));
    EXPECT_EQ(taro.root(), homes.path() + QStringLiteral("/taro/.local/share/tarnwick"));
    EXPECT_EQ(hanako.root(), homes.path() + QStringLiteral("/hanako/.local/share/tarnwick"));
    // The aquarium is where the package put it, not in the user's data.
    EXPECT_EQ(taro.aquariumProgram(), QStringLiteral("/usr/libexec/tarnwick/vezevod"));

    env.set("XDG_DATA_HOME", homes.path() + QStringLiteral("/xdg"));
    EXPECT_EQ(ProgramFolder::forProgram(QStringLiteral("/usr/bin")).root(), homes.path() + QStringLiteral("/xdg/tarnwick"));
}

TEST(ProgramFolderChoice, TheFirstStartLaysOutTheUsersFolderWhole) {
    QTemporaryDir homes;
    QTemporaryDir package;  // stands for /usr/libexec/tarnwick
    Environment env;
    env.unset("XDG_DATA_HOME");
    env.set("HOME", homes.path());
    const ProgramFolder folder = ProgramFolder::forProgram(QStringLiteral("/usr/bin"), package.path());
    ASSERT_FALSE(QFileInfo::exists(homes.path() + QStringLiteral("/.local")));

    ASSERT_TRUE(folder.ensureLayout().ok());
    const QString root = homes.path() + QStringLiteral("/.local/share/tarnwick");
    for (const QString& sub : {store::kDataFolderName, store::kQuickSaveFolderName, store::kAttachmentFolderName})
        EXPECT_TRUE(QFileInfo(root + u'/' + sub).isDir()) << sub.toStdString();
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/★MAilData/vbmdata.data")).size(), 10 * 1306);
    // The package's folder is not the user's to lay out: no "Data" appears in the user's folder.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Data")));
    EXPECT_TRUE(QDir(package.path()).isEmpty());

    // A layout whose aquarium folder is missing is still laid out (nothing is made there).
    const ProgramFolder notInstalled(homes.path() + QStringLiteral("/other"), homes.path() + QStringLiteral("/no-aquarium"));
    EXPECT_TRUE(notInstalled.ensureLayout().ok());
    EXPECT_FALSE(QFileInfo::exists(homes.path() + QStringLiteral("/no-aquarium")));
}

}  // namespace
