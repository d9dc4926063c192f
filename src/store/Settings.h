#pragma once
#include "store/Result.h"

#include <QString>

namespace store {

// The server settings of "vbmail.ini" (current directory): one "KEY=value" line each, code page 932, CR LF.
struct ServerSettings {
    QString SmtpServer;
    QString Pop3Server;
    QString MailAddress;
    qint16 ApopFlag = 0;

    // Missing file: nothing changes. Keys match on the first five characters, case-sensitively;
    // values are characters 6 to 105; a key given twice takes its last value.
    Result<void> read(const QString& path = QStringLiteral("vbmail.ini"));
    Result<void> write(const QString& path = QStringLiteral("vbmail.ini")) const;
};

// The leading decimal number of a text, rounded to an integer (halves to even); 0 when there is none.
qint16 leadingNumber(const QString& text);

// A private-profile INI file: sections and keys compared without regard to case, values of at most
// 255 characters, missing file or key read as empty text, a write keeps every other key and section.
// Code page 932, CR LF.
class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}
    QString value(const QString& section, const QString& key) const;
    // ownerOnly: the file is created and rewritten readable by its owner only (it holds a password).
    Result<void> setValue(const QString& section, const QString& key, const QString& value,
                          bool ownerOnly = false) const;

private:
    QString path_;
};

inline const QString kIniSection = QStringLiteral("EXEINI");

// The account of "iniIdPass.ini": NAME, NAME2 (the password), NAME3 ("1" keep, "0" not).
struct AccountFile {
    QString path;
    QString id() const { return IniFile(path).value(kIniSection, QStringLiteral("NAME")); }
    QString password() const { return IniFile(path).value(kIniSection, QStringLiteral("NAME2")); }
    QString keep() const { return IniFile(path).value(kIniSection, QStringLiteral("NAME3")); }
    // "NAME", "NAME2", "NAME3" = "1", in that order.
    Result<void> store(const QString& id, const QString& password) const;
    // "NAME2" emptied and "NAME3" = "0": a password kept earlier does not stay behind; the ID stays.
    Result<void> forget() const;

    // The sending account, for a provider whose SMTP login differs from the POP account: "SMTPNAME" and
    // "SMTPNAME2" (the password, kept like "NAME2"). An empty SMTPNAME means sending logs in as the POP account.
    QString smtpId() const { return IniFile(path).value(kIniSection, QStringLiteral("SMTPNAME")); }
    QString smtpPassword() const { return IniFile(path).value(kIniSection, QStringLiteral("SMTPNAME2")); }
    Result<void> storeSmtp(const QString& id, const QString& password) const;
    // "SMTPNAME2" emptied; the ID stays.
    Result<void> forgetSmtp() const;
};

// The four texts of "iniIdPass2.ini" restored at start-up, trimmed.
struct RestoredTexts {
    QString name3, name5, name7, name9;
    static RestoredTexts read(const QString& path);
};

}  // namespace store
