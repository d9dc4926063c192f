/*
 * Reads and writes small text settings files: the server file, whose lines have fixed
 * five-character keys, and INI files through IniFile, which AccountFile and RestoredTexts use.
 * Files are decoded and encoded as code page 932 and split into lines by readLines, whatever their
 * line endings. Every write rebuilds the whole file and replaces it through replaceFile. Each
 * setValue call rereads and rewrites the file, so a multi-key update is a series of separate
 * replacements.
 */
#include "store/Settings.h"

#include "store/Cp932.h"
#include "store/RecordFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>

namespace store {

namespace {

// Characters kept after the five-character key of a server settings line.
constexpr int kValueChars = 100;
// Longest value IniFile::value returns, in characters.
constexpr int kIniValueChars = 255;

// CR LF and a lone CR both become LF, and one empty line left by a final break is dropped, so
// "a\r\nb\r\n" gives ["a", "b"].
QStringList readLines(const QByteArray& bytes) {
    QString text = Cp932::decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Writes the whole file through a companion and renames it in place, so a crash leaves the old or the new file.
Result<void> replaceFile(const QString& path, const QByteArray& content, mode_t mode) {
    const QString tmp = path + QStringLiteral(".new");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return StoreError{path, systemReason(errno)};
    ::fchmod(fd, mode);  // an old companion may carry wider rights
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        // A short write continues from where it stopped, and an interrupted write is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(tmpName.constData());
            return StoreError{path, systemReason(err)};
        }
        done += n;
    }
    // The data is flushed before the rename so the name never points at unwritten content; on
    // failure the companion is removed and the original file stays.
    if (::fdatasync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        return StoreError{path, systemReason(err)};
    }
    if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        return StoreError{path, systemReason(err)};
    }
    return syncFolder(QFileInfo(path).absolutePath());
}

}  // namespace

// Skips blanks, then reads a sign, digits and a fraction, ignoring what follows. nearbyint rounds
// halves to even in the default mode. " 12abc" gives 12, "-3.6" gives -4, "2.5" gives 2, "x" gives
// 0, and "99999" is clamped to 32767.
qint16 leadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    bool any = i > digitsStart;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        const qsizetype frac = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
        any = any || i > frac;
    }
    if (!any) return 0;
    const double v = std::nearbyint(text.mid(start, i - start).toDouble());
    return qint16(std::clamp(v, -32768.0, 32767.0));  // a 16-bit setting cannot hold more
}

Result<void> ServerSettings::read(const QString& path) {
    QFile f(path);
    // A missing file counts as success and leaves every field as it was.
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly)) return StoreError{path, f.errorString()};
    for (const QString& line : readLines(f.readAll())) {
        const QString key = line.left(5);
        const QString value = line.mid(5, kValueChars);
        // Keys are case-sensitive and unknown lines are ignored; a key given twice keeps its last
        // value.
        if (key == u"SMTP=")
            SmtpServer = value;
        else if (key == u"POP3=")
            Pop3Server = value;
        else if (key == u"MAIL=")
            MailAddress = value;
        else if (key == u"APOP=")
            ApopFlag = leadingNumber(value);
    }
    return {};
}

Result<void> ServerSettings::write(const QString& path) const {
    const QString text = QStringLiteral("SMTP=%1\r\nPOP3=%2\r\nMAIL=%3\r\nAPOP=%4\r\n")
                             .arg(SmtpServer, Pop3Server, MailAddress, QString::number(ApopFlag));
    // Values are written whole, so one longer than 100 characters is cut when it is read back.
    return replaceFile(path, Cp932::encode(text), 0644);
}

QString IniFile::value(const QString& section, const QString& key) const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    bool inSection = false;
    for (const QString& raw : readLines(f.readAll())) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Section names are compared trimmed and case-insensitively; each header resets the
            // flag, so a repeated section is searched as well.
            inSection = close > 0 && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
        QString v = line.mid(eq + 1).trimmed();
        // One pair of matching outer quotes, double or single, is removed.
        if (v.size() >= 2 && ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
            v = v.mid(1, v.size() - 2);
        return v.left(kIniValueChars);
    }
    return {};
}

