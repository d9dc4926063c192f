#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// export FILE: a mailbox (vbmdata1.data … vbmdata10.data) or the sent history (vbmdata30.data) as a mailbox
// file on standard output, for another mail program. Exit 0 done, 1 file or write error, 2 usage.
int runExportCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
