#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// quarantine list | show ID | restore ID: the mails a spam keyword removed, by their ids, and (list) the ones
// dropped for age or size. restore holds the receive lock, decodes the mail as a receive run does, appends it
// to mailbox 10 and then removes it from the quarantine, so an id is restored once.
// Exit 0 done, 1 file error or output that cannot be written, 2 usage or no such entry, 4 the data folder is
// held by a receive run, an import or another restore.
int runQuarantineCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