Result<void> IniFile::setValue(const QString& section, const QString& key, const QString& value, bool ownerOnly) const {
    QStringList lines;
    QFile f(path_);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) return StoreError{path_, f.errorString()};
        lines = readLines(f.readAll());
        f.close();
    }
    // A value is one line: line breaks would make keys of their own.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString entry = key + u'=' + clean;

    // insertAt follows the last non-empty line of the section, so a new key goes before the blank
    // lines that separate sections.
    qsizetype sectionLine = -1, insertAt = -1;
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            if (sectionLine >= 0) break;  // the section ended without the key
            const qsizetype close = line.indexOf(u']');
            if (close > 0 && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0) {
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionLine < 0) continue;
        if (!line.isEmpty()) insertAt = i + 1;
        const qsizetype eq = line.indexOf(u'=');
        // Only the first matching key is replaced and the loop stops; its line is rewritten with
        // the key as spelt here.
        if (eq >= 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            written = true;
        }
    }
    if (!written) {
        // ["[A]", "x=1", "", "[B]"] with A and y=2 becomes ["[A]", "x=1", "y=2", "", "[B]"]; a
        // missing section is added at the end with its header.
        if (sectionLine < 0) {
            lines.append(u'[' + section + u']');
            lines.append(entry);
        } else {
            lines.insert(insertAt, entry);
        }
    }
    // Every line is rejoined with CR LF whatever ending it had; ownerOnly makes the file 0600.
    QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return replaceFile(path_, Cp932::encode(text), ownerOnly ? 0600 : 0644);
}

// Three separate rewrites: a failure stops the rest and leaves the keys already written in place.
Result<void> AccountFile::store(const QString& id, const QString& password) const {
    const IniFile ini(path);
    if (auto r = ini.setValue(kIniSection, QStringLiteral("NAME"), id, true); !r) return r;
    if (auto r = ini.setValue(kIniSection, QStringLiteral("NAME2"), password, true); !r) return r;
    return ini.setValue(kIniSection, QStringLiteral("NAME3"), QStringLiteral("1"), true);
}

// NAME is kept; only NAME2 is emptied and NAME3 set to 0.
Result<void> AccountFile::forget() const {
    const IniFile ini(path);
    if (auto r = ini.setValue(kIniSection, QStringLiteral("NAME2"), QString(), true); !r) return r;
    return ini.setValue(kIniSection, QStringLiteral("NAME3"), QStringLiteral("0"), true);
}

Result<void> AccountFile::storeSmtp(const QString& id, const QString& password) const {
    const IniFile ini(path);
    if (auto r = ini.setValue(kIniSection, QStringLiteral("SMTPNAME"), id, true); !r) return r;
    return ini.setValue(kIniSection, QStringLiteral("SMTPNAME2"), password, true);
}

Result<void> AccountFile::forgetSmtp() const {
    const IniFile ini(path);
    // Nothing to forget in a file that keeps no sending password: the file is not made for it.
    if (!QFileInfo::exists(path) || smtpPassword().isEmpty()) return {};
    return ini.setValue(kIniSection, QStringLiteral("SMTPNAME2"), QString(), true);
}

RestoredTexts RestoredTexts::read(const QString& path) {
    const IniFile ini(path);
    // A missing file or key gives an empty string, and each value is trimmed of all whitespace.
    return {ini.value(kIniSection, QStringLiteral("NAME3")).trimmed(),
            ini.value(kIniSection, QStringLiteral("NAME5")).trimmed(),
            ini.value(kIniSection, QStringLiteral("NAME7")).trimmed(),
            ini.value(kIniSection, QStringLiteral("NAME9")).trimmed()};
}

}  // namespace store
