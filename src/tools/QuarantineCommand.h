#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// quarantine list | show N | restore N: the mails a spam keyword removed. restore decodes the mail as a
// receive run does, appends it to mailbox 10 and then removes it from the quarantine.
// Exit 0 done, 1 file error, 2 usage or no such entry.
int runQuarantineCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
