#pragma once
#include "store/Result.h"

#include <QString>
#include <QStringList>

// Text files of the body pane's tools: code page 932, read and written line by line.
namespace editor {

// The lines of a file: a line ends at CR or at CR LF; an LF alone stays inside its line. A last line
// without an ending is a line too; an empty file has none.
store::Result<QStringList> readLines(const QString& path);

struct Written {
    // Some character had no code page 932 spelling and was written as "・".
    bool replaced = false;
};

// Writes every line followed by CR LF, replacing the file (no lines: an empty file). The old file stays
// whole until the new one is complete, unless its folder takes no new file, when it is written in place.
store::Result<Written> writeLines(const QString& path, const QStringList& lines);

}  // namespace editor
