#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// import FILE: every message of a mailbox file, decoded as a receive run decodes it (attachments into the
// attachment folder), appended to mailbox 10. All or nothing: a malformed file or a failure on the way
// stores no record and leaves no attachment behind.
// Exit 0 imported, 1 file error, 2 usage or a file that is no well-formed mailbox file, 4 a receive run, another
// import or a quarantine restore holds the data folder.
int runImportCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
