#pragma once
#include "store/Fd.h"
#include "store/Result.h"

#include <QString>

namespace store {

// What a power cut must not take: a file's bytes are on disk only after an fsync or fdatasync of the file,
// and a name in a folder (a new file, a new folder, a rename) only after an fsync of that folder.

// Flushes the bytes of the file open as `fd` (fdatasync: enough for a file that is read back by name, size
// included); false with errno set when it failed.
bool syncData(const Fd& fd);

// Creates `folder` and any missing folder above it, each one flushed into the folder that holds it, so a
// file made durable inside cannot vanish with a folder that was never recorded.
Result<void> makeFolders(const QString& folder);

}  // namespace store
