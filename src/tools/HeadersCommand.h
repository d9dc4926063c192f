#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// headers FILE: the list fields of every record of a mailbox or the sent history, one JSON object a line
// ({"n": k, "Subject": …, "From": …, "Date": …}; the sent history's "From" is its recipient, as its list
// shows it), read through the list index exactly as the window's list reads them.
// Exit 0 done, 1 file error, 2 usage or a file without a mail list.
int runHeadersCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
