/*
 * Reads a file whole, splits its bytes at CR or CR LF and decodes each line from code page 932.
 * Writes lines encoded the same way, each ended by CR LF, and notes whether any line had a
 * character that could not be encoded. A path that exists but is not a plain file is overwritten
 * in place. Any other path goes through QSaveFile, so the old file is replaced only when the new
 * one is complete.
 */
#include "editor/TextFile.h"

#include "store/Cp932.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace editor {

store::Result<QStringList> readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return store::StoreError{path, file.errorString()};
    const QByteArray bytes = file.readAll();
    // A read failure shows only through error(); it returns the error, never a partial list of
    // lines.
    if (file.error() != QFileDevice::NoError) return store::StoreError{path, file.errorString()};

    // CR and LF never occur inside a double-byte character of code page 932, so bytes split safely.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A lone LF is not an ending, so it stays in the line's bytes. Example: "a\r\nb\rc" gives
        // "a" (the LF is stepped over with its CR), then "b", then "c" from the tail.
        if (bytes[i] != '\r') continue;
        lines.append(store::Cp932::decode(bytes.constData() + start, i - start));
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Only bytes after the last ending make a line, so a file ending in CR LF gets no empty last
    // line.
    if (start < bytes.size()) lines.append(store::Cp932::decode(bytes.constData() + start, bytes.size() - start));
    return lines;
}

store::Result<Written> writeLines(const QString& path, const QStringList& lines) {
    Written written;
    QByteArray bytes;
    for (const QString& line : lines) {
        // canEncode is asked only until the first miss, but every line is still encoded.
        if (!written.replaced && !store::Cp932::canEncode(line)) written.replaced = true;
        bytes += store::Cp932::encode(line);
        bytes += "\r\n";
    }
    // A device or anything else that is not a plain file is written in place: it cannot be replaced.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return store::StoreError{path, file.errorString()};
        return written;
    }
    QSaveFile file(path);
    // When the folder cannot take a temporary file, QSaveFile writes straight into the target
    // instead.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return store::StoreError{path, file.errorString()};
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // The reason is kept before cancelling, which discards the new bytes and leaves the old
        // file as it was.
        file.cancelWriting();
        return store::StoreError{path, reason};
    }
    if (!file.commit()) return store::StoreError{path, file.errorString()};
    return written;
}

}  // namespace editor
