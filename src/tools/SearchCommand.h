#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// search [--box FILE]... TERM...: every live mail of the mailboxes and the sent history (or of the boxes named)
// whose subject, sender or body holds every term, newest first, one JSON object a line
// ({"box": "vbmdata3.data", "n": k, "Subject": …, "From": …, "Date": …}).
// Exit 0 with hits, 1 with none, 2 usage, 3 a box could not be read (the hits of the others are printed).
int runSearchCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
