/*
 * Tests for the settings files: the four-key server settings file, a general section-and-key INI
 * reader and writer, the account file holding a login name and password, and the restored-texts
 * file. Inputs are written as raw bytes, mostly Cp932-encoded, and outputs are compared byte for
 * byte where the exact layout matters.
 */
#include "store/Settings.h"
#include "store/Cp932.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace store;

namespace {
// Replaces the file's content with the given bytes; the assertion stops the test if the file
// cannot be opened.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(ServerSettings, ReadsTheFourKeysAsTheFileGivesThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vbmail.ini"));
    struct Case {
        QByteArray file;
        QString smtp, pop3, mail;
        qint16 apop;
    } cases[] = {
        {"SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=taro@example.jp\r\nAPOP=1\r\n", "smtp.example.jp",
         "pop.example.jp", "taro@example.jp", 1},
        {"smtp=lower\r\nPOP3=p\r\n", "", "p", "", 0},  // keys are case-sensitive
        {"# note\r\nSMTP=s\r\nother text\r\nPOP3=p\r\nMAIL=m\r\nAPOP=0\r\n", "s", "p", "m", 0},
        {"POP3=first\r\nPOP3=second\r\n", "", "second", "", 0},  // the last duplicate wins
        {"APOP=1.5\r\n", "", "", "", 2},                         // rounded, halves to even
        {"APOP=2.5x\r\n", "", "", "", 2},
        {"APOP=yes\r\n", "", "", "", 0},                        // no leading number
        {"APOP= 1\r\nMAIL= spaced \n", "", "", " spaced ", 1},  // values are not trimmed; LF alone ends a line too
        {"POP3=" + QByteArray(150, 'h') + "\r\n", "", QString(100, u'h'), "", 0},
    };
    // A fresh ServerSettings per case means keys the file lacks show as empty strings and 0. Lines
    // with no known key, such as comments, are skipped; APOP accepts a leading space before its
    // number; and a 150-character POP3 value is cut to 100 characters.
    for (const auto& c : cases) {
        writeFile(path, c.file);
        ServerSettings s;
        ASSERT_TRUE(s.read(path));
        EXPECT_EQ(s.SmtpServer, c.smtp) << c.file.constData();
        EXPECT_EQ(s.Pop3Server, c.pop3) << c.file.constData();
        EXPECT_EQ(s.MailAddress, c.mail) << c.file.constData();
        EXPECT_EQ(s.ApopFlag, c.apop) << c.file.constData();
    }
}

TEST(ServerSettings, MissingFileChangesNothingAndWriteRoundTrips) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vbmail.ini"));
    ServerSettings s;
    s.Pop3Server = QStringLiteral("kept");
    // Reading a missing file succeeds and leaves the fields as they were.
    ASSERT_TRUE(s.read(path));
    EXPECT_EQ(s.Pop3Server, QStringLiteral("kept"));

    s = {QStringLiteral("smtp.例.jp"), QStringLiteral("pop3s://pop.example.jp"), QStringLiteral("太郎@example.jp"), 1};
    // write puts the four keys in this order, with CR LF endings and Cp932 text, so the expected
    // bytes are compared exactly.
    ASSERT_TRUE(s.write(path));
    EXPECT_EQ(readFile(path),
              Cp932::encode(QStringLiteral(
                  "SMTP=smtp.例.jp\r\nPOP3=pop3s://pop.example.jp\r\nMAIL=太郎@example.jp\r\nAPOP=1\r\n")));
    ServerSettings back;
    ASSERT_TRUE(back.read(path));
    EXPECT_EQ(back.SmtpServer, s.SmtpServer);
    EXPECT_EQ(back.MailAddress, s.MailAddress);
    EXPECT_EQ(back.ApopFlag, 1);
}

TEST(IniFile, BehavesLikeAPrivateProfile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    const IniFile ini(path);
    // Reading a key from a missing file gives an empty string rather than an error.
    EXPECT_EQ(ini.value(QStringLiteral("EXEINI"), QStringLiteral("NAME")), QString());  // missing file

    // Section and key names match regardless of case, spaces around the key and the value are
    // dropped, and a 300-character value reads back as 255 characters.
    writeFile(path, Cp932::encode(QStringLiteral("[other]\r\nNAME=no\r\n[exeini]\r\nname = 太郎 \r\nLONG=") +
                                  QString(300, u'x') + QStringLiteral("\r\n[last]\r\nk=v\r\n")));
    EXPECT_EQ(ini.value(QStringLiteral("EXEINI"), QStringLiteral("NAME")),
              QStringLiteral("太郎"));  // case-insensitive names
    EXPECT_EQ(ini.value(QStringLiteral("EXEINI"), QStringLiteral("LONG")).size(), 255);
    EXPECT_EQ(ini.value(QStringLiteral("EXEINI"), QStringLiteral("MISSING")), QString());

    // setValue changes a key in place, adds a new key to an existing section, and adds a new
    // section; a value holding CR LF must not produce a separate key line.
    ASSERT_TRUE(ini.setValue(QStringLiteral("EXEINI"), QStringLiteral("NAME"), QStringLiteral("花子")));
    ASSERT_TRUE(ini.setValue(QStringLiteral("EXEINI"), QStringLiteral("NEW"), QStringLiteral("n")));
    ASSERT_TRUE(ini.setValue(QStringLiteral("Fresh"), QStringLiteral("a"), QStringLiteral("b\r\nINJECTED=1")));
    EXPECT_EQ(ini.value(QStringLiteral("exeini"), QStringLiteral("name")), QStringLiteral("花子"));
    EXPECT_EQ(ini.value(QStringLiteral("EXEINI"), QStringLiteral("NEW")), QStringLiteral("n"));
    EXPECT_EQ(ini.value(QStringLiteral("other"), QStringLiteral("NAME")), QStringLiteral("no"));
    EXPECT_EQ(ini.value(QStringLiteral("last"), QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(ini.value(QStringLiteral("Fresh"), QStringLiteral("INJECTED")), QString());
    // The rewritten file keeps the last section intact, adds no blank lines, and writes the
    // changed key as a Cp932 NAME line with CR LF.
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.contains("\r\n[last]\r\nk=v\r\n"));
    EXPECT_FALSE(bytes.contains("\n\n"));
    EXPECT_TRUE(bytes.contains(Cp932::encode(QStringLiteral("NAME=花子\r\n"))));
}

TEST(AccountFile, StoresOwnerOnlyAndForgetRemovesThePassword) {
    QTemporaryDir dir;
    const AccountFile account{dir.filePath(QStringLiteral("iniIdPass.ini"))};
    // store writes the name, the password and NAME3 set to 1 under EXEINI, and leaves the file
    // readable and writable only by its owner.
    ASSERT_TRUE(account.store(QStringLiteral("taro"), QStringLiteral("s3cret")));
    EXPECT_EQ(account.id(), QStringLiteral("taro"));
    EXPECT_EQ(account.password(), QStringLiteral("s3cret"));
    EXPECT_EQ(account.keep(), QStringLiteral("1"));
    EXPECT_EQ(QFileInfo(account.path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(readFile(account.path), QByteArray("[EXEINI]\r\nNAME=taro\r\nNAME2=s3cret\r\nNAME3=1\r\n"));

    // forget sets NAME3 to 0 and clears the password but keeps the name; the password bytes must
    // be gone from the file, not just hidden.
    ASSERT_TRUE(account.forget());
    EXPECT_EQ(account.keep(), QStringLiteral("0"));
    EXPECT_EQ(account.id(), QStringLiteral("taro"));
    EXPECT_EQ(account.password(), QString());
    EXPECT_FALSE(readFile(account.path).contains("s3cret"));

    ::chmod(QFile::encodeName(account.path).constData(), 0644);  // a file made elsewhere gets narrowed on rewrite
    ASSERT_TRUE(account.store(QStringLiteral("jiro"), QStringLiteral("p")));
    EXPECT_EQ(QFileInfo(account.path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(RestoredTexts, AreTrimmedAndEmptyWithoutTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("iniIdPass2.ini"));
    // A missing file gives four empty texts; values that are present come back trimmed of
    // surrounding spaces.
    RestoredTexts none = RestoredTexts::read(path);
    EXPECT_TRUE(none.name3.isEmpty() && none.name5.isEmpty() && none.name7.isEmpty() && none.name9.isEmpty());
    writeFile(path,
              Cp932::encode(QStringLiteral("[EXEINI]\r\nNAME3=  ヘルプ \r\nNAME5=拡大\r\nNAME7=a@b\r\nNAME9=x\r\n")));
    const RestoredTexts t = RestoredTexts::read(path);
    EXPECT_EQ(t.name3, QStringLiteral("ヘルプ"));
    EXPECT_EQ(t.name5, QStringLiteral("拡大"));
    EXPECT_EQ(t.name7, QStringLiteral("a@b"));
    EXPECT_EQ(t.name9, QStringLiteral("x"));
}
